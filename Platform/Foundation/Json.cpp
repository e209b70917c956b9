#include "Platform/Foundation/Json.hpp"

namespace tessaly::platform {
namespace {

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

void requireEncodable(const nlohmann::json& value) {
    if (value.is_number_float() && !std::isfinite(value.get<double>()))
        throw JsonEncodingError("JSON cannot hold the number " + std::to_string(value.get<double>()));
    if (value.is_structured())
        for (const auto& item : value) requireEncodable(item);
}

} // namespace

DecodingError::DecodingError(Case which, std::string keyPath, const std::string& detail)
    : std::runtime_error(describe(keyPath, detail)), which(which), keyPath(std::move(keyPath)) {}

nlohmann::json Json::parse(std::string_view text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        throw DecodingError(DecodingError::Case::dataCorrupted, {},
                            std::string("not valid JSON (") + error.what() + ")");
    }
}

std::string Json::encode(const nlohmann::json& document, JsonStyle style) {
    requireEncodable(document);
    try {
        return document.dump(style == JsonStyle::pretty ? 2 : -1);
    } catch (const nlohmann::json::type_error& error) {
        throw JsonEncodingError(error.what());
    }
}

void JsonDecoder::fail(DecodingError::Case which, const std::string& detail) const {
    throw DecodingError(which, mKeyPath, detail);
}

const nlohmann::json& JsonDecoder::object() const {
    if (!mValue->is_object()) fail(DecodingError::Case::typeMismatch, "expected an object");
    return *mValue;
}

bool JsonDecoder::contains(std::string_view key) const {
    const auto& fields = object();
    auto found = fields.find(key);
    return found != fields.end() && !found->is_null();
}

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
