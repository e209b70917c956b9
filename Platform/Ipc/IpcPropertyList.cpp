#include "Platform/Ipc/IpcPropertyList.hpp"

namespace tessaly::platform {

IpcValue ipcValue(const PropertyList& tree) {
    using Type = PropertyList::Type;
    switch (tree.type()) {
    case Type::boolean:
        return IpcValue(*tree.boolean());
    case Type::integer:
        return IpcValue(*tree.integer());
    case Type::real:
        return IpcValue(*tree.real());
    case Type::string:
        return IpcValue(*tree.string());
    case Type::data:
        return IpcValue(IpcValue::Data(*tree.data()));
    case Type::date:
        return IpcValue(tree.date()->secondsSince1970);
    case Type::uid:
        return IpcValue(static_cast<std::int64_t>(tree.uid()->value));
    case Type::array: {
        IpcValue::Array array;
        for (auto& element : *tree.array())
            array.push_back(ipcValue(element));
        return IpcValue(std::move(array));
    }
    case Type::dictionary: {
        IpcValue::Dictionary dictionary;
        for (auto& [key, element] : *tree.dictionary())
            dictionary.emplace(key, ipcValue(element));
        return IpcValue(std::move(dictionary));
    }
    }
    return {};
}

PropertyList propertyList(const IpcValue& value) {
    using Kind = IpcValue::Kind;
    switch (value.kind()) {
    case Kind::boolean:
        return *value.boolean();
    case Kind::integer:
        return *value.integer();
    case Kind::unsigned32:
        return static_cast<std::int64_t>(*value.unsigned32());
    case Kind::real:
        return *value.real();
    case Kind::string:
        return *value.string();
    case Kind::data:
        return PropertyList::Data(*value.get<IpcValue::Data>());
    case Kind::array: {
        PropertyList::Array array;
        for (auto& element : *value.array())
            array.push_back(propertyList(element));
        return array;
    }
    case Kind::dictionary: {
        PropertyList::Dictionary dictionary;
        for (auto& [key, element] : *value.dictionary())
            dictionary.emplace(key, propertyList(element));
        return dictionary;
    }
    default:
        return PropertyList::Dictionary{};
    }
}

} // namespace tessaly::platform
