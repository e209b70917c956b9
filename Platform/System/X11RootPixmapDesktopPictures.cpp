#include "Platform/System/X11RootPixmapDesktopPictures.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "Platform/System/WindowServerDesktopPictures.hpp"
#include "Platform/Windowing/ScreenCoordinates.hpp"
#include "Platform/Windowing/X11/X11Connection.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <thread>

namespace tessaly::platform {

namespace {

constexpr const char* kRootPixmap = "_XROOTPMAP_ID";
constexpr const char* kSetRootPixmap = "ESETROOT_PMAP_ID";

// Errors of our own requests are answered (a pixmap that is gone), never fatal.
int quietErrors(Display*, XErrorEvent*) { return 0; }

struct Connection {
    Display* display = nullptr;
    int (*previous)(Display*, XErrorEvent*) = nullptr;
    explicit Connection(const std::string& name) {
        display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        previous = XSetErrorHandler(quietErrors);
    }
    ~Connection() {
        if (display) {
            XSync(display, False);
            XCloseDisplay(display);
        }
        XSetErrorHandler(previous);
    }
};

unsigned long pixmapProperty(Display* display, ::Window root, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(display, root, XInternAtom(display, name, False), 0, 1, False, XA_PIXMAP, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_PIXMAP && format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return value;
}

void setPixmapProperty(Display* display, ::Window root, const char* name, unsigned long pixmap) {
    const Atom atom = XInternAtom(display, name, False);
    if (pixmap == 0) {
        XDeleteProperty(display, root, atom);
        return;
    }
    XChangeProperty(display, root, atom, XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pixmap), 1);
}

bool pixmapExists(Display* display, unsigned long pixmap) {
    if (pixmap == 0) return false;
    ::Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    return XGetGeometry(display, pixmap, &root, &x, &y, &width, &height, &border, &depth) != 0;
}

// The part of the root (pixels, top-left origin) each screen covers.
Rect rootRect(const Screen& screen, double primaryHeight) {
    const auto topLeft = ScreenCoordinates::topLeftFromBottomLeft(screen.frame, primaryHeight);
    const double scale = screen.backingScaleFactor > 0 ? screen.backingScaleFactor : 1;
    return {topLeft.x * scale, topLeft.y * scale, topLeft.width * scale, topLeft.height * scale};
}

} // namespace

X11RootPixmapDesktopPictures::X11RootPixmapDesktopPictures(Screens screens, std::shared_ptr<IsolatedDecoder> decoder,
                                                           std::string display)
    : mScreens(std::move(screens)), mDecoder(std::move(decoder)), mDisplay(std::move(display)) {
    verify(mDecoder != nullptr, "the root pixmap needs a picture decoder");
}

// The thread that waits for the root's property changes, woken through `wake` to end.
struct X11RootPixmapDesktopPictures::Watch {
    std::shared_ptr<std::function<void()>> changed;
    int wake = -1;
    std::thread thread;
    ~Watch() {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(wake, &one, sizeof one);
            thread.join();
        }
        if (wake >= 0) ::close(wake);
    }
};

X11RootPixmapDesktopPictures::~X11RootPixmapDesktopPictures() = default;

void X11RootPixmapDesktopPictures::watch(const MainLoopHandle& loop, std::function<void()> changed) {
    mWatch.reset();
    auto watch = std::make_unique<Watch>();
    watch->wake = ::eventfd(0, EFD_CLOEXEC);
    // The connection is used on the watching thread only.
    Display* display = watch->wake >= 0 ? XOpenDisplay(mDisplay.empty() ? nullptr : mDisplay.c_str()) : nullptr;
    if (!display) return; // no display to follow: nothing is said
    // A server lost while the thread waits leaves this connection dead instead of ending the
    // process from the thread; the main connection quits.
    x11::watchConnection(display);
    watch->changed = std::make_shared<std::function<void()>>(std::move(changed));
    watch->thread = std::thread([display, wake = watch->wake, loop, weak = std::weak_ptr(watch->changed)] {
        const ::Window root = DefaultRootWindow(display);
        const Atom property = XInternAtom(display, kRootPixmap, False);
        XSelectInput(display, root, PropertyChangeMask);
        XFlush(display);
        for (;;) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == PropertyNotify && event.xproperty.atom == property)
                    loop.async([weak] {
                        if (const auto call = weak.lock(); call && *call) (*call)();
                    });
            }
            pollfd waits[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 && errno != EINTR) break;
            if (waits[1].revents != 0 || (waits[0].revents & (POLLHUP | POLLERR)) != 0) break;
            if (x11::isLost(display)) break;
        }
        x11::forgetConnection(display);
        XCloseDisplay(display);
    });
    mWatch = std::move(watch);
}

bool X11RootPixmapDesktopPictures::isAvailable(const std::string& display) {
    Connection connection(display);
    return connection.display != nullptr;
}

std::vector<std::string> X11RootPixmapDesktopPictures::screenKeys() const {
    return WindowServerDesktopPictures::keysOf(mScreens());
}

