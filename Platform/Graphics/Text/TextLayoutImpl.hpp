#pragma once

// The Pango side of TextLayout, shared with the canvas that draws it. Private to Graphics.

#include "Platform/Graphics/TextLayout.hpp"

#include <pango/pangocairo.h>

namespace tessaly::platform {

struct TextLayout::Impl {
    PangoLayout* layout = nullptr; // owned
    bool truncated = false;
    ~Impl();
};

} // namespace tessaly::platform
