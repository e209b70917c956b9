#pragma once

// Real input for desktop tests: keys and clicks faked through XTEST on a connection of the
// test's own, as a user's keyboard and mouse would make them, and small readers of what a
// window shows from outside (its name, whether it is mapped). Header-only.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::testing {

class XTestInput {
public:
    // `display` is a connection of the test's own (kept open by the caller).
    explicit XTestInput(Display* display) : mDisplay(display) {}

    // The key and the shift level (0 plain, 1 Shift, 2 AltGr, 3 Shift+AltGr) that type a key
    // symbol in the current layout; none when no key has it.
    std::optional<std::pair<KeyCode, int>> keyFor(KeySym symbol) const {
        int low = 0, high = 0;
        XDisplayKeycodes(mDisplay, &low, &high);
        for (int level = 0; level < 4; ++level)
            for (int code = low; code <= high; ++code)
                if (XkbKeycodeToKeysym(mDisplay, KeyCode(code), 0, level) == symbol)
                    return std::pair{KeyCode(code), level};
        return std::nullopt;
    }

    // Presses and releases the key of `symbol` at its level, holding `modifiers` (key symbols
    // such as XK_Control_L or XK_Alt_L) around it. False when the layout has no such key.
    bool tap(KeySym symbol, const std::vector<KeySym>& modifiers = {}) {
        const auto key = keyFor(symbol);
        if (!key) return false;
        std::vector<KeyCode> held;
        for (const KeySym modifier : modifiers) held.push_back(XKeysymToKeycode(mDisplay, modifier));
        if (key->second & 1) held.push_back(XKeysymToKeycode(mDisplay, XK_Shift_L));
        if (key->second & 2) held.push_back(XKeysymToKeycode(mDisplay, XK_ISO_Level3_Shift));
        for (const KeyCode code : held) XTestFakeKeyEvent(mDisplay, code, True, CurrentTime);
        XTestFakeKeyEvent(mDisplay, key->first, True, CurrentTime);
        XTestFakeKeyEvent(mDisplay, key->first, False, CurrentTime);
        for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(mDisplay, *it, False, CurrentTime);
        XSync(mDisplay, False);
        // A pause between keys, as a quick typist makes.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return true;
    }

    // A shortcut: Control (and others) with a key named by its symbol, e.g. shortcut(XK_comma).
    bool shortcut(KeySym symbol, std::vector<KeySym> modifiers = {XK_Control_L}) { return tap(symbol, modifiers); }

    // Types ASCII text key by key (each character's key symbol is its code); false when a
    // character has no key in the layout.
    bool type(const std::string& text) {
        for (const char c : text)
            if (!tap(KeySym(static_cast<unsigned char>(c)))) return false;
        return true;
    }

    void movePointer(int x, int y) {
        XTestFakeMotionEvent(mDisplay, -1, x, y, CurrentTime);
        XSync(mDisplay, False);
    }
    // Presses the first button at one point, moves in `steps` even steps to another and lets go
    // there, as a hand drags.
    void drag(int fromX, int fromY, int toX, int toY, int steps = 10) {
        movePointer(fromX, fromY);
        XTestFakeButtonEvent(mDisplay, 1, True, CurrentTime);
        XSync(mDisplay, False);
        for (int step = 1; step <= steps; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            movePointer(fromX + (toX - fromX) * step / steps, fromY + (toY - fromY) * step / steps);
        }
        XTestFakeButtonEvent(mDisplay, 1, False, CurrentTime);
        XSync(mDisplay, False);
    }
    void click(int x, int y, unsigned button = 1) {
        movePointer(x, y);
        XTestFakeButtonEvent(mDisplay, button, True, CurrentTime);
        XTestFakeButtonEvent(mDisplay, button, False, CurrentTime);
        XSync(mDisplay, False);
    }

private:
    Display* mDisplay;
};

// A top-level client window as the window manager shows it.
struct ClientWindow {
    ::Window id = 0;
    std::string name; // _NET_WM_NAME, else WM_NAME
    int pid = 0;
    bool viewable = false;
    int x = 0, y = 0, width = 0, height = 0; // root pixels
};

// A window's text property (UTF-8 or Latin-1 as stored); empty when it has none.
inline std::string windowText(Display* display, ::Window window, const char* property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 4096, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return text;
}

// Every client window of a process (by _NET_WM_PID), whether a window manager frames it or not.
inline std::vector<ClientWindow> clientWindowsOf(Display* display, int pid) {
    std::vector<ClientWindow> found;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const std::function<void(::Window, int)> walk = [&](::Window parent, int depth) {
        ::Window rootReturn = 0, parentReturn = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count)) return;
        for (unsigned i = 0; i < count; ++i) {
            const ::Window child = children[i];
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            long owner = -1;
            if (XGetWindowProperty(display, child, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                                   &data) == Success &&
                data && items == 1)
                owner = *reinterpret_cast<long*>(data);
            if (data) XFree(data);
            if (owner == pid) {
                ClientWindow window{.id = child, .pid = pid};
                window.name = windowText(display, child, "_NET_WM_NAME");
                if (window.name.empty()) window.name = windowText(display, child, "WM_NAME");
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(display, child, &attributes)) {
                    window.viewable = attributes.map_state == IsViewable;
                    ::Window ignored = 0;
                    XTranslateCoordinates(display, child, DefaultRootWindow(display), 0, 0, &window.x, &window.y,
                                          &ignored);
                    window.width = attributes.width;
                    window.height = attributes.height;
                }
                found.push_back(window);
            } else if (depth < 2) {
                // Inside a window manager's frame.
                walk(child, depth + 1);
            }
        }
        if (children) XFree(children);
    };
    XSync(display, False);
    walk(DefaultRootWindow(display), 0);
    return found;
}

// The viewable window of a process with this name; none when it is not on screen.
inline std::optional<ClientWindow> shownWindow(Display* display, int pid, const std::string& name) {
    for (const auto& window : clientWindowsOf(display, pid))
        if (window.viewable && window.name == name) return window;
    return std::nullopt;
}

// Sends the window manager a client message about a window, as a pager or task list does.
inline void askWindowManager(Display* display, ::Window window, const char* messageType, long first, long second) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, messageType, False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = first;
    message.xclient.data.l[1] = second;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask,
               &message);
    XSync(display, False);
}

// Asks the window manager to close a window, as a task list or `wmctrl -c` does (source 2: from
// a pager or task list).
inline void requestClose(Display* display, ::Window window) {
    askWindowManager(display, window, "_NET_CLOSE_WINDOW", CurrentTime, 2);
}

// Asks the window manager to give a window the keyboard (and raise it).
inline void activate(Display* display, ::Window window) {
    askWindowManager(display, window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
}

// Whether `window` has the keyboard: the X server's input focus is on it or inside it.
inline bool hasKeyboard(Display* display, ::Window window) {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    while (focus != None && focus != PointerRoot) {
        if (focus == window) return true;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, focus, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        if (parent == root) return false;
        focus = parent;
    }
    return false;
}

} // namespace tessaly::testing
