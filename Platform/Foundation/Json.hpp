#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessaly::platform {

// A JSON document that does not have the shape its reader expects. `keyPath` names the value:
// keys joined by ".", array positions in brackets ("scene.pictures[2].url"); empty for the
// document itself.
struct DecodingError : std::runtime_error {
    enum class Case {
        keyNotFound,   // a required field is missing
        valueNotFound, // a required field is null
        typeMismatch,  // a field holds another JSON type
        dataCorrupted  // not JSON at all, or a number that does not fit
    };
    Case which;
    std::string keyPath;

    DecodingError(Case which, std::string keyPath, const std::string& detail);
};

// A value that JSON cannot hold (a NaN or infinite number, text that is not UTF-8).
struct JsonEncodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class JsonStyle { compact, pretty };

namespace Json {

// Parses a whole document; throws DecodingError (dataCorrupted) for anything that is not JSON.
[[nodiscard]] nlohmann::json parse(std::string_view text);

// The canonical text: object keys sorted by their bytes, numbers in their shortest exact form
// (integers without a fraction, reals with one: 3 and 3.0 stay different), no spaces in the
// compact style, two-space indents in the pretty one. Equal documents give equal bytes.
// Throws JsonEncodingError for NaN, infinities and text that is not UTF-8.
std::string encode(const nlohmann::json& document, JsonStyle style = JsonStyle::compact);

} // namespace Json

class JsonDecoder;

template <typename T> inline constexpr bool kIsOptional = false;
template <typename T> inline constexpr bool kIsOptional<std::optional<T>> = true;

// A type decodes itself from JSON by having `static T decode(const JsonDecoder&)`.
template <typename T>
concept JsonDecodable = requires(const JsonDecoder& decoder) {
    { T::decode(decoder) } -> std::same_as<T>;
};

// Strict reading of one JSON value and the fields below it, remembering where it is in the
// document so every error names the key path.
//
//   const auto document = Json::parse(text);
//   JsonDecoder root(document);
//   auto revision = root.decode<std::int64_t>("revision");          // required
//   auto scene = root.decodeIfPresent<Scene>("scene");              // absent or null: no value
//
// Supported types: bool; integers (a JSON number with no fraction that fits); float and double;
// std::string; std::vector, std::map<std::string, …> and std::optional of supported types;
// nlohmann::json (anything); and types with a static `decode(const JsonDecoder&)`. Numbers and
// Booleans never convert into each other, nor numbers into strings.
// The decoder refers to the document it was made from, which must outlive it.
class JsonDecoder {
public:
    explicit JsonDecoder(const nlohmann::json& value, std::string keyPath = {})
        : mValue(&value), mKeyPath(std::move(keyPath)) {}
    // A decoder only refers to its document: a temporary one would be gone before it is read.
    explicit JsonDecoder(nlohmann::json&& value, std::string keyPath = {}) = delete;

    const nlohmann::json& json() const { return *mValue; }
    const std::string& keyPath() const { return mKeyPath; }

    // Whether this object has the key with a non-null value.
    bool contains(std::string_view key) const;
    // The object's field (required to be present) as a decoder of its own.
    JsonDecoder field(std::string_view key) const;
    // This array's items.
    std::vector<JsonDecoder> items() const;
    // This object's keys, sorted.
    std::vector<std::string> keys() const;

    template <typename T> T value() const;
    template <typename T> T decode(std::string_view key) const { return field(key).value<T>(); }
    template <typename T> std::optional<T> decodeIfPresent(std::string_view key) const {
        if (!contains(key)) return std::nullopt;
        return field(key).value<T>();
    }

    [[noreturn]] void fail(DecodingError::Case which, const std::string& detail) const;
    // An exception of the JSON library as a dataCorrupted error at this key path.
    [[noreturn]] void failFromLibrary(const std::exception& error) const;

private:
    const nlohmann::json& object() const; // this value, required to be an object
    template <std::integral T> T integer() const;
    template <typename T> struct Tag {};
    template <typename T> T read(Tag<T>) const;
    template <typename T> std::vector<T> read(Tag<std::vector<T>>) const;
    template <typename T> std::map<std::string, T> read(Tag<std::map<std::string, T>>) const;
    template <typename T> std::optional<T> read(Tag<std::optional<T>>) const;

    const nlohmann::json* mValue;
    std::string mKeyPath;
};

template <typename T> T JsonDecoder::value() const {
    using Type = std::remove_cvref_t<T>;
    if constexpr (!std::same_as<Type, nlohmann::json>) {
        if (mValue->is_null()) {
            if constexpr (kIsOptional<Type>) return Type{};
            fail(DecodingError::Case::valueNotFound, "the value is null");
        }
    }
    // Whatever the JSON library throws on the way becomes a decoding error at this key path.
    try {
        return read(Tag<Type>{});
    } catch (const nlohmann::json::exception& error) {
        failFromLibrary(error);
    }
}

template <std::integral T> T JsonDecoder::integer() const {
    auto fits = [this](auto number) {
        if (!std::in_range<T>(number))
            fail(DecodingError::Case::dataCorrupted, "the number does not fit the field");
        return static_cast<T>(number);
    };
    if (mValue->is_number_unsigned()) return fits(mValue->get<std::uint64_t>());
    if (mValue->is_number_integer()) return fits(mValue->get<std::int64_t>());
    if (mValue->is_number_float()) {
        const double number = mValue->get<double>();
        constexpr double kTwoTo63 = 9223372036854775808.0;
        if (std::isfinite(number) && number == std::trunc(number)) {
            if (number >= -kTwoTo63 && number < kTwoTo63) return fits(static_cast<std::int64_t>(number));
            if (number >= 0 && number < 2 * kTwoTo63) return fits(static_cast<std::uint64_t>(number));
        }
        fail(DecodingError::Case::dataCorrupted, "the number is not an integer that fits the field");
    }
    fail(DecodingError::Case::typeMismatch, "expected an integer");
}

template <typename T> T JsonDecoder::read(Tag<T>) const {
    if constexpr (std::same_as<T, nlohmann::json>) {
        return *mValue;
    } else if constexpr (std::same_as<T, bool>) {
        if (!mValue->is_boolean()) fail(DecodingError::Case::typeMismatch, "expected a Boolean");
        return mValue->get<bool>();
    } else if constexpr (std::integral<T>) {
        return integer<T>();
    } else if constexpr (std::floating_point<T>) {
        if (!mValue->is_number()) fail(DecodingError::Case::typeMismatch, "expected a number");
        return mValue->get<T>();
    } else if constexpr (std::same_as<T, std::string>) {
        if (!mValue->is_string()) fail(DecodingError::Case::typeMismatch, "expected a string");
        return mValue->get<std::string>();
    } else {
        static_assert(JsonDecodable<T>, "this type cannot be decoded from JSON");
        return T::decode(*this);
    }
}

template <typename T> std::vector<T> JsonDecoder::read(Tag<std::vector<T>>) const {
    std::vector<T> result;
    for (const auto& item : items()) result.push_back(item.template value<T>());
    return result;
}

template <typename T>
std::map<std::string, T> JsonDecoder::read(Tag<std::map<std::string, T>>) const {
    std::map<std::string, T> result;
    for (const auto& key : keys()) result.emplace(key, field(key).template value<T>());
    return result;
}

template <typename T> std::optional<T> JsonDecoder::read(Tag<std::optional<T>>) const {
    return value<T>();
}

} // namespace tessaly::platform
