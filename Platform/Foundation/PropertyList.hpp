#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessaly::platform {

// A property-list file or text that cannot be read or written.
struct PropertyListError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One property-list value: a Boolean, an integer, a real, a string, bytes, a date, an array, a
// dictionary, or a keyed-archive uid. Values compare by type and contents, so the integer 1, the
// real 1.0 and true are three different values.
//
// Files are read from and written to the binary ("bplist00") and XML forms. Everything a file holds
// comes back unchanged when written again, with the limits of the formats: integers are 64 bits
// (a larger unsigned integer reads as its two's-complement value), XML dates hold whole seconds,
// binary dates hold microseconds between the years 1933 and 2069 (about ±2^31 seconds around
// 2001-01-01; a date less than a second before 2001-01-01 loses the sign of its fraction), and
// XML cannot carry control characters in strings.
class PropertyList {
public:
    using Array = std::vector<PropertyList>;
    using Dictionary = std::map<std::string, PropertyList, std::less<>>;
    using Data = std::vector<std::uint8_t>;
    struct Date {
        double secondsSince1970 = 0;
        auto operator<=>(const Date&) const = default;
    };
    struct Uid {
        std::uint64_t value = 0;
        auto operator<=>(const Uid&) const = default;
    };
    enum class Type { boolean, integer, real, string, data, date, array, dictionary, uid };
    enum class Format { binary, xml };

    // An empty dictionary.
    PropertyList() : mValue(Dictionary{}) {}
    PropertyList(bool value) : mValue(value) {}
    template <std::integral Integer>
        requires(!std::same_as<Integer, bool>)
    PropertyList(Integer value) : mValue(static_cast<std::int64_t>(value)) {}
    PropertyList(double value) : mValue(value) {}
    PropertyList(float value) : mValue(static_cast<double>(value)) {}
    PropertyList(const char* value) : mValue(std::string(value)) {}
    PropertyList(std::string_view value) : mValue(std::string(value)) {}
    PropertyList(std::string value) : mValue(std::move(value)) {}
    PropertyList(Data value) : mValue(std::move(value)) {}
    PropertyList(Date value) : mValue(value) {}
    PropertyList(Uid value) : mValue(value) {}
    PropertyList(Array value) : mValue(std::move(value)) {}
    PropertyList(Dictionary value) : mValue(std::move(value)) {}

    Type type() const { return static_cast<Type>(mValue.index()); }

    // The value when it has that type; no value (or null) otherwise. No conversions.
    std::optional<bool> boolean() const { return get<bool>(); }
    std::optional<std::int64_t> integer() const { return get<std::int64_t>(); }
    std::optional<double> real() const { return get<double>(); }
    const std::string* string() const { return std::get_if<std::string>(&mValue); }
    const Data* data() const { return std::get_if<Data>(&mValue); }
    std::optional<Date> date() const { return get<Date>(); }
    std::optional<Uid> uid() const { return get<Uid>(); }
    const Array* array() const { return std::get_if<Array>(&mValue); }
    Array* array() { return std::get_if<Array>(&mValue); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&mValue); }
    Dictionary* dictionary() { return std::get_if<Dictionary>(&mValue); }

    // A dictionary's entry; null when this is no dictionary or the key is missing.
    const PropertyList* find(std::string_view key) const;

    bool operator==(const PropertyList&) const = default;

    // Reads either form, told apart by the binary magic. Throws PropertyListError for anything
    // that is not a whole, well-formed property list.
    [[nodiscard]] static PropertyList parse(std::string_view bytes);
    // Reads a file; throws FileError when it cannot be read, PropertyListError when it is corrupt.
    [[nodiscard]] static PropertyList readFile(const std::filesystem::path& path);
    // The same, except that an entry of the top dictionary whose value this library cannot
    // represent (a date outside 1933-2069) is left out, its key added to `droppedKeys`, instead
    // of failing the whole file.
    [[nodiscard]] static PropertyList readFileKeepingWhatItCan(const std::filesystem::path& path,
                                                               std::vector<std::string>& droppedKeys);

    // Throws PropertyListError for values the format cannot hold (a date out of range).
    std::string serialize(Format format) const;

private:
    template <typename T> std::optional<T> get() const {
        if (auto value = std::get_if<T>(&mValue)) return *value;
        return std::nullopt;
    }

    // In the order of Type.
    std::variant<bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary, Uid> mValue;
};

} // namespace tessaly::platform
