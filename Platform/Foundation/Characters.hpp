#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

// User-perceived characters (extended grapheme clusters, ICU): "é" written as e plus a
// combining accent, a flag or a family emoji each count as one. Any thread.
namespace Characters {

std::size_t count(std::string_view utf8);

// The byte offsets between characters: 0, the end of each character, the last being the text's
// size (just 0 for no text).
std::vector<std::size_t> boundaries(std::string_view utf8);

// The text as searches compare it: case-folded (Unicode full case folding, so "Снег" and "снег",
// "Αθήνα" and "αθήνα", "Straße" and "strasse" meet) and in composed form (NFC: an accent typed as
// its own code point meets the accented letter). Invalid UTF-8 comes back with U+FFFD in place of
// the bad bytes.
std::string folded(std::string_view utf8);

// Whether the text's first letter with a direction runs right to left (Arabic, Hebrew...), as a
// paragraph of it does.
bool isRightToLeft(std::string_view utf8);

// The UTF-8 bytes of one Unicode code point (up to U+10FFFF).
std::string utf8(std::uint32_t code);

} // namespace Characters
} // namespace tessaly::platform
