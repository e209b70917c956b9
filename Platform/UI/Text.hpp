#pragma once

#include "Platform/Graphics/TextLayout.hpp"
#include "Platform/UI/AnyView.hpp"

#include <string>

namespace tessaly::platform {

// A run of text in the environment's font, colour, tracking, case and line limit. Offered less
// width than it needs, it wraps at word boundaries (up to the line limit), shrinks down to the
// minimum scale factor when one is set, then cuts off its tail with an ellipsis. Symbols such as
// ♪ · × … come from the fallback face, other scripts and emoji from the machine's (TextLayout).
AnyView Text(std::string text);

// Text with parts set bold, italic or underlined (spans in bytes of `text`).
AnyView StyledText(std::string text, std::vector<TextSpan> spans);

// Text looked up by `key` in the environment's string table (the key itself when there is none
// or it has no entry).
AnyView LocalizedText(std::string key);

} // namespace tessaly::platform
