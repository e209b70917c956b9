/*
 * Converts bytes of a named character set to UTF-8 by way of UTF-16, with one ICU converter for
 * each half, and gives up with no value at the first failure. Latin-1 needs no converter and is
 * done with bit arithmetic. Each call opens its own converters, so calls share no state here.
 */
#include "Platform/Foundation/TextEncoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <vector>

namespace tessaly::platform::TextEncoding {

namespace {

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// The temporary string supplies the terminator ICU needs, which a string_view may lack. ICU
// warnings do not count as failures, so a name that only draws a warning still opens.
Converter open(std::string_view name) {
    if (name.empty()) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(std::string(name).c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

} // namespace

bool isKnown(std::string_view name) { return open(name) != nullptr; }

std::optional<std::string> decode(std::string_view bytes, std::string_view name) {
    auto to16 = open(name);
    if (!to16) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Stop at the first byte sequence the character set does not define instead of substituting.
    ucnv_setToUCallBack(to16.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    // Room for two UTF-16 units per byte and four more: 3 bytes get 10 units. Should that not do,
    // ICU reports an overflow, which ends in no value like an undefined sequence.
    std::vector<UChar> utf16(bytes.size() * 2 + 4);
    const auto length = ucnv_toUChars(to16.get(), utf16.data(), static_cast<int32_t>(utf16.size()),
                                      bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;

    auto to8 = open("UTF-8");
    if (!to8) return std::nullopt;
    // One UTF-16 unit takes at most three UTF-8 bytes, and a surrogate pair takes four for its two
    // units, so the text fits. The resize below cuts the unused rest.
    std::string utf8(static_cast<std::size_t>(length) * 3 + 4, '\0');
    const auto written = ucnv_fromUChars(to8.get(), utf8.data(), static_cast<int32_t>(utf8.size()),
                                         utf16.data(), length, &status);
    if (U_FAILURE(status)) return std::nullopt;
    utf8.resize(static_cast<std::size_t>(written));
    return utf8;
}

std::string decodeLatin1(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const unsigned char byte : bytes) {
        // ASCII is copied; the rest becomes two bytes. 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 |
        // 0x29 = 0xA9.
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

} // namespace tessaly::platform::TextEncoding
