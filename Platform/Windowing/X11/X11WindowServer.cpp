#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "Platform/Windowing/X11/X11WindowManagerRequests.hpp"

#include "Platform/Foundation/DBusConnection.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Gpu/WindowSurface.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Windowing/AnimationContext.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/MenuItem.hpp"
#include "Platform/Windowing/MenuRenderer.hpp"
#include "Platform/Windowing/ScreenCoordinates.hpp"
#include "Platform/Windowing/StatusItem.hpp"
#include "Platform/Windowing/TrackingArea.hpp"
#include "Platform/Windowing/Virtual/Compositor.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "Platform/Windowing/X11/StatusNotifierItem.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

namespace tessaly::platform {

namespace {

const Log& log() {
    static const Log instance("quaystone.tessaly", "x11");
    return instance;
}

// Xlib's default error handler ends the process; a window of another application that vanished
// between two requests is normal on a desktop, so errors are counted and logged instead.
std::atomic<unsigned> gErrors{0};
int ignoreErrors(Display* display, XErrorEvent* error) {
    ++gErrors;
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    log().debug(std::string("X error: ") + text + " (request " + std::to_string(error->request_code) + ")");
    return 0;
}

constexpr const char* kAtomNames[] = {
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY",
    "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_HIDDEN",
    "_NET_WM_DESKTOP", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING", "_NET_CLIENT_LIST_STACKING",
    "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS", "_NET_WM_WINDOW_OPACITY", "WM_STATE",
    "_NET_ACTIVE_WINDOW", "_NET_WM_BYPASS_COMPOSITOR",
};
enum AtomIndex {
    kType, kTypeDesktop, kTypeUtility, kTypeNormal, kTypePopupMenu, kTypeDock,
    kState, kStateAbove, kStateBelow, kStateSticky, kStateSkipTaskbar, kStateSkipPager, kStateHidden,
    kDesktopAtom, kPid, kName, kUtf8, kClientListStacking, kFrameExtents, kMotifHints, kOpacity,
    kWmState, kActiveWindow, kBypassCompositor, kAtomCount,
};

std::vector<unsigned long> cardinalProperty(Display* display, ::Window window, Atom property,
                                            Atom type = AnyPropertyType) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual, &format, &count,
                           &after, &data) == Success && data) {
        if (format == 32) {
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

std::optional<std::string> textProperty(Display* display, ::Window window, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 65536, False, type, &actual, &format, &count,
                           &after, &data) != Success || !data)
        return std::nullopt;
    std::optional<std::string> text;
    if (format == 8) text = std::string(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return text;
}

std::optional<std::string> processName(std::int32_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!comm || !std::getline(comm, name) || name.empty()) return std::nullopt;
    return name;
}

// A stable hash step for layer-tree fingerprints.
void mix(std::uint64_t& hash, std::uint64_t value) {
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
}
void mix(std::uint64_t& hash, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    mix(hash, bits);
}

} // namespace

// ---- The connection and the X side of each window ------------------------------------------

struct X11WindowServer::Impl {
    // One window of ours and what has been applied to its X window.
    struct Hosted {
        std::weak_ptr<Window> window;
        ::Window xid = 0;
        GC gc = nullptr;
        XImage* image = nullptr;
        XShmSegmentInfo shm{};
        bool shmAttached = false;
        Bitmap shown;   // the pixels last sent, to find what changed
        Bitmap scratch; // the one before, kept to read the next GPU frame into
        bool mapped = false;
        // Contents go out once the X server has shown the mapped window (its first expose):
        // what is sent before may be lost when a compositing manager takes the window over.
        bool viewable = false;
        bool exposed = false;
        std::optional<std::int32_t> level;
        std::optional<bool> unmanaged; // override-redirect: out of the window manager's hands
        std::optional<bool> ignoresMouse;
        std::optional<std::vector<Rect>> mouseAreas; // as last applied to the input shape
        std::optional<std::uint32_t> collection;
        std::optional<Size> minSize; // as last given to the window manager
        int x = 0, y = 0, width = 0, height = 0;
        bool dirty = true;
        // A GPU frame presented since the last send, and the pixels that frame and those before
        // it changed (no value: any pixel may have).
        bool framePending = false;
        std::optional<std::vector<PixelRect>> frameDamage;
        // Where GPU frames go through EGL, the window's surface (made on the first such frame).
        std::unique_ptr<WindowSurface> surface;
        bool surfaceTried = false;
        std::uint64_t fingerprint = 0;
        bool needsPolling = false;
        std::vector<std::weak_ptr<DrawableLayer>> hooked;
    };
    struct Monitor {
        std::uint64_t mask;
        std::function<void(const Event&)> global;
        std::function<std::optional<Event>(const Event&)> local;
    };
    // A RandR monitor in root pixels.
    struct MonitorArea {
        int x = 0, y = 0, width = 0, height = 0;
        Screen screen;
    };

    Display* display = nullptr;
    std::string displayName;
    int screenNumber = 0;
    ::Window root = 0;
    Visual* visual = nullptr;
    Colormap colormap = 0;
    Atom atoms[kAtomCount]{};
    int randrEventBase = 0;
    int xiOpcode = -1;
    bool sharedMemory = false;
    double scale = 1;
    std::vector<MonitorArea> monitors;

    std::map<std::int64_t, Hosted> hosted; // by window number (the X window's id)
    std::vector<std::int64_t> order;       // our ordered-in windows, front to back
    std::map<std::uint64_t, Monitor> monitorHandlers;
    std::uint64_t nextMonitor = 1;
    std::map<std::string, std::string> desktopPictures;
    std::set<std::pair<std::int64_t, std::uint64_t>> insideAreas; // (window, tracking area)
    mutable bool pointerKnown = false;
    mutable Point pointer;
    int cursorHidden = 0;
    Cursor cursor = Cursor::arrow;
    PresentStatistics statistics;
    std::optional<bool> throughSurfaces; // whether GPU frames go through EGL window surfaces

    bool presentsThroughSurfaces() {
        if (!throughSurfaces) {
            const char* variable = std::getenv("TESSALY_X11_PRESENT");
            const std::string choice = variable ? variable : "";
            throughSurfaces = choice != "shm" && WindowSurface::isAvailable() &&
                              (choice == "egl" || !WindowSurface::isSoftware());
            log().info(*throughSurfaces ? "GPU frames go through EGL window surfaces"
                                        : "GPU frames go through shared-memory images");
        }
        return *throughSurfaces;
    }

    // Status items shown as StatusNotifierItems on the session bus.
    struct Tray {
        std::weak_ptr<StatusItem> item;
        std::shared_ptr<StatusNotifierItem> notifier;
        const Bitmap* shownImage = nullptr;
        bool shownVisible = true;
        std::optional<Rect> frame; // around the last click on the icon, global bottom-left
    };
    std::shared_ptr<DBusConnection> sessionBus;
    bool sessionBusTried = false;
    std::vector<Tray> trays;
    int nextTray = 1;
    // The menu on show, if any.
    std::shared_ptr<Window> menuWindow;

    bool syncScheduled = false;
    bool needsRestack = false;
    std::shared_ptr<Timer> pollTimer;

    // The thread that waits on the connection and asks the main loop to read.
    std::thread watcher;
    int wake[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable readDone;
    bool pumpPosted = false;
    bool stopping = false;
    // The connection offered to the GPU context (see shareDisplayWithGpu).
    Display* gpuDisplay = nullptr;

    ~Impl() {
        if (watcher.joinable()) {
            {
                std::lock_guard lock(mutex);
                stopping = true;
            }
            readDone.notify_all();
            const char byte = 1;
            [[maybe_unused]] auto written = ::write(wake[1], &byte, 1);
            watcher.join();
        }
        for (auto& [number, entry] : hosted) destroy(entry);
        // Taken back while no GPU context has been made on it; one made on it keeps it.
        if (gpuDisplay && WindowSurface::useX11Display(nullptr)) XCloseDisplay(gpuDisplay);
        if (colormap) XFreeColormap(display, colormap);
        if (display) XCloseDisplay(display);
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
    }

    void releaseImage(Hosted& entry) {
        if (!entry.image) return;
        if (entry.shmAttached) {
            XShmDetach(display, &entry.shm);
            XSync(display, False);
            shmdt(entry.shm.shmaddr);
            entry.image->data = nullptr;
            entry.shmAttached = false;
        }
        XDestroyImage(entry.image);
        entry.image = nullptr;
    }

    void destroy(Hosted& entry) {
        entry.surface.reset();
        releaseImage(entry);
        if (entry.gc) XFreeGC(display, entry.gc);
        if (entry.xid) XDestroyWindow(display, entry.xid);
        entry.gc = nullptr;
        entry.xid = 0;
    }

    bool ensureImage(Hosted& entry, int width, int height) {
        if (entry.image && entry.image->width == width && entry.image->height == height) return true;
        releaseImage(entry);
        if (sharedMemory) {
            entry.image = XShmCreateImage(display, visual, 32, ZPixmap, nullptr, &entry.shm,
                                          unsigned(width), unsigned(height));
            if (entry.image) {
                entry.shm.shmid = shmget(IPC_PRIVATE, std::size_t(entry.image->bytes_per_line) * height,
                                         IPC_CREAT | 0600);
                void* address = entry.shm.shmid >= 0 ? shmat(entry.shm.shmid, nullptr, 0) : (void*)-1;
                if (address != (void*)-1) {
                    entry.shm.shmaddr = entry.image->data = static_cast<char*>(address);
                    entry.shm.readOnly = False;
                    const unsigned before = gErrors;
                    XShmAttach(display, &entry.shm);
                    XSync(display, False);
                    shmctl(entry.shm.shmid, IPC_RMID, nullptr);
                    if (gErrors == before) {
                        entry.shmAttached = true;
                        return true;
                    }
                    shmdt(address);
                } else if (entry.shm.shmid >= 0) {
                    shmctl(entry.shm.shmid, IPC_RMID, nullptr);
                }
                entry.image->data = nullptr;
                XDestroyImage(entry.image);
                entry.image = nullptr;
            }
            log().notice("shared-memory images are not available; sending plain images");
            sharedMemory = false;
        }
        const std::size_t bytes = std::size_t(width) * height * 4;
        auto* data = static_cast<char*>(std::calloc(bytes, 1));
        if (!data) return false;
        entry.image = XCreateImage(display, visual, 32, ZPixmap, 0, data, unsigned(width),
                                   unsigned(height), 32, width * 4);
        if (!entry.image) std::free(data);
        return entry.image != nullptr;
    }

    // Root pixels of the primary monitor's top-left corner, and its height in points.
    Point primaryOrigin() const {
        if (monitors.empty()) return {};
        return {double(monitors.front().x), double(monitors.front().y)};
    }
    double primaryHeight() const {
        return monitors.empty() ? 0 : monitors.front().screen.frame.height;
    }
    // Global bottom-left points from root pixels, and back.
    Point globalFromRoot(int x, int y) const {
        const auto origin = primaryOrigin();
        return {(x - origin.x) / scale, primaryHeight() - (y - origin.y) / scale};
    }
    Rect topLeftFromRoot(int x, int y, int width, int height) const {
        const auto origin = primaryOrigin();
        return {(x - origin.x) / scale, (y - origin.y) / scale, width / scale, height / scale};
    }
    void rootFromGlobal(const Rect& frame, int& x, int& y, int& width, int& height) const {
        const auto origin = primaryOrigin();
        const Rect topLeft = ScreenCoordinates::topLeftFromBottomLeft(frame, primaryHeight());
        x = int(std::lround(topLeft.x * scale + origin.x));
        y = int(std::lround(topLeft.y * scale + origin.y));
        width = std::max(1, int(std::lround(frame.width * scale)));
        height = std::max(1, int(std::lround(frame.height * scale)));
    }

    // What the window list reads of a window's properties, kept until the window changes one
    // (it is watched for property changes from its first reading on) or goes.
    struct Properties {
        std::optional<std::int32_t> pid;
        std::optional<std::string> ownerName;
        std::optional<std::string> name;
        std::optional<double> alpha;
        std::int32_t layer = 0;
        bool hidden = false;
        std::array<int, 4> frameExtents{}; // left, right, top, bottom
    };
    mutable std::map<::Window, Properties> properties;

    const Properties& propertiesOf(::Window xid) const {
        if (const auto found = properties.find(xid); found != properties.end()) return found->second;
        if (!hosted.count(std::int64_t(xid)))
            XSelectInput(display, xid, PropertyChangeMask | StructureNotifyMask);
        Properties read;
        for (const auto state : cardinalProperty(display, xid, atoms[kState], XA_ATOM)) {
            if (Atom(state) == atoms[kStateHidden]) read.hidden = true;
            if (Atom(state) == atoms[kStateAbove]) read.layer = WindowLevel::kFloating;
            if (Atom(state) == atoms[kStateBelow]) read.layer = WindowLevel::kDesktop;
        }
        for (const auto type : cardinalProperty(display, xid, atoms[kType], XA_ATOM)) {
            if (Atom(type) == atoms[kTypeDesktop]) read.layer = WindowLevel::kDesktop;
            if (Atom(type) == atoms[kTypeDock]) read.layer = WindowLevel::kDock;
        }
        if (const auto extents = cardinalProperty(display, xid, atoms[kFrameExtents], XA_CARDINAL);
            extents.size() == 4)
            read.frameExtents = {int(extents[0]), int(extents[1]), int(extents[2]), int(extents[3])};
        if (const auto pid = cardinalProperty(display, xid, atoms[kPid], XA_CARDINAL); !pid.empty())
            read.pid = std::int32_t(pid.front());
        if (read.pid) read.ownerName = processName(*read.pid);
        if (!read.ownerName) {
            XClassHint hint{};
            if (XGetClassHint(display, xid, &hint)) {
                if (hint.res_class) read.ownerName = std::string(hint.res_class);
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
            }
        }
        read.name = textProperty(display, xid, atoms[kName], atoms[kUtf8]);
        if (!read.name) read.name = textProperty(display, xid, XA_WM_NAME, XA_STRING);
        const auto opacity = cardinalProperty(display, xid, atoms[kOpacity], XA_CARDINAL);
        read.alpha = opacity.empty() ? 1.0 : double(opacity.front()) / double(0xFFFFFFFFu);
        return properties.emplace(xid, std::move(read)).first->second;
    }

    Hosted* entryFor(::Window xid) {
        const auto found = hosted.find(std::int64_t(xid));
        return found == hosted.end() ? nullptr : &found->second;
    }
};

namespace {

// What the EWMH hints of a window of ours are at a level.
enum class Band { below, normal, above };
Band bandOf(std::int32_t level) {
    if (level < WindowLevel::kNormal) return Band::below;
    if (level > WindowLevel::kNormal) return Band::above;
    return Band::normal;
}

// Whether a band of our windows (level, window) stands at one end of the root's children, walked
// from that end: before any other viewable window, the levels falling when `fromTop` (rising
// otherwise).
template <class Iterator>
bool bandInPlace(Display* display, Iterator begin, Iterator end,
                 const std::vector<std::pair<std::int32_t, ::Window>>& band, bool fromTop) {
    std::size_t seen = 0;
    std::optional<std::int32_t> last;
    for (auto it = begin; it != end && seen < band.size(); ++it) {
        const auto found = std::find_if(band.begin(), band.end(), [&](const auto& entry) { return entry.second == *it; });
        if (found == band.end()) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, *it, &attributes) && attributes.map_state == IsViewable &&
                attributes.c_class == InputOutput)
                return false;
            continue;
        }
        if (last && (fromTop ? found->first > *last : found->first < *last)) return false;
        last = found->first;
        ++seen;
    }
    return seen == band.size();
}

