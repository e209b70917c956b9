/*
 * Flattens property lists into the object table of a keyed archive and rebuilds them from one.
 * Writing appends values to a single array and refers to each by a Uid, its index there, while
 * class records are shared by name. Reading checks the outer structure once, on construction, and
 * follows Uids only when a key is decoded, telling arrays from dictionaries by their NS keys
 * rather than by class.
 */
#include "Platform/Foundation/KeyedArchive.hpp"

namespace tessaly::platform {

namespace {
constexpr int maximumDepth = 256;
}

PropertyList KeyedArchiver::archive(const ClassChain& classes, const Encoder& encode) {
    KeyedArchiver archiver;
    archiver.mObjects.push_back(PropertyList("$null"));
    // Holds index 1 for the root, which $top refers to, until its fields are known. With a single
    // string encoded, the table ends up with $null at 0, the root at 1, its class at 2 and the
    // string at 3.
    archiver.mObjects.push_back(PropertyList::Dictionary{});
    auto rootClass = archiver.classRecord(classes);
    PropertyList::Dictionary root;
    archiver.mCurrent = &root;
    if (encode) encode(archiver);
    archiver.mCurrent = nullptr;
    // Set after the callback, so a value encoded under this same key is replaced.
    root["$class"] = rootClass;
    archiver.mObjects[1] = std::move(root);
    return PropertyList::Dictionary{
        {"$archiver", "NSKeyedArchiver"},
        {"$version", 100000},
        {"$top", PropertyList::Dictionary{{"root", PropertyList::Uid{1}}}},
        {"$objects", std::move(archiver.mObjects)},
    };
}

void KeyedArchiver::encode(std::string_view key, const PropertyList& value) {
    // A current object exists only while archive() runs its callback; at other times the call does
    // nothing.
    if (!mCurrent) return;
    // The current object lives outside mObjects until it is finished, so adding may grow the
    // array freely.
    auto uid = add(value);
    (*mCurrent)[std::string(key)] = uid;
}

PropertyList::Uid KeyedArchiver::classRecord(const ClassChain& classes) {
    std::string name = classes.empty() ? "NSObject" : classes.front();
    // Only the first name is compared: a later chain starting with the same class gets the record
    // already stored, whatever its other names.
    if (auto found = mClasses.find(name); found != mClasses.end()) return found->second;
    PropertyList::Array chain;
    for (auto& each : classes)
        chain.push_back(each);
    PropertyList::Uid uid{mObjects.size()};
    mObjects.push_back(
        PropertyList::Dictionary{{"$classname", name}, {"$classes", std::move(chain)}});
    mClasses.emplace(name, uid);
    return uid;
}

PropertyList::Uid KeyedArchiver::add(const PropertyList& value) {
    using Type = PropertyList::Type;
    switch (value.type()) {
    case Type::array: {
        PropertyList::Array members;
        for (auto& element : *value.array())
            members.push_back(add(element));
        auto classUid = classRecord({"NSArray", "NSObject"});
        // The index is taken only now, after the members and the class record have joined the
        // table. As the first value archived, an array of "a" and "b" puts the strings at 3 and 4,
        // the NSArray record at 5 and itself at 6.
        PropertyList::Uid uid{mObjects.size()};
        mObjects.push_back(
            PropertyList::Dictionary{{"NS.objects", std::move(members)}, {"$class", classUid}});
        return uid;
    }
    case Type::dictionary: {
        PropertyList::Array keys, objects;
        for (auto& [key, element] : *value.dictionary()) {
            keys.push_back(add(PropertyList(key)));
            objects.push_back(add(element));
        }
        auto classUid = classRecord({"NSDictionary", "NSObject"});
        PropertyList::Uid uid{mObjects.size()};
        mObjects.push_back(PropertyList::Dictionary{{"NS.keys", std::move(keys)},
                                                    {"NS.objects", std::move(objects)},
                                                    {"$class", classUid}});
        return uid;
    }
    default: {
        PropertyList::Uid uid{mObjects.size()};
        // Equal values are not merged; each call appends its own entry.
        mObjects.push_back(value);
        return uid;
    }
    }
}

KeyedUnarchiver::KeyedUnarchiver(PropertyList archive) : mArchive(std::move(archive)) {
    auto archiver = mArchive.find("$archiver");
    auto objects = mArchive.find("$objects");
    auto top = mArchive.find("$top");
    if (!archiver || !archiver->string() || *archiver->string() != "NSKeyedArchiver" || !objects ||
        !objects->array() || !top || !top->find("root") || !top->find("root")->uid())
        throw KeyedArchiveError("not a keyed archive");
    mObjects = objects->array();
    auto index = top->find("root")->uid()->value;
    if (index >= mObjects->size() || !(*mObjects)[index].dictionary())
        throw KeyedArchiveError("the archive's root object is missing");
    mRoot = (*mObjects)[index].dictionary();
}

const PropertyList::Dictionary& KeyedUnarchiver::root() const {
    return *mRoot;
}

// Gives an empty string, instead of throwing, when the class reference or its record is unusable.
std::string KeyedUnarchiver::rootClassName() const {
    auto found = root().find("$class");
    if (found == root().end() || !found->second.uid()) return "";
    auto index = found->second.uid()->value;
    if (index >= mObjects->size()) return "";
    auto name = (*mObjects)[index].find("$classname");
    return name && name->string() ? *name->string() : "";
}

std::vector<std::string> KeyedUnarchiver::rootKeys() const {
    std::vector<std::string> keys;
    for (auto& [key, value] : root())
        if (key != "$class") keys.push_back(key);
    return keys;
}

// No value means the key is absent; a reference that cannot be followed throws instead.
std::optional<PropertyList> KeyedUnarchiver::decode(std::string_view key) const {
    auto found = root().find(key);
    if (found == root().end()) return std::nullopt;
    return resolve(found->second, 0);
}

PropertyList KeyedUnarchiver::resolve(const PropertyList& value, int depth) const {
    // Also ends cycles: an array that contains itself would otherwise be followed without end.
    if (depth > maximumDepth) throw KeyedArchiveError("object graph too deep");
    auto uid = value.uid();
    // Only references are expanded; a container stored inline comes back as it is, with any Uids
    // inside it.
    if (!uid) return value;
    if (uid->value >= mObjects->size()) throw KeyedArchiveError("object reference out of range");
    auto& object = (*mObjects)[uid->value];
    auto dictionary = object.dictionary();
    if (!dictionary) return object;
    auto members = object.find("NS.objects");
    auto keys = object.find("NS.keys");
    // Tested before the plain array case, because dictionary records have NS.objects too.
    if (members && members->array() && keys && keys->array()) {
        if (keys->array()->size() != members->array()->size())
            throw KeyedArchiveError("dictionary keys and objects differ in number");
        PropertyList::Dictionary result;
        for (std::size_t i = 0; i < keys->array()->size(); ++i) {
            auto key = resolve((*keys->array())[i], depth + 1);
            if (!key.string()) throw KeyedArchiveError("dictionary key is not a string");
            result[*key.string()] = resolve((*members->array())[i], depth + 1);
        }
        return result;
    }
    if (members && members->array()) {
        PropertyList::Array result;
        for (auto& element : *members->array())
            result.push_back(resolve(element, depth + 1));
        return result;
    }
    // A dictionary of another form, such as a class record, is returned with its references
    // unresolved.
    return object;
}

} // namespace tessaly::platform
