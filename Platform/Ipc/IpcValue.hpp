#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tessaly::platform {

class SharedSurface;
class IpcValue;

// An error value as it travels between processes.
struct IpcError {
    std::string domain;
    std::int64_t code = 0;
    std::string description;
    bool operator==(const IpcError&) const = default;
};

// A width and a height in points.
struct IpcSize {
    double width = 0;
    double height = 0;
    bool operator==(const IpcSize&) const = default;
};

struct IpcUrl {
    std::string text;
    bool operator==(const IpcUrl&) const = default;
};

// A 128-bit universally unique identifier.
struct IpcUuid {
    std::array<std::uint8_t, 16> bytes{};
    bool operator==(const IpcUuid&) const = default;
    auto operator<=>(const IpcUuid&) const = default;

    // The standard form, 8-4-4-4-12 upper-case hexadecimal digits.
    std::string string() const;
    // Reads the standard form in either case; no value for anything else.
    static std::optional<IpcUuid> parse(std::string_view text);
    static IpcUuid random();
};

// An object of a named class with labelled members in declaration order.
struct IpcObject {
    std::string className;
    std::vector<std::pair<std::string, IpcValue>> members;
};

// One value of the connection's value model. Objects are shared (a copy refers to the same
// object); every other kind is a plain value. Surfaces travel as file descriptors.
class IpcValue {
public:
    using Array = std::vector<IpcValue>;
    using Dictionary = std::map<std::string, IpcValue, std::less<>>;
    using Data = std::vector<std::uint8_t>;
    using Surface = std::shared_ptr<SharedSurface>;
    using Object = std::shared_ptr<IpcObject>;
    enum class Kind {
        null,
        boolean,
        integer,
        unsigned32,
        real,
        string,
        data,
        array,
        dictionary,
        url,
        error,
        uuid,
        size,
        surface,
        object
    };

    IpcValue() = default;
    IpcValue(bool value) : mValue(value) {}
    IpcValue(std::int64_t value) : mValue(value) {}
    IpcValue(int value) : mValue(static_cast<std::int64_t>(value)) {}
    IpcValue(std::uint32_t value) : mValue(value) {}
    IpcValue(double value) : mValue(value) {}
    IpcValue(const char* value) : mValue(std::string(value)) {}
    IpcValue(std::string value) : mValue(std::move(value)) {}
    IpcValue(Data value) : mValue(std::move(value)) {}
    IpcValue(Array value) : mValue(std::move(value)) {}
    IpcValue(Dictionary value) : mValue(std::move(value)) {}
    IpcValue(IpcUrl value) : mValue(std::move(value)) {}
    IpcValue(IpcError value) : mValue(std::move(value)) {}
    IpcValue(IpcUuid value) : mValue(value) {}
    IpcValue(IpcSize value) : mValue(value) {}
    IpcValue(Surface value) : mValue(std::move(value)) {}
    IpcValue(Object value) : mValue(std::move(value)) {}

    Kind kind() const { return static_cast<Kind>(mValue.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // The value when it has that kind; no value (or null) otherwise. No conversions.
    template <typename T> const T* get() const { return std::get_if<T>(&mValue); }
    std::optional<bool> boolean() const { return copy<bool>(); }
    std::optional<std::int64_t> integer() const { return copy<std::int64_t>(); }
    std::optional<std::uint32_t> unsigned32() const { return copy<std::uint32_t>(); }
    std::optional<double> real() const { return copy<double>(); }
    const std::string* string() const { return get<std::string>(); }
    const Array* array() const { return get<Array>(); }
    const Dictionary* dictionary() const { return get<Dictionary>(); }
    const IpcError* error() const { return get<IpcError>(); }
    std::optional<IpcUuid> uuid() const { return copy<IpcUuid>(); }
    std::optional<IpcSize> size() const { return copy<IpcSize>(); }
    Surface surface() const {
        auto value = get<Surface>();
        return value ? *value : nullptr;
    }
    Object object() const {
        auto value = get<Object>();
        return value ? *value : nullptr;
    }

    // The class name a value travels under: "NSString", "NSNumber" (Booleans and numbers),
    // "NSData", "NSArray", "NSDictionary", "NSURL", "NSError", "NSUUID", "NSValue" (sizes),
    // "IOSurface", an object's own class name, and "" for null.
    std::string className() const;

    // A new object of that class with these members.
    static IpcValue object(std::string className,
                           std::vector<std::pair<std::string, IpcValue>> members);

    // Objects compare by identity, everything else by contents.
    bool operator==(const IpcValue& other) const;

private:
    template <typename T> std::optional<T> copy() const {
        if (auto value = std::get_if<T>(&mValue)) return *value;
        return std::nullopt;
    }
    // In the order of Kind.
    std::variant<std::monostate, bool, std::int64_t, std::uint32_t, double, std::string, Data,
                 Array, Dictionary, IpcUrl, IpcError, IpcUuid, IpcSize, Surface, Object>
        mValue;
};

} // namespace tessaly::platform