void setAtoms(Display* display, ::Window window, Atom property, const std::vector<Atom>& values) {
    XChangeProperty(display, window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
}

double readScale(Display* display) {
    // The desktop's font resolution stands for its scale, as toolkits read it. Read from the
    // root each time: Xlib's own copy is the one from when the display was opened.
    const auto resources = textProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING);
    if (!resources) return 1;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources->c_str());
    double scale = 1;
    char* type = nullptr;
    XrmValue value{};
    if (database && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const double dpi = std::atof(value.addr);
        if (dpi > 0) scale = std::max(1.0, std::round(dpi / 96.0 * 4) / 4);
    }
    if (database) XrmDestroyDatabase(database);
    return scale;
}

// Cloned or overlapping monitors show one area of the desktop, which gets one screen (so one
// weather window, one backdrop). A monitor that the others cover together is left out, the
// largest first, so an output split into monitors keeps its parts and a clone keeps the monitor
// listed first (the primary). Monitors that still overlap become one screen over both, under
// the first one's name. The order is kept otherwise.
template <class Area> void coalesceOverlappingMonitors(std::vector<Area>& areas) {
    const auto area = [](const Area& a) { return std::int64_t(a.width) * a.height; };
    const auto overlaps = [](const Area& a, const Area& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
               b.y < a.y + a.height;
    };
    // Whether the others cover `index` entirely: every cell of the grid their edges cut it into
    // lies in one of them.
    const auto covered = [&](std::size_t index) {
        const Area& a = areas[index];
        std::vector<int> xs{a.x, a.x + a.width}, ys{a.y, a.y + a.height};
        for (std::size_t i = 0; i < areas.size(); ++i)
            if (i != index && overlaps(a, areas[i])) {
                for (int x : {areas[i].x, areas[i].x + areas[i].width})
                    if (x > a.x && x < a.x + a.width) xs.push_back(x);
                for (int y : {areas[i].y, areas[i].y + areas[i].height})
                    if (y > a.y && y < a.y + a.height) ys.push_back(y);
            }
        std::sort(xs.begin(), xs.end());
        std::sort(ys.begin(), ys.end());
        for (std::size_t xi = 0; xi + 1 < xs.size(); ++xi)
            for (std::size_t yi = 0; yi + 1 < ys.size(); ++yi) {
                if (xs[xi] == xs[xi + 1] || ys[yi] == ys[yi + 1]) continue;
                const int cx = xs[xi], cy = ys[yi];
                const bool inOther = std::any_of(areas.begin(), areas.end(), [&](const Area& b) {
                    return &b != &a && cx >= b.x && cx < b.x + b.width && cy >= b.y &&
                           cy < b.y + b.height;
                });
                if (!inOther) return false;
            }
        return true;
    };
    for (bool removed = true; removed && areas.size() > 1;) {
        removed = false;
        std::optional<std::size_t> drop;
        for (std::size_t i = areas.size(); i-- > 0;)
            if (covered(i) && (!drop || area(areas[i]) > area(areas[*drop]))) drop = i;
        if (drop) {
            areas.erase(areas.begin() + std::ptrdiff_t(*drop));
            removed = true;
        }
    }
    for (std::size_t i = 0; i < areas.size(); ++i)
        for (std::size_t j = i + 1; j < areas.size();) {
            if (!overlaps(areas[i], areas[j])) {
                ++j;
                continue;
            }
            Area& a = areas[i];
            const Area& b = areas[j];
            const int right = std::max(a.x + a.width, b.x + b.width);
            const int bottom = std::max(a.y + a.height, b.y + b.height);
            a.x = std::min(a.x, b.x), a.y = std::min(a.y, b.y);
            a.width = right - a.x, a.height = bottom - a.y;
            areas.erase(areas.begin() + std::ptrdiff_t(j));
            j = i + 1; // the larger area may now overlap ones passed over
        }
}

int refreshRate(const XRRModeInfo& mode) {
    if (mode.hTotal == 0 || mode.vTotal == 0) return 60;
    double vTotal = mode.vTotal;
    if (mode.modeFlags & RR_DoubleScan) vTotal *= 2;
    if (mode.modeFlags & RR_Interlace) vTotal /= 2;
    const double rate = double(mode.dotClock) / (double(mode.hTotal) * vTotal);
    return rate > 1 ? int(std::lround(rate)) : 60;
}

} // namespace

// ---- Making and ending ----------------------------------------------------------------------

std::shared_ptr<X11WindowServer> X11WindowServer::connect(MainLoop& loop, NotificationCenter& center,
                                                          const std::string& displayName) {
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!impl->display) return nullptr;
    XSetErrorHandler(ignoreErrors);
    Display* display = impl->display;
    impl->displayName = DisplayString(display);
    impl->screenNumber = DefaultScreen(display);
    impl->root = RootWindow(display, impl->screenNumber);

    int errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &impl->randrEventBase, &errorBase)) {
        log().error("the X server has no RandR");
        return nullptr;
    }
    int fixesEvent = 0;
    if (!XFixesQueryExtension(display, &fixesEvent, &errorBase)) {
        log().error("the X server has no XFixes");
        return nullptr;
    }
    major = 5, minor = 0;
    XFixesQueryVersion(display, &major, &minor);
    int xiEvent = 0;
    if (XQueryExtension(display, "XInputExtension", &impl->xiOpcode, &xiEvent, &errorBase)) {
        major = 2, minor = 0;
        if (XIQueryVersion(display, &major, &minor) != Success) impl->xiOpcode = -1;
    } else {
        impl->xiOpcode = -1;
    }
    impl->sharedMemory = XShmQueryExtension(display) && !std::getenv("TESSALY_X11_NO_SHM");

    XVisualInfo info{};
    if (!XMatchVisualInfo(display, impl->screenNumber, 32, TrueColor, &info)) {
        log().error("the X server offers no 32-bit visual");
        return nullptr;
    }
    impl->visual = info.visual;
    impl->colormap = XCreateColormap(display, impl->root, impl->visual, AllocNone);
    XInternAtoms(display, const_cast<char**>(kAtomNames), kAtomCount, False, impl->atoms);
    impl->scale = readScale(display);

    auto server = std::make_shared<X11WindowServer>(loop, center, std::move(impl));
    server->start();
    return server;
}

X11WindowServer::X11WindowServer(MainLoop& loop, NotificationCenter& applicationCenter,
                                 std::unique_ptr<Impl> impl)
    : mLoop(&loop), mApplicationCenter(&applicationCenter),
      mWorkspaceCenter(std::make_unique<NotificationCenter>()),
      mAnimation(std::make_shared<AnimationContext>(loop)), mImpl(std::move(impl)) {}

X11WindowServer::~X11WindowServer() = default;

