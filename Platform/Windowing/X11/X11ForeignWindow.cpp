/*
 * Opens a private display connection, checks that a window made elsewhere can take 32-bit pixels
 * unconverted, then copies parts of a bitmap into it. Destroy events set a flag and X errors store
 * a window id through the process-wide handler; isGone joins the two, and put sends nothing once
 * it is true. The size changes only as poll drains the event queue, so poll has to run regularly
 * for size and disappearance to stay current.
 */
#include "Platform/Windowing/X11/X11ForeignWindow.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>

namespace tessaly::platform {

namespace {

// The window that an X error named last as missing. X errors arrive through one handler per
// process; the drawing program has one foreign window.
std::atomic<unsigned long> missingWindow{0};

int noteError(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow || error->error_code == BadDrawable) missingWindow = error->resourceid;
    return 0;
}

} // namespace

struct X11ForeignWindow::Impl {
    Display* display = nullptr;
    ::Window window = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    bool gone = false;

    // Early returns in open rely on this with either member still null. The GC goes first because
    // freeing it needs the open connection.
    ~Impl() {
        if (gc) XFreeGC(display, gc);
        if (display) XCloseDisplay(display);
    }
};

std::unique_ptr<X11ForeignWindow> X11ForeignWindow::open(unsigned long window, const std::string& display) {
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!impl->display || window == 0) return nullptr;
    // Xlib's default handler ends the process on an error, so this must be in place before the
    // first request naming the window.
    XSetErrorHandler(noteError);
    impl->window = window;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(impl->display, impl->window, &attributes)) return nullptr;
    if (attributes.depth != 24 && attributes.depth != 32) return nullptr;
    // put sends pixels unconverted, so red must sit in bits 16-23 and blue in bits 0-7: 0x00336699
    // has red 0x33, blue 0x99.
    if (!attributes.visual || attributes.visual->c_class != TrueColor || attributes.visual->red_mask != 0xff0000 ||
        attributes.visual->blue_mask != 0xff)
        return nullptr;
    impl->visual = attributes.visual;
    impl->depth = attributes.depth;
    // Only structure events: the locker keeps the input.
    XSelectInput(impl->display, impl->window, StructureNotifyMask);
    impl->gc = XCreateGC(impl->display, impl->window, 0, nullptr);
    // Errors arrive asynchronously; this waits until the server has handled the requests above, so
    // noteError has run before the comparison.
    XSync(impl->display, False);
    if (missingWindow == window) return nullptr;
    std::unique_ptr<X11ForeignWindow> result(new X11ForeignWindow(std::move(impl)));
    result->mWidth = attributes.width;
    result->mHeight = attributes.height;
    return result;
}

X11ForeignWindow::X11ForeignWindow(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

X11ForeignWindow::~X11ForeignWindow() = default;

bool X11ForeignWindow::isGone() const { return mImpl->gone || missingWindow == mImpl->window; }

int X11ForeignWindow::connectionNumber() const { return ConnectionNumber(mImpl->display); }

bool X11ForeignWindow::poll() {
    bool resized = false;
    while (XPending(mImpl->display) > 0) {
        XEvent event{};
        XNextEvent(mImpl->display, &event);
        if (event.type == DestroyNotify && event.xdestroywindow.window == mImpl->window) mImpl->gone = true;
        // Moves send this event too, so only a differing size counts; after several resizes in one
        // batch the last size stays.
        if (event.type == ConfigureNotify && event.xconfigure.window == mImpl->window &&
            (event.xconfigure.width != mWidth || event.xconfigure.height != mHeight)) {
            mWidth = event.xconfigure.width;
            mHeight = event.xconfigure.height;
            resized = true;
        }
    }
    return resized;
}

void X11ForeignWindow::put(const Bitmap& picture, const std::vector<PixelRect>& rects) {
    if (isGone() || picture.isEmpty()) return;
    // BGRA in memory is the 32-bit pixel 0xAARRGGBB of a little-endian true-colour image.
    XImage* image = XCreateImage(mImpl->display, mImpl->visual, mImpl->depth, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<std::uint8_t*>(picture.bytes().data())),
                                 picture.width(), picture.height(), 32, int(picture.bytesPerRow()));
    if (!image) return;
    image->byte_order = LSBFirst;
    for (const auto& rect : rects) {
        // Both edges are clamped, not the width: x -10 with width 30 becomes columns 0 to 20.
        const int x = std::clamp(rect.x, 0, picture.width());
        const int y = std::clamp(rect.y, 0, picture.height());
        const int right = std::clamp(rect.x + rect.width, 0, picture.width());
        const int bottom = std::clamp(rect.y + rect.height, 0, picture.height());
        if (right <= x || bottom <= y) continue;
        XPutImage(mImpl->display, mImpl->window, mImpl->gc, image, x, y, x, y, unsigned(right - x),
                  unsigned(bottom - y));
    }
    // XDestroyImage would otherwise free these bytes too.
    image->data = nullptr; // the picture's own bytes
    XDestroyImage(image);
    XFlush(mImpl->display);
}

} // namespace tessaly::platform
