/*
 * Turns text into JSON values and back, and gives strict access to the fields of a parsed value.
 * Nesting depth is checked both ways, by scanning the raw text before parsing and by walking the
 * value before writing, and library exceptions leave as this namespace's own error types. A
 * decoder pairs a pointer to one value with its key path; stepping into a field or item makes a
 * new decoder with a longer path, which its failures then name.
 */
#include "Platform/Foundation/Json.hpp"

#include <utility>
#include <vector>

namespace tessaly::platform {
namespace {

// An empty path stands for the whole document, giving "the document: expected an array" rather
// than a message that starts with a colon.
std::string describe(const std::string& keyPath, const std::string& detail) {
    return (keyPath.empty() ? std::string("the document") : keyPath) + ": " + detail;
}

std::string childPath(const std::string& parent, std::string_view key) {
    if (parent.empty()) return std::string(key);
    std::string path = parent;
    path += '.';
    path += key;
    return path;
}

// Nesting deeper than this is refused on reading and on writing: the library writes (and our
// readers walk) nested values recursively, so a hostile document could exhaust the stack.
constexpr std::size_t kMaximumDepth = 512;

// The deepest nesting of arrays and objects in a JSON text, skipping strings; stops counting
// once past the limit. Malformed text is left for the parser to refuse.
bool nestsTooDeeply(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (inString) {
            // A backslash also skips the character after it, so an escaped quote does not end the
            // string and brackets behind it stay uncounted.
            if (c == '\\')
                ++at;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 512th open bracket passes and the 513th is refused.
            if (++depth > kMaximumDepth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// Walks the value without recursion: refuses numbers JSON cannot hold and too deep nesting.
void requireEncodable(const nlohmann::json& document) {
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&document, 0}};
    while (!pending.empty()) {
        // Copied out rather than bound by reference, since pop_back destroys the element.
        const auto [value, depth] = pending.back();
        pending.pop_back();
        if (value->is_number_float() && !std::isfinite(value->get<double>()))
            throw JsonEncodingError("JSON cannot hold the number " +
                                    std::to_string(value->get<double>()));
        if (!value->is_structured()) continue;
        // The depth counts the containers around this one, so adding one for itself gives the same
        // limit as on reading: 512 nested arrays pass, 513 do not.
        if (depth + 1 > kMaximumDepth) throw JsonEncodingError("the value is nested too deeply");
        for (const auto& item : *value) pending.emplace_back(&item, depth + 1);
    }
}

} // namespace

// The base class is built first, so describe() reads the path before it is moved into the member.
DecodingError::DecodingError(Case which, std::string keyPath, const std::string& detail)
    : std::runtime_error(describe(keyPath, detail)), which(which), keyPath(std::move(keyPath)) {}

nlohmann::json Json::parse(std::string_view text) {
    if (nestsTooDeeply(text))
        throw DecodingError(DecodingError::Case::dataCorrupted, {}, "the JSON is nested too deeply");
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        // Syntax errors, and numbers beyond the range of a double ("1e400") alike.
        throw DecodingError(DecodingError::Case::dataCorrupted, {},
                            std::string("not valid JSON (") + error.what() + ")");
    }
}

std::string Json::encode(const nlohmann::json& document, JsonStyle style) {
    requireEncodable(document);
    try {
        return document.dump(style == JsonStyle::pretty ? 2 : -1);
    } catch (const nlohmann::json::exception& error) {
        // dump() throws for text that is not UTF-8, which requireEncodable does not look at.
        throw JsonEncodingError(error.what());
    }
}

void JsonDecoder::failFromLibrary(const std::exception& error) const {
    fail(DecodingError::Case::dataCorrupted, std::string("the value cannot be read (") + error.what() + ")");
}

void JsonDecoder::fail(DecodingError::Case which, const std::string& detail) const {
    throw DecodingError(which, mKeyPath, detail);
}

const nlohmann::json& JsonDecoder::object() const {
    if (!mValue->is_object()) fail(DecodingError::Case::typeMismatch, "expected an object");
    return *mValue;
}

// Throws typeMismatch when this value is not an object, so decodeIfPresent gives no value for an
// absent or null field but still fails on a wrong parent.
bool JsonDecoder::contains(std::string_view key) const {
    const auto& fields = object();
    auto found = fields.find(key);
    return found != fields.end() && !found->is_null();
}

// A null field counts as found here; value() decides whether the wanted type accepts it.
JsonDecoder JsonDecoder::field(std::string_view key) const {
    const auto& fields = object();
    auto found = fields.find(key);
    if (found == fields.end())
        throw DecodingError(DecodingError::Case::keyNotFound, childPath(mKeyPath, key),
                            "the required field is missing");
    return JsonDecoder(*found, childPath(mKeyPath, key));
}

std::vector<JsonDecoder> JsonDecoder::items() const {
    if (!mValue->is_array()) fail(DecodingError::Case::typeMismatch, "expected an array");
    std::vector<JsonDecoder> result;
    result.reserve(mValue->size());
    for (std::size_t index = 0; index < mValue->size(); ++index)
        result.emplace_back((*mValue)[index], mKeyPath + "[" + std::to_string(index) + "]");
    return result;
}

std::vector<std::string> JsonDecoder::keys() const {
    std::vector<std::string> result;
    for (const auto& item : object().items()) result.push_back(item.key());
    return result;
}

} // namespace tessaly::platform