void X11WindowServer::start() {
    auto& impl = *mImpl;
    Display* display = impl.display;
    // The root's own configure events tell of monitors set and deleted (virtual monitors come
    // with no RandR event of their own) and of the screen's size.
    XSelectInput(display, impl.root, StructureNotifyMask | SubstructureNotifyMask | PropertyChangeMask);
    XRRSelectInput(display, impl.root,
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask |
                       RRResourceChangeNotifyMask);
    if (impl.xiOpcode >= 0) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawMotion);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(display, impl.root, &mask, 1);
    }
    refreshScreens(false);
    XFlush(display);

    if (pipe2(impl.wake, O_CLOEXEC | O_NONBLOCK) != 0) impl.wake[0] = impl.wake[1] = -1;
    std::weak_ptr<X11WindowServer> weak =
        std::static_pointer_cast<X11WindowServer>(shared_from_this());
    const int connection = ConnectionNumber(display);
    impl.watcher = std::thread([&impl, weak, connection, loop = mLoop] {
        for (;;) {
            pollfd fds[2] = {{connection, POLLIN, 0}, {impl.wake[0], POLLIN, 0}};
            if (::poll(fds, impl.wake[0] >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return;
            std::unique_lock lock(impl.mutex);
            if (impl.stopping) return;
            if (fds[0].revents & (POLLHUP | POLLERR)) return;
            if (!(fds[0].revents & POLLIN)) continue;
            impl.pumpPosted = true;
            loop->async([weak] {
                if (auto self = weak.lock()) self->pump();
            });
            // Waits until the main loop has read what arrived, so a waiting byte does not post
            // read after read.
            impl.readDone.wait(lock, [&] { return !impl.pumpPosted || impl.stopping; });
            if (impl.stopping) return;
        }
    });
}

const std::string& X11WindowServer::displayName() const { return mImpl->displayName; }

std::uint64_t X11WindowServer::nativeWindow(std::int64_t windowNumber) const {
    const auto found = mImpl->hosted.find(windowNumber);
    return found == mImpl->hosted.end() ? 0 : found->second.xid;
}

void X11WindowServer::shareDisplayWithGpu() {
    const char* choice = std::getenv("TESSALY_X11_PRESENT");
    if (mImpl->gpuDisplay || (choice && std::string(choice) == "shm")) return;
    Display* own = XOpenDisplay(mImpl->displayName.c_str());
    if (!own) return;
    if (WindowSurface::useX11Display(own)) mImpl->gpuDisplay = own;
    else XCloseDisplay(own);
}

X11WindowServer::PresentStatistics X11WindowServer::presentStatistics() const {
    auto statistics = mImpl->statistics;
    statistics.sharedMemory = mImpl->sharedMemory;
    return statistics;
}

// ---- Screens ----------------------------------------------------------------------------------

void X11WindowServer::refreshScreens(bool notify) {
    auto& impl = *mImpl;
    Display* display = impl.display;
    std::vector<Impl::MonitorArea> areas;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, impl.root);
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, impl.root, True, &count);
    bool anyPrimary = false;
    for (int i = 0; monitors && i < count; ++i) {
        const auto& monitor = monitors[i];
        Impl::MonitorArea area;
        area.x = monitor.x;
        area.y = monitor.y;
        area.width = monitor.width;
        area.height = monitor.height;
        int rate = 60;
        // A monitor without outputs (one set up by hand) is known by its name, which stays while
        // others come and go; output ids of the X server never have the top bit.
        std::uint32_t id = 0x80000000u | std::uint32_t(monitor.name);
        std::string name;
        if (char* atomName = XGetAtomName(display, monitor.name)) {
            name = atomName;
            XFree(atomName);
        }
        if (monitor.noutput > 0 && resources) {
            id = std::uint32_t(monitor.outputs[0]);
            if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, monitor.outputs[0])) {
                if (output->crtc)
                    if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc)) {
                        for (int m = 0; m < resources->nmode; ++m)
                            if (resources->modes[m].id == crtc->mode) rate = refreshRate(resources->modes[m]);
                        XRRFreeCrtcInfo(crtc);
                    }
                XRRFreeOutputInfo(output);
            }
        }
        area.screen.displayID = id;
        area.screen.localizedName = name;
        area.screen.maximumFramesPerSecond = rate;
        area.screen.isBuiltIn = name.rfind("eDP", 0) == 0 || name.rfind("LVDS", 0) == 0 ||
                                name.rfind("DSI", 0) == 0;
        if (monitor.primary) {
            areas.insert(areas.begin(), area);
            anyPrimary = true;
        } else {
            areas.push_back(area);
        }
    }
    if (!anyPrimary && !areas.empty()) {
        // Without a primary monitor the one at the root's top-left corner comes first, whatever
        // order the X server lists them in: global coordinates stay put while others come and go.
        const auto first = std::min_element(areas.begin(), areas.end(), [](const auto& a, const auto& b) {
            return std::pair(a.x, a.y) < std::pair(b.x, b.y);
        });
        std::rotate(areas.begin(), first, first + 1);
    }
    if (monitors) XRRFreeMonitors(monitors);
    if (resources) XRRFreeScreenResources(resources);
    coalesceOverlappingMonitors(areas);
    if (areas.empty()) {
        // No monitors reported: the whole root is one screen.
        Impl::MonitorArea area;
        area.width = DisplayWidth(display, impl.screenNumber);
        area.height = DisplayHeight(display, impl.screenNumber);
        area.screen.displayID = 1;
        area.screen.localizedName = "Screen";
        areas.push_back(area);
    }
    impl.scale = readScale(display);
    const double scale = impl.scale;
    const auto& primary = areas.front();
    const double primaryHeight = primary.height / scale;
    for (auto& area : areas) {
        const Rect topLeft{(area.x - primary.x) / scale, (area.y - primary.y) / scale,
                           area.width / scale, area.height / scale};
        area.screen.frame = ScreenCoordinates::bottomLeftFromTopLeft(topLeft, primaryHeight);
        area.screen.visibleFrame = area.screen.frame;
        area.screen.backingScaleFactor = scale;
    }
    const bool changed = [&] {
        if (areas.size() != impl.monitors.size()) return true;
        for (std::size_t i = 0; i < areas.size(); ++i)
            if (!(areas[i].screen == impl.monitors[i].screen)) return true;
        return false;
    }();
    impl.monitors = std::move(areas);
    if (!changed || !notify) return;
    mApplicationCenter->post(std::string(WorkspaceNotifications::kApplicationDidChangeScreenParameters));
    for (auto& [number, entry] : impl.hosted) {
        entry.dirty = true;
        if (auto window = entry.window.lock()) window->serverSetScreen(window->screen());
    }
    scheduleSync();
}

std::vector<Screen> X11WindowServer::screens() const {
    std::vector<Screen> result;
    for (const auto& area : mImpl->monitors) result.push_back(area.screen);
    return result;
}

std::optional<Screen> X11WindowServer::mainScreen() const {
    if (auto key = mKey.lock())
        if (auto screen = key->screen()) return screen;
    if (mImpl->monitors.empty()) return std::nullopt;
    return mImpl->monitors.front().screen;
}

std::vector<std::uint32_t> X11WindowServer::onlineDisplayIDs() const {
    std::vector<std::uint32_t> ids;
    for (const auto& area : mImpl->monitors)
        if (area.screen.displayID) ids.push_back(*area.screen.displayID);
    return ids;
}

bool X11WindowServer::isDisplayAsleep(std::uint32_t displayID) const {
    for (const auto& area : mImpl->monitors)
        if (area.screen.displayID == displayID) return area.screen.isAsleep;
    return false;
}

std::optional<Rect> X11WindowServer::displayBounds(std::uint32_t displayID) const {
    for (const auto& area : mImpl->monitors)
        if (area.screen.displayID == displayID)
            return ScreenCoordinates::topLeftFromBottomLeft(area.screen.frame, mImpl->primaryHeight());
    return std::nullopt;
}

std::shared_ptr<DisplayLink> X11WindowServer::makeDisplayLink(
    const Screen& screen, std::function<void(const DisplayLinkFrame&)> callback) {
    return mLoop->makeDisplayLink(std::max(1, screen.maximumFramesPerSecond), std::move(callback));
}

// ---- Our windows ------------------------------------------------------------------------------

void X11WindowServer::orderWindow(Window& window, OrderPlace place, std::int64_t relativeTo, bool) {
    auto& impl = *mImpl;
    Display* display = impl.display;
    if (place == OrderPlace::out) {
        std::erase(impl.order, window.windowNumber());
        window.serverSetVisible(false);
        if (mKey.lock().get() == &window) mKey.reset();
        if (mMain.lock().get() == &window) mMain.reset();
        if (auto* entry = window.windowNumber() > 0 ? impl.entryFor(::Window(window.windowNumber())) : nullptr) {
            if (entry->mapped) XUnmapWindow(display, entry->xid);
            entry->mapped = false;
            entry->viewable = false;
            entry->exposed = false;
            XFlush(display);
        }
        window.serverSetOcclusion(false);
        return;
    }
    if (window.windowNumber() <= 0) {
        XSetWindowAttributes attributes{};
        attributes.colormap = impl.colormap;
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                                StructureNotifyMask | FocusChangeMask;
        int x = 0, y = 0, width = 1, height = 1;
        impl.rootFromGlobal(window.frame(), x, y, width, height);
        const ::Window xid = XCreateWindow(display, impl.root, x, y, unsigned(width), unsigned(height), 0, 32,
                                           InputOutput, impl.visual,
                                           CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
        Impl::Hosted entry;
        entry.window = window.weak_from_this();
        entry.xid = xid;
        entry.gc = XCreateGC(display, xid, 0, nullptr);
        entry.x = x, entry.y = y, entry.width = width, entry.height = height;
        // Hints every window of ours carries: no decorations, no taskbar or pager entry, on
        // every workspace, our process.
        const long motif[5] = {2, 0, 0, 0, 0}; // decorations: none
        XChangeProperty(display, xid, impl.atoms[kMotifHints], impl.atoms[kMotifHints], 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
        const long pid = ::getpid();
        XChangeProperty(display, xid, impl.atoms[kPid], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        const long allDesktops = 0xFFFFFFFF;
        XChangeProperty(display, xid, impl.atoms[kDesktopAtom], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&allDesktops), 1);
        XClassHint classHint{const_cast<char*>("tessaly"), const_cast<char*>("tessaly")};
        XSetClassHint(display, xid, &classHint);
        XSizeHints size{};
        size.flags = USPosition | USSize | PPosition | PSize;
        size.x = x, size.y = y, size.width = width, size.height = height;
        XSetWMNormalHints(display, xid, &size);
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = window.canBecomeKey() && !(window.styleMask() & WindowStyle::kNonactivatingPanel);
        XSetWMHints(display, xid, &hints);
        if (!window.title().empty()) XStoreName(display, xid, window.title().c_str());
        window.serverAssignNumber(std::int64_t(xid));
        impl.hosted.emplace(std::int64_t(xid), std::move(entry));
    }
    const std::int64_t number = window.windowNumber();
    std::erase(impl.order, number);
    auto at = impl.order.begin();
    if (place == OrderPlace::back) at = impl.order.end();
    if ((place == OrderPlace::above || place == OrderPlace::below) && relativeTo != 0) {
        const auto found = std::find(impl.order.begin(), impl.order.end(), relativeTo);
        if (found != impl.order.end()) at = place == OrderPlace::above ? found : found + 1;
    }
    impl.order.insert(at, number);
    window.serverSetVisible(true);
    auto& entry = impl.hosted[number];
    entry.dirty = true;
    // Applies level, shape and geometry before mapping, so the window manager sees the hints.
    sync();
    if (!entry.mapped) {
        XMapWindow(display, entry.xid);
        entry.mapped = true;
    }
    if (bandOf(window.level()) == Band::below) {
        XLowerWindow(display, entry.xid);
    } else if (place == OrderPlace::back) {
        XLowerWindow(display, entry.xid);
    } else if ((place == OrderPlace::above || place == OrderPlace::below) && relativeTo != 0) {
        XWindowChanges changes{};
        changes.sibling = ::Window(relativeTo);
        changes.stack_mode = place == OrderPlace::above ? Above : Below;
        XConfigureWindow(display, entry.xid, CWSibling | CWStackMode, &changes);
    } else {
        XRaiseWindow(display, entry.xid);
    }
    window.serverSetScreen(window.screen());
    window.serverSetOcclusion(window.screen().has_value());
    XFlush(display);
    scheduleSync();
}

void X11WindowServer::makeKey(Window& window) {
    if (!window.canBecomeKey() || !window.isVisible()) return;
    mKey = window.weak_from_this();
    if (window.canBecomeMain()) mMain = window.weak_from_this();
    if (auto* entry = mImpl->entryFor(::Window(window.windowNumber())); entry && entry->mapped) {
        XSetInputFocus(mImpl->display, entry->xid, RevertToParent, CurrentTime);
        XFlush(mImpl->display);
    }
}

bool X11WindowServer::isKey(const Window& window) const { return mKey.lock().get() == &window; }
bool X11WindowServer::isMain(const Window& window) const { return mMain.lock().get() == &window; }

void X11WindowServer::windowDidChange(Window& window) {
    // Called from a window's destructor too: the window is not touched here (a window on its
    // way out matches no entry); the next sync reads every live window and lets the X windows
    // of gone ones go.
    for (auto& [number, entry] : mImpl->hosted)
        if (entry.window.lock().get() == &window) entry.dirty = true;
    scheduleSync();
}

void X11WindowServer::windowDidClose(Window&) { scheduleSync(); }

void X11WindowServer::windowMouseAreasDidChange(Window&) { scheduleSync(); }

void X11WindowServer::miniaturizeWindow(Window& window) {
    auto* entry = window.windowNumber() > 0 ? mImpl->entryFor(::Window(window.windowNumber())) : nullptr;
    // Only a managed window has a window manager to keep it in a taskbar.
    if (!entry || !entry->mapped || entry->unmanaged.value_or(true) || !x11::hasWindowManager(mImpl->display, mImpl->root)) {
        orderWindow(window, OrderPlace::out, 0, true);
        return;
    }
    x11::requestIconify(mImpl->display, mImpl->screenNumber, entry->xid);
    if (mKey.lock().get() == &window) mKey.reset();
}

void X11WindowServer::followWindowManager(::Window xid) {
    // A window manager moved or resized a managed window of ours (a drag of its title strip, a
    // resize from an edge, zoom): the window takes the frame it now has on the screen.
    auto& impl = *mImpl;
    auto* entry = impl.entryFor(xid);
    if (!entry || entry->unmanaged.value_or(true)) return;
    const auto window = entry->window.lock();
    if (!window) return;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(impl.display, xid, &attributes)) return;
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(impl.display, xid, impl.root, 0, 0, &x, &y, &child);
    if (x == entry->x && y == entry->y && attributes.width == entry->width && attributes.height == entry->height)
        return;
    entry->x = x, entry->y = y, entry->width = attributes.width, entry->height = attributes.height;
    entry->dirty = true;
    const Rect topLeft = impl.topLeftFromRoot(x, y, attributes.width, attributes.height);
    const Rect global = ScreenCoordinates::bottomLeftFromTopLeft(topLeft, impl.primaryHeight());
    window->setFrame(global);
    window->serverSetScreen(window->screen());
}

bool X11WindowServer::beginWindowMoveResize(Window& window, std::optional<WindowEdge> edge) {
    auto* entry = window.windowNumber() > 0 ? mImpl->entryFor(::Window(window.windowNumber())) : nullptr;
    if (!entry || !entry->mapped || entry->unmanaged.value_or(true)) return false;
    const long direction = edge ? long(*edge) : x11::kMoveResizeMove;
    return x11::requestMoveResize(mImpl->display, mImpl->root, entry->xid, direction);
}

std::vector<std::shared_ptr<Window>> X11WindowServer::orderedWindows() const {
    std::vector<std::shared_ptr<Window>> windows;
    for (const auto number : mImpl->order) {
        const auto found = mImpl->hosted.find(number);
        if (found == mImpl->hosted.end()) continue;
        if (auto window = found->second.window.lock(); window && window->isVisible()) windows.push_back(window);
    }
    std::stable_sort(windows.begin(), windows.end(),
                     [](const auto& a, const auto& b) { return a->level() > b->level(); });
    return windows;
}

std::shared_ptr<Window> X11WindowServer::windowWithNumber(std::int64_t number) const {
    const auto found = mImpl->hosted.find(number);
    return found == mImpl->hosted.end() ? nullptr : found->second.window.lock();
}

void X11WindowServer::scheduleSync() {
    if (mImpl->syncScheduled) return;
    mImpl->syncScheduled = true;
    std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(shared_from_this());
    mLoop->async([weak] {
        if (auto self = weak.lock()) self->sync();
    });
}

namespace {

// Whether a layer tree holds nothing but GPU frames (which announce themselves when presented),
// and a fingerprint of what it shows otherwise.
void fingerprintLayer(const Layer& layer, std::uint64_t& hash, bool& polls, bool& animating,
                      std::vector<std::shared_ptr<DrawableLayer>>& drawables) {
    mix(hash, std::uint64_t(reinterpret_cast<std::uintptr_t>(&layer)));
    mix(hash, std::uint64_t(layer.isHidden()));
    const Rect frame = layer.presentationFrame();
    mix(hash, frame.x), mix(hash, frame.y), mix(hash, frame.width), mix(hash, frame.height);
    mix(hash, layer.presentationOpacity());
    mix(hash, layer.presentationRotation());
    if (auto color = layer.presentationBackgroundColor()) {
        mix(hash, double(color->r)), mix(hash, double(color->g)), mix(hash, double(color->b)),
            mix(hash, double(color->a));
        polls = true;
    }
    if (layer.gradient()) polls = true;
    if (layer.isAnimating()) animating = true;
    if (const auto fade = layer.fadeState()) {
        mix(hash, fade->progress);
        animating = true;
    }
    const auto& contents = layer.contents();
    if (const auto* bitmap = std::get_if<std::shared_ptr<const Bitmap>>(&contents)) {
        mix(hash, std::uint64_t(reinterpret_cast<std::uintptr_t>(bitmap->get())));
        polls = true;
    } else if (const auto* drawable = std::get_if<std::shared_ptr<DrawableLayer>>(&contents)) {
        if (*drawable) drawables.push_back(*drawable);
    } else if (const auto* surface = std::get_if<std::shared_ptr<SharedSurface>>(&contents)) {
        if (*surface) mix(hash, std::uint64_t((*surface)->seed()));
        polls = true;
    }
    mix(hash, std::uint64_t(layer.sublayers().size()));
    for (const auto& sublayer : layer.sublayers()) fingerprintLayer(*sublayer, hash, polls, animating, drawables);
}

// The one GPU layer that fills a window, when the window shows nothing else: its frames are sent
// as they are, without drawing them again.
std::shared_ptr<DrawableLayer> soleDrawable(const Window& window) {
    if (window.backgroundColor().a > 0 || window.presentationAlphaValue() < 1) return nullptr;
    const auto& root = *window.contentLayer();
    if (root.sublayers().size() != 1 || !std::holds_alternative<std::monostate>(root.contents()) ||
        root.presentationBackgroundColor() || root.gradient())
        return nullptr;
    const auto& layer = *root.sublayers().front();
    if (layer.isHidden() || layer.presentationOpacity() < 1 || layer.presentationRotation() != 0 ||
        !layer.sublayers().empty() || layer.presentationBackgroundColor() || layer.gradient() ||
        layer.fadeState() || layer.presentationFrame() != root.presentationBounds())
        return nullptr;
    const auto* drawable = std::get_if<std::shared_ptr<DrawableLayer>>(&layer.contents());
    return drawable ? *drawable : nullptr;
}

// A bitmap as premultiplied BGRA (the X server's ARGB32 on this byte order).
void toBgra(Bitmap& bitmap) {
    if (bitmap.layout() == PixelLayout::bgra && bitmap.alphaMode() == AlphaMode::premultiplied) return;
    Bitmap converted(bitmap.width(), bitmap.height());
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            auto pixel = bitmap.pixel(x, y);
            if (bitmap.alphaMode() == AlphaMode::straight) pixel = premultiplied(pixel);
            converted.setPixel(x, y, pixel);
        }
    bitmap = std::move(converted);
}

} // namespace

