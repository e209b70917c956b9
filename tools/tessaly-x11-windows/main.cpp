// Opens plain windows on an X display for the desktop tests: another application whose windows
// the weather lands on and whose clicks show whether the pointer went through our overlays.
//
//   tessaly-x11-windows x,y,width,height[,rrggbb] ...
//
// Prints "ready <id> ..." (the X window ids in the order given) once every window is mapped,
// then "click <index> <x> <y>" for every button press a window receives. Reads commands from
// standard input: "move <index> <x> <y>" moves a window, "hide <index>" and "show <index>" unmap
// and map it again; end of input ends the program.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "tessaly-x11-windows: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    std::vector<Window> windows;
    for (int i = 1; i < argc; ++i) {
        int x = 0, y = 0, width = 0, height = 0;
        unsigned colour = 0xf6f6f6;
        if (std::sscanf(argv[i], "%d,%d,%d,%d,%x", &x, &y, &width, &height, &colour) < 4 || width <= 0 ||
            height <= 0) {
            std::fprintf(stderr, "tessaly-x11-windows: bad window %s\n", argv[i]);
            return 2;
        }
        XSetWindowAttributes attributes{};
        attributes.background_pixel = colour;
        attributes.event_mask = ButtonPressMask | ExposureMask | StructureNotifyMask;
        const Window window = XCreateWindow(display, root, x, y, unsigned(width), unsigned(height), 0,
                                            CopyFromParent, InputOutput, CopyFromParent,
                                            CWBackPixel | CWEventMask, &attributes);
        const long pid = getpid();
        XChangeProperty(display, window, pidAtom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        const std::string name = "Plain window " + std::to_string(i);
        XStoreName(display, window, name.c_str());
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = x, hints.y = y, hints.width = width, hints.height = height;
        XSetWMNormalHints(display, window, &hints);
        XMapWindow(display, window);
        windows.push_back(window);
    }
    XSync(display, False);
    std::printf("ready");
    for (const auto window : windows) std::printf(" %lu", window);
    std::printf("\n");
    std::fflush(stdout);

    std::string pending;
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != ButtonPress) continue;
            for (std::size_t i = 0; i < windows.size(); ++i)
                if (windows[i] == event.xbutton.window) {
                    std::printf("click %zu %d %d\n", i, event.xbutton.x, event.xbutton.y);
                    std::fflush(stdout);
                }
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char buffer[256];
            const ssize_t count = read(0, buffer, sizeof buffer);
            if (count <= 0) break;
            pending.append(buffer, std::size_t(count));
            for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                std::istringstream line(pending.substr(0, end));
                pending.erase(0, end + 1);
                std::string command;
                std::size_t index = 0;
                int x = 0, y = 0;
                if (!(line >> command >> index) || index >= windows.size()) continue;
                if (command == "move" && line >> x >> y) {
                    XMoveWindow(display, windows[index], x, y);
                } else if (command == "hide") {
                    XUnmapWindow(display, windows[index]);
                } else if (command == "show") {
                    XMapWindow(display, windows[index]);
                } else {
                    continue;
                }
                XSync(display, False);
                std::printf("%s %zu\n", command == "move" ? "moved" : command.c_str(), index);
                std::fflush(stdout);
            }
        }
    }
    XCloseDisplay(display);
    return 0;
}
