#pragma once

// The Pango side of TextLayout, shared with the canvas that draws it. Private to Graphics.

#include "Platform/Graphics/TextLayout.hpp"

#include <pango/pangocairo.h>

#include <vector>

namespace tessaly::platform {

struct TextLayout::Impl {
    PangoLayout* layout = nullptr; // owned
    bool truncated = false;
    // For each character position (one more than the text has characters), whether the caret may
    // stand there; worked out when an edit first asks.
    std::vector<bool> caretStops;
    ~Impl();
};

} // namespace tessaly::platform