void X11WindowServer::sync() {
    auto& impl = *mImpl;
    impl.syncScheduled = false;
    refreshTrays();
    Display* display = impl.display;
    bool anyPolling = false;
    bool restack = impl.needsRestack;
    impl.needsRestack = false;
    for (auto it = impl.hosted.begin(); it != impl.hosted.end();) {
        auto& entry = it->second;
        const auto window = entry.window.lock();
        if (!window) {
            // The window is gone: so is its X window.
            impl.destroy(entry);
            std::erase(impl.order, it->first);
            it = impl.hosted.erase(it);
            continue;
        }
        ++it;
        // Geometry.
        int x = 0, y = 0, width = 1, height = 1;
        impl.rootFromGlobal(window->presentationFrame(), x, y, width, height);
        if (x != entry.x || y != entry.y || width != entry.width || height != entry.height) {
            XMoveResizeWindow(display, entry.xid, x, y, unsigned(width), unsigned(height));
            entry.x = x, entry.y = y, entry.width = width, entry.height = height;
            entry.dirty = true;
            window->serverSetScreen(window->screen());
        }
        // Windows outside the normal level (the weather, the sky, menus) and borderless panels
        // (the status panel, popovers, tooltips) are kept out of the window manager's hands: a
        // reparenting one would put them in frames that catch the clicks meant to pass through,
        // place them, shrink them to the space its panels leave, or give them the focus. We
        // stack them ourselves. The flag counts from the next map, so a mapped window is mapped
        // again.
        const bool unmanaged = bandOf(window->level()) != Band::normal ||
                               (window->kind() == WindowKind::panel && !(window->styleMask() & WindowStyle::kTitled));
        if (entry.unmanaged != unmanaged) {
            XSetWindowAttributes attributes{};
            attributes.override_redirect = unmanaged ? True : False;
            XChangeWindowAttributes(display, entry.xid, CWOverrideRedirect, &attributes);
            if (entry.mapped && entry.unmanaged) {
                XUnmapWindow(display, entry.xid);
                XMapWindow(display, entry.xid);
                entry.viewable = false;
                entry.exposed = false;
            }
            entry.unmanaged = unmanaged;
            entry.level.reset(); // the hints go out again, as requests where a manager holds it
        }
        // Level: the window type and state a window manager keeps it by (compositing managers
        // read the type of unmanaged windows too), and our own stacking.
        if (entry.level != window->level()) {
            const Band band = bandOf(window->level());
            const auto& atoms = impl.atoms;
            Atom type = atoms[kTypeNormal];
            std::vector<Atom> state{atoms[kStateSticky], atoms[kStateSkipTaskbar], atoms[kStateSkipPager]};
            // A titled window at the normal level is an ordinary application window: in the
            // taskbar (where it goes when minimised) and on one workspace.
            if (band == Band::normal && (window->styleMask() & WindowStyle::kTitled)) state.clear();
            if (band == Band::below) {
                type = atoms[kTypeDesktop];
                state.push_back(atoms[kStateBelow]);
            } else if (band == Band::above) {
                type = window->level() >= WindowLevel::kPopUpMenu ? atoms[kTypePopupMenu] : atoms[kTypeUtility];
                state.push_back(atoms[kStateAbove]);
            }
            setAtoms(display, entry.xid, atoms[kType], {type});
            setAtoms(display, entry.xid, atoms[kState], state);
            if (entry.mapped && !unmanaged) {
                // A window manager reads the state property when a window maps; later it takes
                // changes as requests to the root.
                const auto request = [&](Atom property, bool add) {
                    XEvent message{};
                    message.xclient.type = ClientMessage;
                    message.xclient.window = entry.xid;
                    message.xclient.message_type = atoms[kState];
                    message.xclient.format = 32;
                    message.xclient.data.l[0] = add ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
                    message.xclient.data.l[1] = long(property);
                    message.xclient.data.l[3] = 1; // from an application
                    XSendEvent(display, impl.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                               &message);
                };
                request(atoms[kStateAbove], band == Band::above);
                request(atoms[kStateBelow], band == Band::below);
            }
            entry.level = window->level();
            restack = true;
        }
        // The smallest size a window manager may give a managed window.
        if (!unmanaged && entry.minSize != window->minSize()) {
            const Size minimum = window->minSize();
            x11::setMinimumSize(display, entry.xid,
                                minimum.width > 0 || minimum.height > 0
                                    ? std::optional(std::pair(int(std::ceil(minimum.width * impl.scale)),
                                                              int(std::ceil(minimum.height * impl.scale))))
                                    : std::nullopt);
            entry.minSize = minimum;
        }
        // Click-through: an empty input shape lets the pointer reach the windows below; mouse
        // areas limit the shape to them, so clicks elsewhere pass through as well.
        if (entry.ignoresMouse != window->ignoresMouseEvents() || entry.mouseAreas != window->mouseAreas()) {
            if (window->ignoresMouseEvents()) {
                const XserverRegion empty = XFixesCreateRegion(display, nullptr, 0);
                XFixesSetWindowShapeRegion(display, entry.xid, ShapeInput, 0, 0, empty);
                XFixesDestroyRegion(display, empty);
            } else if (const auto& areas = window->mouseAreas()) {
                std::vector<XRectangle> rectangles;
                rectangles.reserve(areas->size());
                for (const Rect& area : *areas) {
                    // Whole pixels covering the area (the server clips the shape to the window).
                    const int left = std::max(0, int(std::floor(area.minX() * impl.scale)));
                    const int top = std::max(0, int(std::floor(area.minY() * impl.scale)));
                    const int right = std::min(32767, int(std::ceil(area.maxX() * impl.scale)));
                    const int bottom = std::min(32767, int(std::ceil(area.maxY() * impl.scale)));
                    if (right <= left || bottom <= top) continue;
                    rectangles.push_back({short(left), short(top), static_cast<unsigned short>(right - left),
                                          static_cast<unsigned short>(bottom - top)});
                }
                const XserverRegion region =
                    XFixesCreateRegion(display, rectangles.data(), int(rectangles.size()));
                XFixesSetWindowShapeRegion(display, entry.xid, ShapeInput, 0, 0, region);
                XFixesDestroyRegion(display, region);
            } else {
                XFixesSetWindowShapeRegion(display, entry.xid, ShapeInput, 0, 0, None);
            }
            entry.ignoresMouse = window->ignoresMouseEvents();
            entry.mouseAreas = window->mouseAreas();
        }
        // GPU layers announce their frames; anything else is looked at while the window shows.
        std::uint64_t hash = 0;
        bool polls = false, animating = false;
        std::vector<std::shared_ptr<DrawableLayer>> drawables;
        mix(hash, window->presentationAlphaValue());
        fingerprintLayer(*window->contentLayer(), hash, polls, animating, drawables);
        if (hash != entry.fingerprint || animating) entry.dirty = true;
        entry.fingerprint = hash;
        entry.needsPolling = polls || animating;
        if (window->isVisible() && entry.needsPolling) anyPolling = true;
        std::vector<std::weak_ptr<DrawableLayer>> hooked;
        for (const auto& drawable : drawables) {
            hooked.push_back(drawable);
            const bool already = std::any_of(entry.hooked.begin(), entry.hooked.end(),
                                             [&](const auto& weak) { return weak.lock() == drawable; });
            if (already) continue;
            std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(shared_from_this());
            const std::int64_t number = window->windowNumber();
            std::weak_ptr<DrawableLayer> weakLayer = drawable;
            drawable->setPresentHandler([weak, number, weakLayer](const std::shared_ptr<Texture>&) {
                auto self = weak.lock();
                if (!self) return;
                if (const auto found = self->mImpl->hosted.find(number); found != self->mImpl->hosted.end()) {
                    // Frames presented between two sends add up their damage.
                    constexpr std::size_t kMaximumDamage = 1024;
                    auto& entry = found->second;
                    const auto layer = weakLayer.lock();
                    const auto* damage = layer ? &layer->presentedDamage() : nullptr;
                    if (!entry.framePending)
                        entry.frameDamage = damage ? *damage : std::nullopt;
                    else if (entry.frameDamage && damage && *damage &&
                             entry.frameDamage->size() + (*damage)->size() <= kMaximumDamage)
                        entry.frameDamage->insert(entry.frameDamage->end(), (*damage)->begin(), (*damage)->end());
                    else
                        entry.frameDamage.reset();
                    entry.framePending = true;
                }
                self->scheduleSync();
            });
        }
        entry.hooked = std::move(hooked);
    }
    if (restack) {
        // Windows below the normal level under everything (the lowest level lowest), windows
        // above it over everything (the highest level highest).
        std::vector<std::pair<std::int32_t, ::Window>> below, above;
        for (const auto& [number, entry] : impl.hosted) {
            if (!entry.mapped || !entry.level) continue;
            if (bandOf(*entry.level) == Band::below) below.push_back({*entry.level, entry.xid});
            if (bandOf(*entry.level) == Band::above) above.push_back({*entry.level, entry.xid});
        }
        // Only a band out of place is moved: every move is told to each program that watches
        // the root (a window manager, the compositing manager, another program keeping its own
        // windows on top, which would answer in turn).
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::vector<::Window> stack; // bottom to top
        if (XQueryTree(display, impl.root, &rootReturn, &parent, &children, &count)) stack.assign(children, children + count);
        if (children) XFree(children);
        std::sort(below.begin(), below.end(), [](auto& a, auto& b) { return a.first > b.first; });
        if (!bandInPlace(display, stack.begin(), stack.end(), below, false))
            for (const auto& [level, xid] : below) XLowerWindow(display, xid);
        std::sort(above.begin(), above.end());
        if (!bandInPlace(display, stack.rbegin(), stack.rend(), above, true))
            for (const auto& [level, xid] : above) XRaiseWindow(display, xid);
    }

    // Presents what changed.
    bool sent = false;
    for (auto& [number, entry] : impl.hosted) {
        const auto window = entry.window.lock();
        if (!window || !window->isVisible() || !entry.viewable || (!entry.dirty && !entry.framePending))
            continue;
        // Only a GPU frame with damage, and nothing else changed: the damage is what to send.
        auto damage = entry.dirty ? std::nullopt : std::move(entry.frameDamage);
        entry.dirty = false;
        entry.framePending = false;
        entry.frameDamage.reset();
        // Sends a rectangle of the image (first copied from `frame` when there is one).
        const auto put = [&](const Bitmap* frame, int top, int bottom, int left, int right) {
            const std::size_t stride = std::size_t(entry.image->bytes_per_line);
            for (int y = top; frame && y < bottom; ++y)
                std::memcpy(entry.image->data + stride * y + std::size_t(left) * 4,
                            frame->row(y).data() + std::size_t(left) * 4, std::size_t(right - left) * 4);
            if (entry.shmAttached)
                XShmPutImage(display, entry.xid, entry.gc, entry.image, left, top, left, top,
                             unsigned(right - left), unsigned(bottom - top), False);
            else
                XPutImage(display, entry.xid, entry.gc, entry.image, left, top, left, top,
                          unsigned(right - left), unsigned(bottom - top));
            ++impl.statistics.puts;
            impl.statistics.pixelsPut += std::uint64_t(right - left) * std::uint64_t(bottom - top);
            sent = true;
        };
        Bitmap frame;
        const auto drawable = soleDrawable(*window);
        const auto texture = drawable ? drawable->presentedTexture() : nullptr;
        const bool sameSize = texture && texture->width() == entry.width && texture->height() == entry.height &&
                              drawable->pixelFormat() == PixelFormat::bgra8Unorm;
        if (sameSize && impl.presentsThroughSurfaces()) {
            if (!entry.surfaceTried) {
                entry.surfaceTried = true;
                entry.surface = WindowSurface::make(entry.xid, XVisualIDFromVisual(impl.visual));
                if (!entry.surface)
                    log().notice("no EGL window surface for a 32-bit window: its GPU frames go through "
                                 "shared-memory images");
            }
            if (entry.surface && entry.surface->present(*texture, entry.exposed ? damage : std::nullopt)) {
                entry.exposed = true;
                // What shows is no longer what was last put.
                entry.shown = Bitmap{};
                impl.releaseImage(entry);
                ++impl.statistics.frames;
                ++impl.statistics.surfaceFrames;
                continue;
            }
        }
        if (sameSize && damage && entry.exposed && entry.image && entry.image->width == entry.width &&
            entry.image->height == entry.height) {
            // The image holds the pixels on show, and outside the damage they are this frame's
            // already: read the damaged rectangles straight into it and send only those.
            ++impl.statistics.frames;
            texture->getRects(entry.image->data, std::size_t(entry.image->bytes_per_line), *damage);
            for (const auto& rect : *damage) {
                impl.statistics.pixelsRead += std::uint64_t(rect.width) * std::uint64_t(rect.height);
                put(nullptr, rect.y, rect.y + rect.height, rect.x, rect.x + rect.width);
            }
            // A frame without damage is compared with nothing then, and sent whole.
            if (!entry.shown.isEmpty()) entry.scratch = std::move(entry.shown);
            entry.shown = Bitmap{};
            continue;
        }
        if (sameSize) {
            // Straight into the pixels of the frame before last: no allocation per frame.
            if (entry.scratch.width() != entry.width || entry.scratch.height() != entry.height)
                entry.scratch = Bitmap(entry.width, entry.height);
            frame = std::move(entry.scratch);
            texture->getBytes(frame.bytes().data(), frame.bytesPerRow(),
                              GpuRegion::make2D(0, 0, entry.width, entry.height), 0);
            impl.statistics.pixelsRead += std::uint64_t(entry.width) * std::uint64_t(entry.height);
        } else if (drawable) {
            frame = drawable->readBack();
            impl.statistics.pixelsRead += std::uint64_t(frame.width()) * std::uint64_t(frame.height());
            if (frame.width() != entry.width || frame.height() != entry.height) {
                // A frame of another size (an idle overlay's 1 x 1 clear one) is stretched.
                Bitmap scaled(entry.width, entry.height);
                if (!frame.isEmpty()) {
                    toBgra(frame);
                    Canvas canvas(scaled);
                    canvas.drawBitmap(frame, Rect{0, 0, double(entry.width), double(entry.height)});
                }
                frame = std::move(scaled);
            }
            toBgra(frame);
        } else {
            frame = Bitmap(entry.width, entry.height);
            Canvas canvas(frame);
            canvas.scale(impl.scale, impl.scale);
            const double alpha = std::clamp(window->presentationAlphaValue(), 0.0, 1.0);
            if (alpha < 1) {
                LayerOptions options;
                options.opacity = alpha;
                canvas.beginLayer(options);
            }
            const Rect bounds = window->presentationFrame();
            Compositor::drawWindowContents(canvas, *window, {bounds.width, bounds.height});
            if (alpha < 1) canvas.endLayer();
        }
        if (!impl.ensureImage(entry, frame.width(), frame.height())) continue;
        ++impl.statistics.frames;
        // Only the rows that changed, in bands, each cut to the columns that changed.
        const bool full = entry.shown.width() != frame.width() || entry.shown.height() != frame.height() ||
                          entry.exposed == false;
        const int width = frame.width();
        if (full) {
            put(&frame, 0, frame.height(), 0, width);
            entry.exposed = true;
        } else {
            constexpr int kGap = 8; // rows of no change that still join two bands
            int bandTop = -1, bandBottom = -1, left = width, right = 0;
            auto flush = [&] {
                if (bandTop >= 0 && right > left) put(&frame, bandTop, bandBottom, left, right);
                bandTop = -1, left = width, right = 0;
            };
            for (int y = 0; y < frame.height(); ++y) {
                const auto* now = reinterpret_cast<const std::uint32_t*>(frame.row(y).data());
                const auto* before = reinterpret_cast<const std::uint32_t*>(entry.shown.row(y).data());
                if (std::memcmp(now, before, std::size_t(width) * 4) == 0) continue;
                if (bandTop >= 0 && y - bandBottom > kGap) flush();
                int first = 0;
                while (first < width && now[first] == before[first]) ++first;
                int last = width;
                while (last > first && now[last - 1] == before[last - 1]) --last;
                if (bandTop < 0) bandTop = y;
                bandBottom = y + 1;
                left = std::min(left, first);
                right = std::max(right, last);
            }
            flush();
        }
        entry.scratch = std::move(entry.shown);
        entry.shown = std::move(frame);
    }
    // Shared-memory images are read by the X server later: wait for it before they are written
    // again.
    if (sent) XSync(display, False);
    else XFlush(display);

    if (anyPolling && !impl.pollTimer) {
        std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(shared_from_this());
        impl.pollTimer = mLoop->scheduleTimer(1.0 / 30, true, [weak](Timer&) {
            if (auto self = weak.lock()) self->sync();
        });
    } else if (!anyPolling && impl.pollTimer) {
        impl.pollTimer->invalidate();
        impl.pollTimer.reset();
    }
    if (XEventsQueued(display, QueuedAlready) > 0) schedulePump();
}

