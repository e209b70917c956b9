#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaly::platform {

// Reading text that arrives in a named character set (a downloaded document that says which it
// uses). ICU underneath. Any thread.
namespace TextEncoding {

// Whether ICU knows `name` as a character set (an IANA name or one of its aliases).
bool isKnown(std::string_view name);
// `bytes` in the character set `name`, as UTF-8; no value for an unknown name or for bytes that
// are not valid in that character set (nothing is replaced or dropped).
std::optional<std::string> decode(std::string_view bytes, std::string_view name);
// ISO Latin-1: every byte is one character, so this never fails.
std::string decodeLatin1(std::string_view bytes);

} // namespace TextEncoding

} // namespace tessaly::platform
