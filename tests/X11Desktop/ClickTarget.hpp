#pragma once

// An X window of a test's own that counts the button presses it receives, for desktops whose
// X server is a compositor's XWayland. Header-only.

#include "tests/X11Desktop/XTestInput.hpp"
#include "tests/X11Desktop/XvfbSession.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <utility>
#include <vector>

namespace tessaly::testing {

// Where a click target asks to be, in root pixels.
struct ClickTargetFrame {
    int x = 100, y = 100, width = 400, height = 300;
    // Kept above other windows (_NET_WM_STATE_ABOVE from the start).
    bool above = false;
};

class ClickTarget {
public:
    // Asks the window manager for `frame` as a user-given place and size (one that honours it
    // puts the window there; where it went is read back by centre()).
    explicit ClickTarget(const std::string& display, ClickTargetFrame frame = {})
        : mDisplay(XOpenDisplay(display.c_str())), mFrame(frame) {
        if (!mDisplay) return;
        mWindow = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), frame.x, frame.y,
                                      unsigned(frame.width), unsigned(frame.height), 0, 0, 0x3366cc);
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = frame.x;
        hints.y = frame.y;
        hints.width = frame.width;
        hints.height = frame.height;
        XSetWMNormalHints(mDisplay, mWindow, &hints);
        XSelectInput(mDisplay, mWindow, ButtonPressMask | ExposureMask | StructureNotifyMask);
        XStoreName(mDisplay, mWindow, "click target");
        if (frame.above) {
            Atom above = XInternAtom(mDisplay, "_NET_WM_STATE_ABOVE", False);
            XChangeProperty(mDisplay, mWindow, XInternAtom(mDisplay, "_NET_WM_STATE", False), XA_ATOM, 32,
                            PropModeReplace, reinterpret_cast<unsigned char*>(&above), 1);
        }
        XMapWindow(mDisplay, mWindow);
        XSync(mDisplay, False);
    }
    ~ClickTarget() {
        if (mDisplay) XCloseDisplay(mDisplay);
    }
    ClickTarget(const ClickTarget&) = delete;
    ClickTarget& operator=(const ClickTarget&) = delete;

    bool isOpen() const { return mDisplay != nullptr; }
    bool isViewable() {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(mDisplay, mWindow, &attributes) && attributes.map_state == IsViewable;
    }
    // The window's centre on the root.
    std::pair<int, int> centre() {
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(mDisplay, mWindow, DefaultRootWindow(mDisplay), mFrame.width / 2,
                              mFrame.height / 2, &x, &y, &child);
        return {x, y};
    }
    // Clicks the window's centre through XTEST and waits for its press; false when none comes.
    bool receivesAClick(double seconds) {
        const auto [x, y] = centre();
        XTestInput(mDisplay).click(x, y);
        return pressArrives(seconds);
    }
    // Waits for a press on the window made by someone else; false when none comes in time.
    bool pressArrives(double seconds) {
        return waitFor(
            [&] {
                while (XPending(mDisplay)) {
                    XEvent event{};
                    XNextEvent(mDisplay, &event);
                    if (event.type == ButtonPress && event.xbutton.window == mWindow) return true;
                }
                return false;
            },
            seconds);
    }
    // Forgets the presses received so far.
    void forgetPresses() { pressArrives(0); }
    // The viewable top-level windows of the X server that cover the whole screen.
    std::vector<::Window> windowsCoveringTheScreen() {
        const ::Window root = DefaultRootWindow(mDisplay);
        const int width = DisplayWidth(mDisplay, DefaultScreen(mDisplay));
        const int height = DisplayHeight(mDisplay, DefaultScreen(mDisplay));
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<::Window> covering;
        if (XQueryTree(mDisplay, root, &rootReturn, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(mDisplay, children[i], &attributes) &&
                    attributes.map_state == IsViewable && attributes.c_class == InputOutput &&
                    attributes.x <= 0 && attributes.y <= 0 && attributes.x + attributes.width >= width &&
                    attributes.y + attributes.height >= height)
                    covering.push_back(children[i]);
            }
            XFree(children);
        }
        return covering;
    }
    bool somethingCoversTheScreen() { return !windowsCoveringTheScreen().empty(); }
    // The test's own connection, for reading the X server's state.
    Display* display() const { return mDisplay; }
    ::Window window() const { return mWindow; }

private:
    Display* mDisplay = nullptr;
    ClickTargetFrame mFrame;
    ::Window mWindow = 0;
};

} // namespace tessaly::testing