// ---- Events -----------------------------------------------------------------------------------

void X11WindowServer::schedulePump() {
    std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(shared_from_this());
    mLoop->async([weak] {
        if (auto self = weak.lock()) self->pump();
    });
}

void X11WindowServer::processPendingEvents() {
    XSync(mImpl->display, False);
    pump();
    sync();
    // A round trip, so the X server has carried out every request of ours before another client
    // looks: a flush only sends them, and the server may serve that client first.
    XSync(mImpl->display, False);
}

namespace {

std::uint32_t modifiersOf(unsigned state) {
    std::uint32_t flags = 0;
    if (state & ShiftMask) flags |= ModifierFlags::kShift;
    if (state & ControlMask) flags |= ModifierFlags::kControl;
    if (state & Mod1Mask) flags |= ModifierFlags::kOption;
    if (state & Mod4Mask) flags |= ModifierFlags::kCommand;
    if (state & LockMask) flags |= ModifierFlags::kCapsLock;
    return flags;
}

} // namespace

void X11WindowServer::pump() {
    auto& impl = *mImpl;
    Display* display = impl.display;
    const auto keep = shared_from_this();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == impl.randrEventBase + RRScreenChangeNotify ||
            event.type == impl.randrEventBase + RRNotify) {
            XRRUpdateConfiguration(&event);
            refreshScreens(true);
            continue;
        }
        if (event.type == GenericEvent && event.xcookie.extension == impl.xiOpcode) {
            if (!XGetEventData(display, &event.xcookie)) continue;
            const int kind = event.xcookie.evtype;
            impl.pointerKnown = false;
            if (kind == XI_RawButtonPress || kind == XI_RawButtonRelease || kind == XI_RawMotion) {
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                std::optional<EventType> type;
                if (kind == XI_RawMotion) type = EventType::mouseMoved;
                else if (raw->detail == 1) type = kind == XI_RawButtonPress ? EventType::leftMouseDown : EventType::leftMouseUp;
                else if (raw->detail == 3) type = kind == XI_RawButtonPress ? EventType::rightMouseDown : EventType::rightMouseUp;
                if (type) {
                    Event global;
                    global.type = *type;
                    global.timestamp = mLoop->now();
                    bool wanted = false;
                    for (const auto& [id, monitor] : impl.monitorHandlers)
                        if (monitor.global && (monitor.mask & EventMask::of(*type))) wanted = true;
                    if (wanted) {
                        global.globalLocation = mouseLocation();
                        global.locationInWindow = global.globalLocation;
                        global.clickCount = type == EventType::mouseMoved ? 0 : 1;
                        deliverGlobal(global);
                    }
                }
            }
            XFreeEventData(display, &event.xcookie);
            continue;
        }
        switch (event.type) {
        case PropertyNotify:
            impl.properties.erase(event.xproperty.window);
            // The desktop's resources hold its scale.
            if (event.xproperty.window == impl.root && event.xproperty.atom == XA_RESOURCE_MANAGER)
                refreshScreens(true);
            break;
        case DestroyNotify:
            impl.properties.erase(event.xdestroywindow.window);
            break;
        case Expose: {
            if (auto* entry = impl.entryFor(event.xexpose.window)) {
                if (!entry->viewable) {
                    // A compositing manager starts watching a window for damage a moment after
                    // it is mapped and shows nothing until it sees some: send the whole window
                    // once more then.
                    std::weak_ptr<X11WindowServer> weak =
                        std::static_pointer_cast<X11WindowServer>(shared_from_this());
                    const auto number = std::int64_t(event.xexpose.window);
                    mLoop->after(0.2, [weak, number] {
                        auto self = weak.lock();
                        if (!self) return;
                        if (auto* again = self->mImpl->entryFor(::Window(number)); again && again->viewable) {
                            again->exposed = false;
                            again->dirty = true;
                            self->sync();
                        }
                    });
                }
                entry->viewable = true;
                entry->exposed = false;
                entry->dirty = true;
                scheduleSync();
            }
            break;
        }
        case MapNotify:
        case ConfigureNotify: {
            if (event.type == ConfigureNotify && event.xconfigure.window == impl.root) {
                XRRUpdateConfiguration(&event); // Xlib's idea of the root's size
                refreshScreens(true);
                break;
            }
            // Another window came up or moved in the stack: ours above or below everything go
            // back to their places when no window manager keeps them there.
            const ::Window subject = event.type == MapNotify ? event.xmap.window : event.xconfigure.window;
            if (event.type == ConfigureNotify && event.xconfigure.event == subject) {
                followWindowManager(subject);
                break;
            }
            if (event.type == ConfigureNotify && event.xconfigure.event != impl.root) break;
            if (impl.entryFor(subject)) break;
            impl.needsRestack = true;
            scheduleSync();
            break;
        }
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify:
        case EnterNotify:
        case LeaveNotify:
        case KeyPress:
        case KeyRelease: {
            const ::Window xid = event.xany.window;
            auto* entry = impl.entryFor(xid);
            if (!entry) break;
            const auto window = entry->window.lock();
            if (!window) break;
            Event converted;
            converted.timestamp = mLoop->now();
            converted.window = window;
            converted.windowNumber = window->windowNumber();
            int x = 0, y = 0, rootX = 0, rootY = 0;
            unsigned state = 0;
            if (event.type == ButtonPress || event.type == ButtonRelease) {
                const auto& button = event.xbutton;
                x = button.x, y = button.y, rootX = button.x_root, rootY = button.y_root, state = button.state;
                const bool down = event.type == ButtonPress;
                if (button.button == 1) converted.type = down ? EventType::leftMouseDown : EventType::leftMouseUp;
                else if (button.button == 3) converted.type = down ? EventType::rightMouseDown : EventType::rightMouseUp;
                else if (button.button >= 4 && button.button <= 7 && down) {
                    converted.type = EventType::scrollWheel;
                    converted.scrollingDeltaY = button.button == 4 ? 1 : button.button == 5 ? -1 : 0;
                    converted.scrollingDeltaX = button.button == 6 ? 1 : button.button == 7 ? -1 : 0;
                } else {
                    break;
                }
                converted.clickCount = 1;
            } else if (event.type == MotionNotify) {
                const auto& motion = event.xmotion;
                x = motion.x, y = motion.y, rootX = motion.x_root, rootY = motion.y_root, state = motion.state;
                converted.type = (state & Button1Mask) ? EventType::leftMouseDragged
                                 : (state & Button3Mask) ? EventType::rightMouseDragged
                                                         : EventType::mouseMoved;
            } else if (event.type == EnterNotify || event.type == LeaveNotify) {
                const auto& crossing = event.xcrossing;
                x = crossing.x, y = crossing.y, rootX = crossing.x_root, rootY = crossing.y_root;
                state = crossing.state;
                converted.type = event.type == EnterNotify ? EventType::mouseEntered : EventType::mouseExited;
            } else {
                auto& key = event.xkey;
                x = key.x, y = key.y, rootX = key.x_root, rootY = key.y_root, state = key.state;
                converted.type = event.type == KeyPress ? EventType::keyDown : EventType::keyUp;
                converted.keyCode = std::uint16_t(key.keycode);
                char text[32] = {};
                KeySym symbol = 0;
                const int length = XLookupString(&key, text, sizeof text - 1, &symbol, nullptr);
                converted.characters = std::string(text, std::size_t(std::max(length, 0)));
                key.state &= ~unsigned(ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
                const int plain = XLookupString(&key, text, sizeof text - 1, &symbol, nullptr);
                converted.charactersIgnoringModifiers = std::string(text, std::size_t(std::max(plain, 0)));
            }
            converted.modifierFlags = modifiersOf(state);
            converted.globalLocation = impl.globalFromRoot(rootX, rootY);
            const Rect frame = window->frame();
            converted.locationInWindow = {x / impl.scale, frame.height - y / impl.scale};
            impl.pointer = converted.globalLocation;
            impl.pointerKnown = true;
            deliverLocal(window, converted);
            break;
        }
        default: break;
        }
    }
    {
        std::lock_guard lock(impl.mutex);
        impl.pumpPosted = false;
    }
    impl.readDone.notify_all();
}