std::optional<std::filesystem::path> X11RootPixmapDesktopPictures::picture(const std::string&) const {
    // The pixmap found before is no file, and ours is not the user's: handBack() gives it back.
    return std::nullopt;
}

DesktopPictureOptions X11RootPixmapDesktopPictures::options(const std::string&) const { return {}; }

void X11RootPixmapDesktopPictures::set(const std::filesystem::path& picture, const DesktopPictureOptions&,
                                       const std::string& screenKey) {
    const auto keys = screenKeys();
    if (std::ranges::find(keys, screenKey) == keys.end()) return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(picture, error))
        throw DesktopPictureError("no picture at " + picture.string());
    mPictures[screenKey] = picture;
    compose();
}

void X11RootPixmapDesktopPictures::compose() {
    Connection connection(mDisplay);
    Display* display = connection.display;
    if (!display) throw DesktopPictureError("no X display for the root pixmap");
    const int number = DefaultScreen(display);
    const ::Window root = RootWindow(display, number);
    const int depth = DefaultDepth(display, number);
    Visual* visual = DefaultVisual(display, number);
    if ((depth != 24 && depth != 32) || visual->c_class != TrueColor || visual->red_mask != 0xff0000)
        throw DesktopPictureError("the root window is not a true-colour one");
    const int width = DisplayWidth(display, number), height = DisplayHeight(display, number);

    // Every screen's picture, filling its part of the root.
    Bitmap frame(width, height);
    {
        Canvas canvas(frame);
        canvas.fillRect({0, 0, double(width), double(height)}, Color::black());
        const auto screens = mScreens();
        double primaryHeight = screens.empty() ? height : screens.front().frame.height;
        for (const auto& screen : screens)
            if (screen.frame.x == 0 && screen.frame.y == 0) primaryHeight = screen.frame.height;
        for (const auto& screen : screens) {
            const auto file = mPictures.find(WindowServerDesktopPictures::keyOf(screen));
            if (file == mPictures.end()) continue;
            Bitmap picture;
            try {
                picture = mDecoder->decodeFile(file->second);
            } catch (const ImageError&) {
                throw DesktopPictureError("cannot read " + file->second.string());
            }
            if (picture.isEmpty()) continue;
            const auto area = rootRect(screen, primaryHeight);
            const double fill = std::max(area.width / picture.width(), area.height / picture.height());
            const double w = picture.width() * fill, h = picture.height() * fill;
            canvas.save();
            canvas.clipToRect(area);
            canvas.drawBitmap(picture, {area.x + (area.width - w) / 2, area.y + (area.height - h) / 2, w, h});
            canvas.restore();
        }
    }

    // The pixmap, on a connection whose resources outlive it.
    Display* owner = XOpenDisplay(mDisplay.empty() ? nullptr : mDisplay.c_str());
    if (!owner) throw DesktopPictureError("no X display for the root pixmap");
    XSetCloseDownMode(owner, RetainPermanent);
    const Pixmap pixmap = XCreatePixmap(owner, root, unsigned(width), unsigned(height), unsigned(depth));
    GC gc = XCreateGC(owner, pixmap, 0, nullptr);
    XImage* image = XCreateImage(owner, visual, unsigned(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(frame.bytes().data()), unsigned(width), unsigned(height), 32,
                                 int(frame.bytesPerRow()));
    if (image) {
        image->byte_order = LSBFirst;
        XPutImage(owner, pixmap, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height));
        image->data = nullptr;
        XDestroyImage(image);
    }
    XFreeGC(owner, gc);
    XSync(owner, False);
    XCloseDisplay(owner);

    if (!mFound)
        mFound = std::pair{pixmapProperty(display, root, kRootPixmap), pixmapProperty(display, root, kSetRootPixmap)};
    XGrabServer(display);
    setPixmapProperty(display, root, kRootPixmap, pixmap);
    setPixmapProperty(display, root, kSetRootPixmap, pixmap);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    XUngrabServer(display);
    // Our previous pixmap is no one's now.
    if (mOurs) XKillClient(display, mOurs);
    mOurs = pixmap;
    XSync(display, False);
}

void X11RootPixmapDesktopPictures::handBack() {
    mPictures.clear();
    if (!mFound) return;
    Connection connection(mDisplay);
    Display* display = connection.display;
    if (!display) return;
    const ::Window root = DefaultRootWindow(display);
    const auto [rootPixmap, setRootPixmap] = *mFound;
    XGrabServer(display);
    // Only while the properties still name ours: a desktop program that set its own since keeps it.
    if (pixmapProperty(display, root, kRootPixmap) == mOurs) {
        setPixmapProperty(display, root, kRootPixmap, rootPixmap);
        setPixmapProperty(display, root, kSetRootPixmap, setRootPixmap);
        if (pixmapExists(display, rootPixmap))
            XSetWindowBackgroundPixmap(display, root, rootPixmap);
        else
            XSetWindowBackgroundPixmap(display, root, None);
        XClearWindow(display, root);
    }
    XUngrabServer(display);
    if (mOurs) XKillClient(display, mOurs);
    mOurs = 0;
    mFound.reset();
}

} // namespace tessaly::platform
