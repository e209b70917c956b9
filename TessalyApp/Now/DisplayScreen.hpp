#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Now/DesktopLook.hpp"
#include "TessalyApp/Now/DesktopShows.hpp"

namespace tessaly {

// The miniature of one display's desktop, filling whatever size it is given: the wallpaper's
// picture (the running scene's still when it is that scene), the sky for the sky clock's shown
// time, the system's desktop picture, or "Off".
struct DisplayScreen {
    DesktopShows shows;
    DesktopSources sources;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