void X11WindowServer::deliverLocal(const std::shared_ptr<Window>& window, Event event) {
    auto& impl = *mImpl;
    // Local monitors first, in the order they were added; each may change or swallow the event.
    std::vector<std::function<std::optional<Event>(const Event&)>> locals;
    for (const auto& [id, monitor] : impl.monitorHandlers)
        if (monitor.local && (monitor.mask & EventMask::of(event.type))) locals.push_back(monitor.local);
    for (const auto& local : locals) {
        auto next = local(event);
        if (!next) return;
        event = *next;
    }
    mCurrentEvent = event;
    window->serverDeliver(event);
    if (event.type == EventType::mouseMoved || event.type == EventType::leftMouseDragged ||
        event.type == EventType::rightMouseDragged || event.type == EventType::mouseEntered ||
        event.type == EventType::mouseExited)
        updateTracking(event, event.type == EventType::mouseExited ? 0 : window->windowNumber());
    mCurrentEvent.reset();
}

// Entered, exited and moved events of the tracking areas, from the pointer's move over (or off)
// the window `under`.
void X11WindowServer::updateTracking(const Event& cause, std::int64_t under) {
    auto& impl = *mImpl;
    std::set<std::pair<std::int64_t, std::uint64_t>> inside;
    std::vector<std::tuple<std::shared_ptr<Window>, std::uint64_t, std::uint32_t>> areas;
    for (const auto& window : orderedWindows()) {
        const Point local = window->convertFromScreen(cause.globalLocation);
        const Rect content{0, 0, window->frame().width, window->frame().height};
        for (const auto& area : window->trackingAreas()) {
            const auto options = area.options;
            bool active = (options & TrackingOptions::kActiveAlways) != 0 ||
                          (options & TrackingOptions::kActiveInActiveApp) != 0;
            if (options & (TrackingOptions::kActiveInKeyWindow | TrackingOptions::kActiveWhenFirstResponder))
                active = active || window->isKeyWindow();
            if (!active) continue;
            const Rect rect = (options & TrackingOptions::kInVisibleRect) ? content : area.rect;
            if (window->windowNumber() == under && ScreenCoordinates::contains(rect, local))
                inside.insert({window->windowNumber(), area.identity});
            areas.emplace_back(window, area.identity, options);
        }
    }
    for (const auto& [window, identity, options] : areas) {
        const std::pair key{window->windowNumber(), identity};
        const bool was = impl.insideAreas.count(key) > 0;
        const bool is = inside.count(key) > 0;
        Event event = cause;
        event.window = window;
        event.windowNumber = window->windowNumber();
        event.locationInWindow = window->convertFromScreen(cause.globalLocation);
        event.trackingAreaID = identity;
        if (!was && is && (options & TrackingOptions::kMouseEnteredAndExited)) {
            event.type = EventType::mouseEntered;
            window->serverDeliverToTrackingArea(identity, event);
        } else if (was && !is && (options & TrackingOptions::kMouseEnteredAndExited)) {
            event.type = EventType::mouseExited;
            window->serverDeliverToTrackingArea(identity, event);
        } else if (is && (options & TrackingOptions::kMouseMoved) && event.type != EventType::mouseEntered) {
            event.type = EventType::mouseMoved;
            window->serverDeliverToTrackingArea(identity, event);
        }
    }
    impl.insideAreas = std::move(inside);
}

void X11WindowServer::deliverGlobal(const Event& event) {
    // Events that our own windows take are not other applications' events.
    const auto number = windowNumberAt(event.globalLocation);
    if (number != 0 && mImpl->hosted.count(number)) return;
    std::vector<std::function<void(const Event&)>> handlers;
    for (const auto& [id, monitor] : mImpl->monitorHandlers)
        if (monitor.global && (monitor.mask & EventMask::of(event.type))) handlers.push_back(monitor.global);
    for (const auto& handler : handlers) handler(event);
}

Cancellable X11WindowServer::addGlobalMonitor(std::uint64_t mask, std::function<void(const Event&)> handler) {
    const auto id = mImpl->nextMonitor++;
    mImpl->monitorHandlers[id] = Impl::Monitor{mask, std::move(handler), {}};
    std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(shared_from_this());
    return Cancellable([weak, id] {
        if (auto self = weak.lock()) self->mImpl->monitorHandlers.erase(id);
    });
}

Cancellable X11WindowServer::addLocalMonitor(std::uint64_t mask,
                                             std::function<std::optional<Event>(const Event&)> handler) {
    const auto id = mImpl->nextMonitor++;
    mImpl->monitorHandlers[id] = Impl::Monitor{mask, {}, std::move(handler)};
    std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(shared_from_this());
    return Cancellable([weak, id] {
        if (auto self = weak.lock()) self->mImpl->monitorHandlers.erase(id);
    });
}

Point X11WindowServer::mouseLocation() const {
    auto& impl = *mImpl;
    if (!impl.pointerKnown || impl.xiOpcode < 0) {
        ::Window rootReturn = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        if (XQueryPointer(impl.display, impl.root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask)) {
            impl.pointer = impl.globalFromRoot(rootX, rootY);
            // Raw motion events say when the pointer moves again.
            impl.pointerKnown = impl.xiOpcode >= 0;
        }
    }
    return impl.pointer;
}

void X11WindowServer::setCursor(Cursor cursor) {
    auto& impl = *mImpl;
    impl.cursor = cursor;
    unsigned shape = XC_left_ptr;
    switch (cursor) {
    case Cursor::openHand: shape = XC_hand1; break;
    case Cursor::closedHand: shape = XC_fleur; break;
    default: break;
    }
    const ::Cursor x = XCreateFontCursor(impl.display, shape);
    for (const auto& [number, entry] : impl.hosted) XDefineCursor(impl.display, entry.xid, x);
    XFreeCursor(impl.display, x);
    XFlush(impl.display);
}

void X11WindowServer::hideCursor() {
    if (mImpl->cursorHidden++ == 0) {
        XFixesHideCursor(mImpl->display, mImpl->root);
        XFlush(mImpl->display);
    }
}

void X11WindowServer::unhideCursor() {
    if (mImpl->cursorHidden > 0 && --mImpl->cursorHidden == 0) {
        XFixesShowCursor(mImpl->display, mImpl->root);
        XFlush(mImpl->display);
    }
}

// ---- Every application's windows ----------------------------------------------------------------

std::optional<std::vector<WindowInfo>> X11WindowServer::windowList(const WindowListOptions& options) const {
    auto& impl = *mImpl;
    Display* display = impl.display;
    const auto& atoms = impl.atoms;
    // Bottom to top: the window manager's stacking list, else the X server's own order of the
    // top-level windows.
    std::vector<::Window> stack;
    bool managed = false;
    for (const auto value : cardinalProperty(display, impl.root, atoms[kClientListStacking], XA_WINDOW))
        stack.push_back(::Window(value));
    if (!stack.empty()) {
        managed = true;
        // Our unmanaged windows are not in the manager's list: they go on top, in our order
        // (the sort by level below puts them in their places).
        for (auto it = impl.order.rbegin(); it != impl.order.rend(); ++it)
            if (std::find(stack.begin(), stack.end(), ::Window(*it)) == stack.end()) stack.push_back(::Window(*it));
    } else {
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, impl.root, &rootReturn, &parent, &children, &count)) return std::nullopt;
        stack.assign(children, children + count);
        if (children) XFree(children);
    }
    std::vector<WindowInfo> list;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const ::Window xid = *it;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, xid, &attributes)) continue; // gone meanwhile
        if (attributes.c_class == InputOnly) continue;
        if (!managed && attributes.override_redirect && !impl.hosted.count(std::int64_t(xid))) continue;
        WindowInfo info;
        info.number = std::int64_t(xid);
        const auto ours = impl.hosted.find(std::int64_t(xid));
        std::shared_ptr<Window> own = ours != impl.hosted.end() ? ours->second.window.lock() : nullptr;
        const auto& properties = impl.propertiesOf(xid);
        const std::int32_t layer = own ? own->level() : properties.layer;
        info.layer = layer;
        info.isOnScreen = attributes.map_state == IsViewable && !properties.hidden;
        // The frame: the window's place on the root plus what the window manager draws around it.
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, xid, impl.root, 0, 0, &rootX, &rootY, &child);
        const auto& [left, right, top, bottom] = properties.frameExtents;
        info.bounds = impl.topLeftFromRoot(rootX - left, rootY - top, attributes.width + left + right,
                                           attributes.height + top + bottom);
        info.ownerPID = properties.pid;
        if (own) {
            info.ownerName = "tessaly";
            info.name = own->title();
            info.alpha = own->alphaValue();
        } else {
            info.ownerName = properties.ownerName;
            info.name = properties.name;
            info.alpha = properties.alpha;
        }
        if (options.onScreenOnly && !info.isOnScreen) continue;
        if (options.excludeDesktopElements && layer < WindowLevel::kNormal) continue;
        list.push_back(std::move(info));
    }
    // Our windows stand in front of or behind the others by level when no window manager sorts
    // them; sort the whole list stably by level as the stacking does.
    std::stable_sort(list.begin(), list.end(), [](const WindowInfo& a, const WindowInfo& b) {
        return a.layer.value_or(0) > b.layer.value_or(0);
    });
    if (options.relation != WindowListOptions::Relation::all) {
        const auto at = std::find_if(list.begin(), list.end(),
                                     [&](const WindowInfo& info) { return info.number == options.relativeToWindow; });
        if (at == list.end()) return std::vector<WindowInfo>{};
        switch (options.relation) {
        case WindowListOptions::Relation::aboveWindow: list.erase(at, list.end()); break;
        case WindowListOptions::Relation::belowWindow: list.erase(list.begin(), at + 1); break;
        case WindowListOptions::Relation::includingWindow: return std::vector<WindowInfo>{*at};
        default: break;
        }
    }
    return list;
}

