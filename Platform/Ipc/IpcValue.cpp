#include "Platform/Ipc/IpcValue.hpp"

#include <random>

namespace tessaly::platform {

std::string IpcUuid::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::optional<IpcUuid> IpcUuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    IpcUuid uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int high = nibble(text[i]);
        int low = i + 1 < text.size() ? nibble(text[i + 1]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    if (byte != 16) return std::nullopt;
    return uuid;
}

IpcUuid IpcUuid::random() {
    static thread_local std::random_device device;
    IpcUuid uuid;
    for (auto& byte : uuid.bytes)
        byte = static_cast<std::uint8_t>(device());
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0f) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3f) | 0x80);
    return uuid;
}

std::string IpcValue::className() const {
    switch (kind()) {
    case Kind::null:
        return "";
    case Kind::boolean:
    case Kind::integer:
    case Kind::unsigned32:
    case Kind::real:
        return "NSNumber";
    case Kind::string:
        return "NSString";
    case Kind::data:
        return "NSData";
    case Kind::array:
        return "NSArray";
    case Kind::dictionary:
        return "NSDictionary";
    case Kind::url:
        return "NSURL";
    case Kind::error:
        return "NSError";
    case Kind::uuid:
        return "NSUUID";
    case Kind::size:
        return "NSValue";
    case Kind::surface:
        return "IOSurface";
    case Kind::object:
        return object() ? object()->className : "";
    }
    return "";
}

IpcValue IpcValue::object(std::string className,
                          std::vector<std::pair<std::string, IpcValue>> members) {
    return IpcValue(std::make_shared<IpcObject>(
        IpcObject{.className = std::move(className), .members = std::move(members)}));
}

bool IpcValue::operator==(const IpcValue& other) const {
    if (kind() != other.kind()) return false;
    return mValue == other.mValue;
}

} // namespace tessaly::platform
