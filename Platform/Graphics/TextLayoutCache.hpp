#pragma once

#include "Platform/Graphics/TextLayout.hpp"

#include <memory>
#include <string_view>

namespace tessaly::platform {

// The layouts made last on this thread, kept by their text and options, so text laid out again
// the same way (a page shown again, a label every row repeats, a window opened a second time)
// costs a look-up instead of Pango's shaping. A layout depends on nothing else: our fonts are
// fixed for the life of the process, so a kept layout is the one a new one would be.
namespace TextLayoutCache {

// The layout of `text` set with `options`: a kept one, or one made now and kept. The layout
// belongs to this thread, as every layout does. Throws FontError when our fonts are missing.
std::shared_ptr<const TextLayout> layout(std::string_view text, const TextOptions& options);

// How many layouts this thread keeps at most.
inline constexpr std::size_t kCapacity = 384;

} // namespace TextLayoutCache

} // namespace tessaly::platform