std::int64_t X11WindowServer::windowNumberAt(Point global, std::int64_t belowWindowNumber) const {
    const auto list = windowList({.onScreenOnly = true});
    if (!list) return 0;
    const Point topLeft = ScreenCoordinates::topLeftFromBottomLeft(global, mImpl->primaryHeight());
    bool counting = belowWindowNumber == 0;
    for (const auto& info : *list) {
        if (!counting) {
            counting = info.number == belowWindowNumber;
            continue;
        }
        if (!info.bounds || !info.number) continue;
        const Rect& b = *info.bounds;
        if (topLeft.x < b.minX() || topLeft.x >= b.maxX() || topLeft.y < b.minY() || topLeft.y >= b.maxY()) continue;
        if (const auto ours = mImpl->hosted.find(*info.number); ours != mImpl->hosted.end()) {
            const auto window = ours->second.window.lock();
            if (!window || window->ignoresMouseEvents()) continue;
            if (const auto& areas = window->mouseAreas()) {
                const Point local{topLeft.x - b.minX(), topLeft.y - b.minY()};
                const bool inside = std::any_of(areas->begin(), areas->end(), [&](const Rect& area) {
                    return area.minX() <= local.x && local.x < area.maxX() && area.minY() <= local.y &&
                           local.y < area.maxY();
                });
                if (!inside) continue;
            }
        }
        return *info.number;
    }
    return 0;
}

namespace {

// Copies an X image onto `picture` with its top-left at (left, top), blending ARGB windows.
void drawImage(Bitmap& picture, XImage* image, int left, int top, bool argb) {
    for (int y = 0; y < image->height; ++y) {
        const int py = top + y;
        if (py < 0 || py >= picture.height()) continue;
        auto* row = reinterpret_cast<std::uint32_t*>(picture.row(py).data());
        for (int x = 0; x < image->width; ++x) {
            const int px = left + x;
            if (px < 0 || px >= picture.width()) continue;
            const auto pixel = std::uint32_t(XGetPixel(image, x, y));
            if (!argb) {
                row[px] = pixel | 0xFF000000u;
                continue;
            }
            // Premultiplied source over the opaque picture.
            const std::uint32_t alpha = pixel >> 24;
            if (alpha == 0) continue;
            if (alpha == 255) {
                row[px] = pixel;
                continue;
            }
            const std::uint32_t below = row[px];
            std::uint32_t blended = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const std::uint32_t channel = ((pixel >> shift) & 0xFF) + (((below >> shift) & 0xFF) * (255 - alpha) + 127) / 255;
                blended |= std::min(channel, 255u) << shift;
            }
            row[px] = blended;
        }
    }
}

} // namespace

std::optional<Bitmap> X11WindowServer::composite(const CompositeRequest& request) const {
    auto& impl = *mImpl;
    Display* display = impl.display;
    const Impl::MonitorArea* area = nullptr;
    for (const auto& monitor : impl.monitors)
        if (monitor.screen.displayID == request.displayID) area = &monitor;
    if (!area) return std::nullopt;
    Bitmap picture(area->width, area->height);
    picture.fill({0, 0, 0, 255});

    // Under a compositing manager every window keeps its own picture, so the screen can be put
    // together from the windows the request wants, back to front: our overlay's pixels never
    // come back in. Without one only the screen as shown can be read.
    const std::string selection = "_NET_WM_CM_S" + std::to_string(impl.screenNumber);
    const bool composited = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;
    if (!composited) {
        XImage* image = XGetImage(display, impl.root, area->x, area->y, unsigned(area->width),
                                  unsigned(area->height), AllPlanes, ZPixmap);
        if (!image) return std::nullopt;
        drawImage(picture, image, 0, 0, false);
        XDestroyImage(image);
    } else if (const auto list = windowList({.onScreenOnly = true})) {
        std::vector<WindowInfo> drawn;
        bool below = request.belowWindowNumber == 0;
        for (const auto& info : *list) {
            if (!below) {
                below = info.number == request.belowWindowNumber;
                continue;
            }
            if (!info.number || !info.bounds) continue;
            if (info.ownerPID && std::find(request.excludedProcessIDs.begin(), request.excludedProcessIDs.end(),
                                           *info.ownerPID) != request.excludedProcessIDs.end())
                continue;
            if (std::find(request.excludedWindowNumbers.begin(), request.excludedWindowNumbers.end(),
                          *info.number) != request.excludedWindowNumbers.end())
                continue;
            if (!request.includesDesktopPicture && info.layer && *info.layer < WindowLevel::kNormal) continue;
            drawn.push_back(info);
        }
        const int rootWidth = DisplayWidth(display, impl.screenNumber);
        const int rootHeight = DisplayHeight(display, impl.screenNumber);
        for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
            const ::Window xid = ::Window(*it->number);
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, xid, &attributes) || attributes.map_state != IsViewable) continue;
            int rootX = 0, rootY = 0;
            ::Window child = 0;
            XTranslateCoordinates(display, xid, impl.root, 0, 0, &rootX, &rootY, &child);
            // Only the part on the root can be read.
            const int left = std::max(0, -rootX), top = std::max(0, -rootY);
            const int right = std::min(attributes.width, rootWidth - rootX);
            const int bottom = std::min(attributes.height, rootHeight - rootY);
            if (right <= left || bottom <= top) continue;
            XImage* image = XGetImage(display, xid, left, top, unsigned(right - left), unsigned(bottom - top),
                                      AllPlanes, ZPixmap);
            if (!image) continue;
            drawImage(picture, image, rootX + left - area->x, rootY + top - area->y, attributes.depth == 32);
            XDestroyImage(image);
        }
    }
    int width = request.pixelWidth, height = request.pixelHeight;
    if (width <= 0 && height <= 0) return picture;
    if (width <= 0) width = std::max(1, int(std::lround(double(height) * area->width / area->height)));
    if (height <= 0) height = std::max(1, int(std::lround(double(width) * area->height / area->width)));
    Bitmap scaled(width, height);
    Canvas canvas(scaled);
    canvas.drawBitmap(picture, Rect{0, 0, double(width), double(height)});
    return scaled;
}

// ---- Applications -------------------------------------------------------------------------------

std::int32_t X11WindowServer::processIdentifier() const { return std::int32_t(::getpid()); }

namespace {
RunningApplication ownApplication(ActivationPolicy policy) {
    return {.processIdentifier = std::int32_t(::getpid()), .bundleIdentifier = "tessaly",
            .localizedName = "tessaly", .isActive = true, .activationPolicy = policy};
}
} // namespace

std::vector<RunningApplication> X11WindowServer::runningApplications() const {
    std::vector<RunningApplication> applications{ownApplication(mPolicy)};
    std::set<std::int32_t> seen{applications.front().processIdentifier};
    if (const auto list = windowList({})) {
        for (const auto& info : *list) {
            if (!info.ownerPID || !seen.insert(*info.ownerPID).second) continue;
            applications.push_back({.processIdentifier = *info.ownerPID,
                                    .bundleIdentifier = info.ownerName.value_or(""),
                                    .localizedName = info.ownerName.value_or(""),
                                    .activationPolicy = ActivationPolicy::regular});
        }
    }
    return applications;
}

std::optional<RunningApplication> X11WindowServer::frontmostApplication() const {
    const auto active = cardinalProperty(mImpl->display, mImpl->root, mImpl->atoms[kActiveWindow], XA_WINDOW);
    if (!active.empty() && active.front() != 0) {
        const auto pid = cardinalProperty(mImpl->display, ::Window(active.front()), mImpl->atoms[kPid], XA_CARDINAL);
        if (!pid.empty()) return runningApplication(std::int32_t(pid.front()));
    }
    return ownApplication(mPolicy);
}

std::optional<RunningApplication> X11WindowServer::runningApplication(std::int32_t pid) const {
    for (auto& application : runningApplications())
        if (application.processIdentifier == pid) return application;
    return std::nullopt;
}

bool X11WindowServer::hideApplication(std::int32_t) { return false; }
bool X11WindowServer::unhideApplication(std::int32_t) { return false; }
bool X11WindowServer::isActive() const { return true; }
void X11WindowServer::activate() {}

std::optional<std::string> X11WindowServer::desktopImageURL(const Screen& screen) const {
    const auto found = mImpl->desktopPictures.find(screen.localizedName);
    if (found == mImpl->desktopPictures.end()) return std::nullopt;
    return found->second;
}

bool X11WindowServer::setDesktopImageURL(const std::string& path, const Screen& screen) {
    if (::access(path.c_str(), R_OK) != 0) return false;
    bool known = false;
    for (const auto& area : mImpl->monitors) known = known || area.screen.displayID == screen.displayID;
    if (!known) return false;
    mImpl->desktopPictures[screen.localizedName] = path;
    return true;
}

// ---- Status items and menus ---------------------------------------------------------------------

std::shared_ptr<StatusItem> X11WindowServer::makeStatusItem(double length) {
    auto item = StatusItem::make(weak_from_this(), length);
    mStatusItems.push_back(item);
    auto& impl = *mImpl;
    if (!impl.sessionBusTried) {
        impl.sessionBusTried = true;
        impl.sessionBus = DBusConnection::open(*mLoop, DBusConnection::Bus::session);
        if (!impl.sessionBus) log().notice("no session bus: status items are not shown");
    }
    std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(shared_from_this());
    std::weak_ptr<StatusItem> weakItem = item;
    // A click on the icon acts as a click on the item's button there; a menu request as a
    // right click.
    auto click = [weak, weakItem](int x, int y, bool right) {
        auto self = weak.lock();
        auto target = weakItem.lock();
        if (!self || !target) return;
        self->trayClicked(*target, x, y, right);
    };
    StatusNotifierItem::Handlers handlers{
        .onActivate = [click](int x, int y) { click(x, y, false); },
        .onSecondaryActivate = {},
        .onContextMenu = [click](int x, int y) { click(x, y, true); },
    };
    Impl::Tray tray;
    tray.item = item;
    tray.notifier = StatusNotifierItem::make(impl.sessionBus, impl.nextTray++, "tessaly", std::move(handlers));
    impl.trays.push_back(std::move(tray));
    scheduleSync();
    return item;
}

// The icons and states the panel shows follow the items' buttons.
void X11WindowServer::refreshTrays() {
    auto& impl = *mImpl;
    std::erase_if(impl.trays, [](const Impl::Tray& tray) { return tray.item.expired(); });
    for (auto& tray : impl.trays) {
        const auto item = tray.item.lock();
        if (!tray.notifier || !item) continue;
        const auto* button = item->button();
        const Bitmap* image = button && button->image() ? button->image().get() : nullptr;
        if (image != tray.shownImage) {
            tray.shownImage = image;
            Bitmap icon = image ? *image : Bitmap(22, 22);
            if (image && button->imageIsTemplate()) {
                // Template images count by their alpha alone: light on the panel.
                for (int y = 0; y < icon.height(); ++y)
                    for (int x = 0; x < icon.width(); ++x) {
                        const auto a = icon.pixel(x, y).a;
                        const auto level = std::uint8_t(235 * a / 255);
                        icon.setPixel(x, y, {level, level, level, a});
                    }
            }
            tray.notifier->setIcon(icon);
            if (button) tray.notifier->setToolTip(button->toolTip());
        }
        if (item->isVisible() != tray.shownVisible) {
            tray.shownVisible = item->isVisible();
            tray.notifier->setVisible(tray.shownVisible);
        }
    }
}

