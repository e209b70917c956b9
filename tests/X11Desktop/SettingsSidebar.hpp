#pragma once

// The settings window's sidebar as a desktop test sees it: the row of the chosen section stands
// out, so a section key the window answers changes the rows' pixels. Header-only.

#include "Platform/Graphics/Bitmap.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include <X11/Xlib.h>

#include <string>

namespace tessaly::testing {

// The settings window's title, and the screen the boxes below are measured on.
inline const std::string kSettingsWindowTitle = "tessaly Settings";
inline constexpr int kSidebarScreenWidth = 1280, kSidebarScreenHeight = 900;

// A box of window pixels.
struct WindowBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The sidebar's section rows: Control+1 to Control+6 above,
// Control+7 and Control+8 below (the desktop's miniature between them, which moves with a scene,
// is left out).
inline constexpr WindowBox kSidebarUpperRows{16, 100, 320, 325};
inline constexpr WindowBox kSidebarLowerRows{16, 705, 320, 780};

// The window's own pixels in a screenshot.
inline platform::Bitmap windowPicture(const platform::Bitmap& shot, const ClientWindow& window) {
    platform::Bitmap picture(window.width, window.height);
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x) {
            const int sx = window.x + x, sy = window.y + y;
            if (sx >= 0 && sy >= 0 && sx < shot.width() && sy < shot.height()) picture.setPixel(x, y, shot.pixel(sx, sy));
        }
    return picture;
}

// How many pixels of a box differ between two pictures of a window.
inline int changedPixels(const platform::Bitmap& before, const platform::Bitmap& after, WindowBox box) {
    int changed = 0;
    for (int y = box.top; y < box.bottom && y < before.height(); ++y)
        for (int x = box.left; x < box.right && x < before.width(); ++x) changed += before.pixel(x, y) != after.pixel(x, y);
    return changed;
}

// Whether Control+`key` moves the sidebar's choice within two seconds: the window answers.
inline bool sidebarAnswers(const TestConnection& screen, XTestInput& input, const ClientWindow& window, KeySym key) {
    const auto before = windowPicture(screen.screenshot(), window);
    input.shortcut(key);
    return waitFor(
        [&] {
            const auto now = windowPicture(screen.screenshot(), window);
            return changedPixels(before, now, kSidebarUpperRows) + changedPixels(before, now, kSidebarLowerRows) > 100;
        },
        2);
}

} // namespace tessaly::testing
