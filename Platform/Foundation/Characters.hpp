#pragma once

#include <cstddef>
#include <string_view>

namespace tessaly::platform {

// User-perceived characters (extended grapheme clusters, ICU): "é" written as e plus a
// combining accent, a flag or a family emoji each count as one. Any thread.
namespace Characters {

std::size_t count(std::string_view utf8);

} // namespace Characters
} // namespace tessaly::platform