void X11WindowServer::trayClicked(StatusItem& item, int x, int y, bool right) {
    auto& impl = *mImpl;
    const Point at = impl.globalFromRoot(x, y);
    constexpr double kSide = 24;
    for (auto& tray : impl.trays)
        if (tray.item.lock().get() == &item) tray.frame = Rect{at.x - kSide / 2, at.y - kSide / 2, kSide, kSide};
    auto* button = item.button();
    if (!button) return;
    const auto keep = item.shared_from_this();
    if (item.menu()) {
        popUpMenu(item.menu(), {at.x - kSide / 2, at.y - kSide / 2});
        return;
    }
    const auto type = right ? EventType::rightMouseUp : EventType::leftMouseUp;
    if (!(button->sendActionOn() & EventMask::of(type)) || !button->action()) return;
    Event event;
    event.type = type;
    event.timestamp = mLoop->now();
    event.globalLocation = event.locationInWindow = at;
    event.clickCount = 1;
    mCurrentEvent = event;
    const auto action = button->action();
    action(*button);
    mCurrentEvent.reset();
}

Rect X11WindowServer::statusItemFrame(const StatusItem& item) const {
    for (const auto& tray : mImpl->trays)
        if (tray.item.lock().get() == &item && tray.frame) return *tray.frame;
    if (mImpl->monitors.empty()) return {};
    // Before the first click the panel's place is unknown: the primary screen's top-right corner.
    const auto& primary = mImpl->monitors.front().screen.frame;
    constexpr double kSide = 24;
    double right = primary.maxX();
    for (const auto& other : mStatusItems) {
        if (!other->isVisible()) continue;
        right -= kSide;
        if (other.get() == &item) break;
    }
    return {right, primary.maxY() - kSide, kSide, kSide};
}

void X11WindowServer::statusItemClicked(StatusItem& item) {
    auto* button = item.button();
    if (!button) return;
    if (item.menu()) {
        popUpMenu(item.menu(), statusItemFrame(item).origin());
        return;
    }
    if (button->action()) {
        const auto keep = item.shared_from_this();
        const auto action = button->action();
        action(*button);
    }
}

namespace {

// Whether a global bottom-left point lies on a window's frame, counting the pixel rows from the
// frame's top: the top row of pixels is at the frame's maximum y.
bool onFrame(const Rect& frame, Point global) {
    return global.x >= frame.minX() && global.x < frame.maxX() && global.y > frame.minY() &&
           global.y <= frame.maxY();
}

// The windows of an open menu and of its open submenus, the menu first. The item under the
// pointer is lit; a submenu stands beside the row of its item, on the other side of its menu
// when it would leave the screen there, and moved up when it would reach below the screen.
class MenuChain {
public:
    MenuChain(std::shared_ptr<WindowServer> server, double scale) : mServer(std::move(server)), mScale(scale) {}
    ~MenuChain() { closeFrom(0); }
    MenuChain(const MenuChain&) = delete;
    MenuChain& operator=(const MenuChain&) = delete;

    // Shows the menu with its top-left corner at a global point, kept on the screen there; false
    // when it cannot be drawn.
    bool open(const std::shared_ptr<Menu>& menu, Point topLeft) {
        const auto size = measure(*menu);
        if (!size) return false;
        const Rect screen = screenAt(topLeft);
        Rect frame{topLeft.x, topLeft.y - size->height, size->width, size->height};
        frame.x = std::clamp(frame.x, screen.minX(), std::max(screen.minX(), screen.maxX() - frame.width));
        frame.y = std::clamp(frame.y, screen.minY(), std::max(screen.minY(), screen.maxY() - frame.height));
        return show(menu, frame, true);
    }
    std::shared_ptr<Window> firstWindow() const { return mLevels.empty() ? nullptr : mLevels.front().window; }
    bool contains(Point global) const { return levelAt(global).has_value(); }

    // The pointer is at a global point: the item there is lit, and moving onto an item opens its
    // submenu and closes the submenus of other items.
    void pointerAt(Point global) {
        if (mLevels.empty()) return;
        const auto index = levelAt(global);
        if (!index) {
            // Off every menu: only the innermost one lets go of its lit item.
            light(mLevels.size() - 1, nullptr);
            return;
        }
        auto item = MenuRenderer::itemAt(*mLevels[*index].menu, mLevels[*index].frame.maxY() - global.y);
        if (!item) {
            if (!mLevels[*index].opened) light(*index, nullptr);
            return;
        }
        if (item == mLevels[*index].opened) {
            light(*index, item);
            return;
        }
        closeFrom(*index + 1);
        light(*index, item);
        if (item->hasSubmenu() && item->isEnabled()) openSubmenu(*index, item);
    }

    // The item a click at a global point picks: an enabled item without a submenu; null
    // elsewhere.
    std::shared_ptr<MenuItem> pickableAt(Point global) const {
        const auto index = levelAt(global);
        if (!index) return nullptr;
        auto item = MenuRenderer::itemAt(*mLevels[*index].menu, mLevels[*index].frame.maxY() - global.y);
        if (!item || !item->isEnabled() || item->hasSubmenu()) return nullptr;
        return item;
    }

    // Takes every window away, innermost first, and marks the menus closed.
    void closeFrom(std::size_t index) {
        while (mLevels.size() > index) {
            auto level = std::move(mLevels.back());
            mLevels.pop_back();
            level.window->setEventHandler({});
            level.window->close();
            level.menu->markClosed();
        }
        if (index > 0 && index <= mLevels.size()) mLevels[index - 1].opened.reset();
    }

private:
    struct Level {
        std::shared_ptr<Menu> menu;
        std::shared_ptr<Window> window;
        std::shared_ptr<Layer> layer;
        Rect frame;
        std::shared_ptr<MenuItem> lit;
        std::shared_ptr<MenuItem> opened; // the item whose submenu is the next level
    };

    static std::optional<Size> measure(const Menu& menu) {
        try {
            return MenuRenderer::menuSize(menu);
        } catch (const std::exception& error) {
            log().error(std::string("the menu cannot be drawn: ") + error.what());
            return std::nullopt;
        }
    }
    std::optional<Bitmap> draw(const Menu& menu, const MenuItem* lit) const {
        try {
            return MenuRenderer::renderMenu(menu, mScale, Appearance::aqua, lit);
        } catch (const std::exception& error) {
            log().error(std::string("the menu cannot be drawn: ") + error.what());
            return std::nullopt;
        }
    }

    // The screen that holds a global point; the primary one when none does.
    Rect screenAt(Point global) const {
        const auto screens = mServer->screens();
        for (const auto& screen : screens)
            if (onFrame(screen.frame, global)) return screen.frame;
        return screens.empty() ? Rect{} : screens.front().frame;
    }

    std::optional<std::size_t> levelAt(Point global) const {
        for (std::size_t i = mLevels.size(); i-- > 0;)
            if (onFrame(mLevels[i].frame, global)) return i;
        return std::nullopt;
    }

    bool show(const std::shared_ptr<Menu>& menu, Rect frame, bool key) {
        auto picture = draw(*menu, nullptr);
        if (!picture) return false;
        auto window = std::make_shared<Window>(mServer, frame);
        window->setOpaque(false);
        window->setBackgroundColor(Color::clear());
        window->setLevel(WindowLevel::kPopUpMenu);
        window->setReleasedWhenClosed(true);
        auto layer = Layer::make(mServer->animationContext());
        layer->setAnimatesByDefault(false);
        layer->setFrame({0, 0, frame.width, frame.height});
        layer->setContentsScale(mScale);
        layer->setContents(std::move(*picture));
        window->contentLayer()->addSublayer(layer);
        mLevels.push_back({.menu = menu, .window = window, .layer = layer, .frame = frame, .lit = {}, .opened = {}});
        menu->markOpened();
        if (key)
            window->makeKeyAndOrderFront();
        else
            window->orderFrontRegardless();
        return true;
    }

    void light(std::size_t index, const std::shared_ptr<MenuItem>& item) {
        auto& level = mLevels[index];
        if (level.lit == item) return;
        level.lit = item;
        if (auto picture = draw(*level.menu, item.get())) level.layer->setContents(std::move(*picture));
    }

    void openSubmenu(std::size_t index, const std::shared_ptr<MenuItem>& item) {
        const auto& submenu = item->submenu();
        // A menu shows once: a submenu that holds one of its own menus goes no deeper.
        for (const auto& level : mLevels)
            if (level.menu == submenu) return;
        const Rect parent = mLevels[index].frame;
        const auto top = MenuRenderer::rowTop(*mLevels[index].menu, *item);
        const auto size = measure(*submenu);
        if (!top || !size) return;
        // Its first row level with the item's row, on the screen that holds that row.
        const Rect screen = screenAt({parent.midX(), parent.maxY() - *top - MenuRenderer::kRowHeight / 2});
        Rect frame{parent.maxX(), parent.maxY() - *top + MenuRenderer::kMenuPadding - size->height, size->width,
                   size->height};
        if (frame.maxX() > screen.maxX()) frame.x = parent.minX() - frame.width;
        frame.x = std::clamp(frame.x, screen.minX(), std::max(screen.minX(), screen.maxX() - frame.width));
        if (frame.minY() < screen.minY()) frame.y = screen.minY();
        if (frame.maxY() > screen.maxY()) frame.y = screen.maxY() - frame.height;
        if (show(submenu, frame, false)) mLevels[index].opened = item;
    }

    std::shared_ptr<WindowServer> mServer;
    double mScale;
    std::vector<Level> mLevels;
};

} // namespace

// The menu as windows of ours, its top-left corner at `global` (kept on the screen), holding the
// pointer until an item is picked or the menu is dismissed (a click outside every open menu,
// Escape). Pointing at an item with a submenu opens it beside the item.
void X11WindowServer::popUpMenu(const std::shared_ptr<Menu>& menu, Point global) {
    auto& impl = *mImpl;
    if (!menu || impl.menuWindow || impl.monitors.empty()) return;
    const auto keep = menu;
    MenuChain chain(shared_from_this(), impl.scale);
    if (!chain.open(menu, global)) return;
    auto window = chain.firstWindow();
    std::shared_ptr<MenuItem> picked;
    bool done = false;
    // The pointer is held by the first window: every pointer event comes to it, wherever it is.
    window->setEventHandler([&](const Event& event) {
        if (done) return;
        switch (event.type) {
        case EventType::keyDown:
            if (event.charactersIgnoringModifiers == "\x1b") done = true; // Escape
            break;
        case EventType::mouseMoved:
        case EventType::leftMouseDragged:
        case EventType::rightMouseDragged:
            chain.pointerAt(event.globalLocation);
            break;
        case EventType::leftMouseDown:
        case EventType::rightMouseDown:
            if (!chain.contains(event.globalLocation)) done = true;
            else chain.pointerAt(event.globalLocation);
            break;
        case EventType::leftMouseUp:
        case EventType::rightMouseUp:
            if (!chain.contains(event.globalLocation)) {
                done = true;
            } else if (auto item = chain.pickableAt(event.globalLocation)) {
                picked = std::move(item);
                done = true;
            }
            break;
        default: break;
        }
    });
    impl.menuWindow = window;
    processPendingEvents();
    const ::Window xid = ::Window(window->windowNumber());
    bool grabbed = false;
    for (int attempt = 0; attempt < 20 && !grabbed; ++attempt) {
        grabbed = XGrabPointer(impl.display, xid, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                               GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
        if (!grabbed) mLoop->runFor(0.01);
    }
    // Without the pointer a click elsewhere would never close the menu: it is not shown then.
    if (!grabbed) {
        log().notice("the pointer is held by another program: the menu closes at once");
        done = true;
    }
    XGrabKeyboard(impl.display, xid, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XFlush(impl.display);
    std::weak_ptr<Window> weakWindow = window;
    while (!done && window->isVisible() && !weakWindow.expired()) mLoop->runUntil([&] { return done; }, 1.0);
    XUngrabPointer(impl.display, CurrentTime);
    XUngrabKeyboard(impl.display, CurrentTime);
    chain.closeFrom(0);
    impl.menuWindow.reset();
    window.reset();
    scheduleSync();
    if (picked) picked->perform();
}

} // namespace tessaly::platform
