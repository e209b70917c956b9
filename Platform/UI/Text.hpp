#pragma once

#include "Platform/UI/AnyView.hpp"

#include <string>

namespace tessaly::platform {

// A run of text in the environment's font, colour, tracking, case and line limit. Offered less
// width than it needs, it wraps at word boundaries (up to the line limit), shrinks down to the
// minimum scale factor when one is set, then cuts off its tail with an ellipsis. Symbols such as
// ♪ · × … come from the fallback face.
AnyView Text(std::string text);

} // namespace tessaly::platform
