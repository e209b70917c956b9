#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaly::platform {

// User-perceived characters (extended grapheme clusters, ICU): "é" written as e plus a
// combining accent, a flag or a family emoji each count as one. Any thread.
namespace Characters {

std::size_t count(std::string_view utf8);

// The UTF-8 bytes of one Unicode code point (up to U+10FFFF).
std::string utf8(std::uint32_t code);

} // namespace Characters
} // namespace tessaly::platform
