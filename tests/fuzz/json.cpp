// Any text read as JSON: parsed, walked with the decoder, and written back. Whatever is accepted
// must encode, and read back to the same document.
#include "Platform/Foundation/Json.hpp"

#include <cstdint>
#include <string_view>

using namespace tessaly::platform;

namespace {

// Reads every value through the decoder as every type it might be asked for.
void walk(const JsonDecoder& decoder) {
    const auto& value = decoder.json();
    try {
        (void)decoder.value<double>();
        (void)decoder.value<std::int64_t>();
        (void)decoder.value<std::uint8_t>();
        (void)decoder.value<std::string>();
        (void)decoder.value<bool>();
    } catch (const DecodingError&) {
    }
    if (value.is_array())
        for (const auto& item : decoder.items()) walk(item);
    if (value.is_object())
        for (const auto& key : decoder.keys()) walk(decoder.field(key));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nlohmann::json document;
    try {
        document = Json::parse(text);
    } catch (const DecodingError&) {
        return 0;
    }
    walk(JsonDecoder(document));
    std::string encoded;
    try {
        encoded = Json::encode(document);
    } catch (const JsonEncodingError&) {
        return 0; // text that is not UTF-8 reads, but is not written
    }
    if (Json::parse(encoded) != document) __builtin_trap();
    return 0;
}
