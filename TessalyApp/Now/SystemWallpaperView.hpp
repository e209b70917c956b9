#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Now/DesktopLook.hpp"

namespace tessaly {

// The system's own desktop picture, filling its frame (the excess cut away); a dusk gradient when
// there is none.
struct SystemWallpaperView {
    DesktopSources sources;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
