#include "Platform/System/X11RootPixmapDesktopPictures.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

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

// Draws every screen's picture into one picture of the root, sends it to a new retained pixmap
// and makes that the root's, on connections of the calling thread's own. Throws
// DesktopPictureError when the root cannot take it.
void composeRoot(const std::string& displayName, const std::vector<Screen>& screens,
                 const std::map<std::string, std::filesystem::path>& pictures, IsolatedDecoder& decoder,
                 std::optional<std::pair<unsigned long, unsigned long>>& found, unsigned long& ours) {
    Connection connection(displayName);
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
        double primaryHeight = screens.empty() ? height : screens.front().frame.height;
        for (const auto& screen : screens)
            if (screen.frame.x == 0 && screen.frame.y == 0) primaryHeight = screen.frame.height;
        for (const auto& screen : screens) {
            const auto file = pictures.find(WindowServerDesktopPictures::keyOf(screen));
            if (file == pictures.end()) continue;
            Bitmap picture;
            try {
                picture = decoder.decodeFile(file->second);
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
    Display* owner = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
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

    if (!found)
        found = std::pair{pixmapProperty(display, root, kRootPixmap), pixmapProperty(display, root, kSetRootPixmap)};
    XGrabServer(display);
    setPixmapProperty(display, root, kRootPixmap, pixmap);
    setPixmapProperty(display, root, kSetRootPixmap, pixmap);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    XUngrabServer(display);
    // Our previous pixmap is no one's now.
    if (ours) XKillClient(display, ours);
    ours = pixmap;
    XSync(display, False);
}

// Puts back the pixmap and properties found before our first change, while the properties
// still name ours, and frees ours.
void handRootBack(const std::string& displayName, std::optional<std::pair<unsigned long, unsigned long>>& found,
                  unsigned long& ours) {
    if (!found) return;
    Connection connection(displayName);
    Display* display = connection.display;
    if (!display) return;
    const ::Window root = DefaultRootWindow(display);
    const auto [rootPixmap, setRootPixmap] = *found;
    XGrabServer(display);
    // Only while the properties still name ours: a desktop program that set its own since keeps it.
    if (pixmapProperty(display, root, kRootPixmap) == ours) {
        setPixmapProperty(display, root, kRootPixmap, rootPixmap);
        setPixmapProperty(display, root, kSetRootPixmap, setRootPixmap);
        if (pixmapExists(display, rootPixmap))
            XSetWindowBackgroundPixmap(display, root, rootPixmap);
        else
            XSetWindowBackgroundPixmap(display, root, None);
        XClearWindow(display, root);
    }
    XUngrabServer(display);
    if (ours) XKillClient(display, ours);
    ours = 0;
    found.reset();
}

const Log& rootPictureLog() {
    static const Log instance("quaystone.tessaly", "desktop-pictures");
    return instance;
}

} // namespace

// The properties' values before the first change (0: the property was absent), and our retained
// pixmap (0 for none). Read and written by the queue's work only.
struct X11RootPixmapDesktopPictures::Root {
    std::optional<std::pair<unsigned long, unsigned long>> found;
    unsigned long ours = 0;
};

X11RootPixmapDesktopPictures::X11RootPixmapDesktopPictures(Screens screens, std::shared_ptr<IsolatedDecoder> decoder,
                                                           MainLoopHandle loop, std::string display)
    : mScreens(std::move(screens)), mDecoder(std::move(decoder)), mLoop(std::move(loop)), mDisplay(std::move(display)),
      mSelf(std::make_shared<X11RootPixmapDesktopPictures*>(this)), mRoot(std::make_shared<Root>()),
      mQueue(std::make_unique<SerialWorker>("tessaly.desktop-picture.root", SerialWorkerEnd::waitForWork)) {
    verify(mDecoder != nullptr, "the root pixmap needs a picture decoder");
}

X11RootPixmapDesktopPictures::~X11RootPixmapDesktopPictures() {
    // The loop's work finds nothing from now on; the queue finishes what it was given.
    mSelf.reset();
    mQueue.reset();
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
    // At the loop's next turn, with every picture set in this one; at once without a loop.
    const auto asked = ++mChanges;
    const bool queued = mLoop.async([weak = std::weak_ptr(mSelf), asked] {
        if (const auto self = weak.lock()) (*self)->compose(asked);
    });
    if (!queued) compose(asked);
}

void X11RootPixmapDesktopPictures::compose(std::uint64_t asked) {
    if (asked != mChanges) return;
    // The screens are the window server's, read here on the main thread; the rest is done on the
    // queue with what it is handed.
    mQueue->async([display = mDisplay, screens = mScreens(), pictures = mPictures, decoder = mDecoder, root = mRoot,
                   loop = mLoop, weak = std::weak_ptr(mSelf)] {
        try {
            composeRoot(display, screens, pictures, *decoder, root->found, root->ours);
        } catch (const DesktopPictureError& failure) {
            // The root keeps its picture; the next picture set tries again.
            loop.async([weak, message = std::string(failure.what())] {
                if (weak.lock()) rootPictureLog().error("the root window's picture could not be set: " + message);
            });
        }
    });
}

void X11RootPixmapDesktopPictures::handBack() {
    mPictures.clear();
    ++mChanges;
    mQueue->async([display = mDisplay, root = mRoot] { handRootBack(display, root->found, root->ours); });
}

} // namespace tessaly::platform
