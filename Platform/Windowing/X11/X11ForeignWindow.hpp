#pragma once

#include "Platform/Graphics/Bitmap.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tessaly::platform {

// A window another program owns (a screen locker's or a screensaver's), drawn into from outside:
// its size is followed through its configure events, its going away is noticed (its destroy event,
// or an X error naming it), and pictures are sent to it with XPutImage. Nothing else of the window
// is changed. Main thread only; its own connection to the display.
class X11ForeignWindow {
public:
    struct PixelRect {
        int x = 0, y = 0, width = 0, height = 0;
    };

    // Null when the display cannot be opened, the window does not exist or its visual is not a
    // 24- or 32-bit true-colour one. `display` empty: the DISPLAY variable.
    static std::unique_ptr<X11ForeignWindow> open(unsigned long window, const std::string& display = {});
    ~X11ForeignWindow();
    X11ForeignWindow(const X11ForeignWindow&) = delete;
    X11ForeignWindow& operator=(const X11ForeignWindow&) = delete;

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    bool isGone() const;
    // Reads what has arrived; true when the window's size changed.
    bool poll();
    // The display connection's file descriptor (to wait on).
    int connectionNumber() const;
    // Sends those rectangles of `picture` (BGRA, premultiplied, the window's size) to the window.
    void put(const Bitmap& picture, const std::vector<PixelRect>& rects);

    struct Impl;

private:
    explicit X11ForeignWindow(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> mImpl;
    int mWidth = 0, mHeight = 0;
};

} // namespace tessaly::platform
