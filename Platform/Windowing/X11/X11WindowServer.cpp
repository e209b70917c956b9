#include "Platform/Windowing/X11/X11WindowServerImpl.hpp"

#include "Platform/Windowing/WaylandProbe.hpp"
#include "Platform/Windowing/X11/XSettings.hpp"

namespace tessaly::platform {

namespace x11 {

const Log& log() {
    static const Log instance("quaystone.tessaly", "x11");
    return instance;
}

std::mutex& queueWatchMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<Display*, std::weak_ptr<X11WindowServer>>& queueWatchers() {
    static std::map<Display*, std::weak_ptr<X11WindowServer>> servers;
    return servers;
}

int ignoreErrors(Display* display, XErrorEvent* error) {
    ++gErrors;
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    log().debug(std::string("X error: ") + text + " (request " + std::to_string(error->request_code) + ")");
    return 0;
}

std::vector<unsigned long> cardinalProperty(Display* display, ::Window window, Atom property, Atom type) {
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

} // namespace x11

namespace {

double readScale(Display* display) {
    // The desktop's font resolution stands for its scale, as toolkits read it. Read from the
    // root each time: Xlib's own copy is the one from when the display was opened.
    const auto resources = x11::textProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING);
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

RunningApplication ownApplication(ActivationPolicy policy) {
    return {.processIdentifier = std::int32_t(::getpid()), .bundleIdentifier = "tessaly",
            .localizedName = "tessaly", .isActive = true, .activationPolicy = policy};
}

} // namespace

// ---- Making and ending ----------------------------------------------------------------------

std::shared_ptr<X11WindowServer> X11WindowServer::connect(MainLoop& loop, NotificationCenter& center,
                                                          const std::string& displayName) {
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!impl->display) return nullptr;
    XSetErrorHandler(x11::ignoreErrors);
    x11::watchConnection(impl->display, [raw = impl.get()] { raw->lost = true; });
    Display* display = impl->display;
    impl->displayName = DisplayString(display);
    impl->screenNumber = DefaultScreen(display);
    impl->root = RootWindow(display, impl->screenNumber);

    int errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(display, &impl->randrEventBase, &errorBase)) {
        x11::log().error("the X server has no RandR");
        return nullptr;
    }
    int& fixesEvent = impl->fixesEventBase;
    if (!XFixesQueryExtension(display, &fixesEvent, &errorBase)) {
        x11::log().error("the X server has no XFixes");
        return nullptr;
    }
    major = 5, minor = 0;
    XFixesQueryVersion(display, &major, &minor);
    int xiEvent = 0;
    if (XQueryExtension(display, "XInputExtension", &impl->xiOpcode, &xiEvent, &errorBase)) {
        // 2.1 for the smooth-scroll axes of devices (2.0 servers still serve the rest).
        major = 2, minor = 1;
        if (XIQueryVersion(display, &major, &minor) != Success) impl->xiOpcode = -1;
    } else {
        impl->xiOpcode = -1;
    }
    impl->sharedMemory = XShmQueryExtension(display) && !std::getenv("TESSALY_X11_NO_SHM");

    XVisualInfo info{};
    if (!XMatchVisualInfo(display, impl->screenNumber, 32, TrueColor, &info)) {
        x11::log().error("the X server offers no 32-bit visual");
        return nullptr;
    }
    impl->visual = info.visual;
    impl->colormap = XCreateColormap(display, impl->root, impl->visual, AllocNone);
    XInternAtoms(display, const_cast<char**>(x11::kAtomNames), x11::kAtomCount, False, impl->atoms);
    impl->scale = readScale(display);
    impl->xsettingsSelection = XInternAtom(display, ("_XSETTINGS_S" + std::to_string(impl->screenNumber)).c_str(), False);
    impl->xsettingsProperty = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    impl->chooseInputMethodLocale();
    impl->compositorSelection =
        XInternAtom(display, ("_NET_WM_CM_S" + std::to_string(impl->screenNumber)).c_str(), False);
    // Through XWayland the X server knows only its own windows: a full-screen window covers
    // the native ones, or takes their clicks.
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    const char* sessionType = std::getenv("XDG_SESSION_TYPE");
    impl->waylandSession = isSet("WAYLAND_DISPLAY") || (sessionType && std::string(sessionType) == "wayland");
    // The launcher's startup id is ours alone: programs we start must not complete it.
    if (const char* startup = std::getenv("DESKTOP_STARTUP_ID"); startup && *startup) {
        impl->startupId = startup;
        ::unsetenv("DESKTOP_STARTUP_ID");
    }

    impl->clipboard = X11Clipboard::make(impl->displayName);
    if (impl->clipboard) impl->previousClipboard = Clipboard::install(impl->clipboard);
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
        // Devices coming and going, heard of through any device.
        unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(hierarchy, XI_HierarchyChanged);
        XIEventMask masks[] = {{XIAllMasterDevices, int(sizeof bits), bits}, {XIAllDevices, int(sizeof hierarchy), hierarchy}};
        XISelectEvents(display, impl.root, masks, 2);
    }
    refreshScreens(false);
    // A compositing manager coming or going is a change of the selection's owner.
    XFixesSelectSelectionInput(display, impl.root, impl.compositorSelection,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    refreshCompositing(false);
    // A settings manager starting, stopping or handing over: the double-click settings are its.
    XFixesSelectSelectionInput(display, impl.root, impl.xsettingsSelection,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    impl.readDoubleClickSettings(*mLoop);
    readRootPicturesAhead();
    if (impl.waylandSession) {
        // The compositor's own answer tells a desktop without layer-shell (GNOME, weston), where
        // nothing better can run, from one that has it but is reached through XWayland here.
        const auto probe = WaylandProbe::read();
        if (probe && probe->offersLayerShell())
            x11::log().notice("a Wayland session reached through XWayland: weather over windows and live "
                              "wallpapers need this desktop's layer-shell, which tessaly does not use here");
        else
            x11::log().notice("a Wayland session without layer-shell: weather over windows and live wallpapers "
                              "need a desktop with layer-shell (KDE Plasma, wlroots compositors such as sway) "
                              "or an X11 session; the settings, the tour, the tray and sound work here");
    }
    XFlush(display);

    // A broken connection ends the application as a quit does, from the main loop.
    x11::watchConnection(display, [&impl, weak = std::weak_ptr<X11WindowServer>(
                                              std::static_pointer_cast<X11WindowServer>(shared_from_this())),
                                   loop = mLoop->handle()] {
        if (impl.lost.exchange(true)) return;
        loop.async([weak] {
            if (auto self = weak.lock())
                self->mApplicationCenter->post(std::string(WorkspaceNotifications::kWindowServerDidDisconnect), self.get());
        });
    });

    // Any request that waits for a reply (a window list, the pointer's place) reads whatever
    // events have come meanwhile into Xlib's queue, where the watcher below, waiting on the
    // socket, never sees them: a click made then would wait for the next event to be handled.
    // After every request on the connection, events so queued get a read of their own.
    {
        std::lock_guard lock(x11::queueWatchMutex());
        x11::queueWatchers()[display] = std::static_pointer_cast<X11WindowServer>(shared_from_this());
    }
    XSetAfterFunction(display, [](Display* connection) -> int {
        x11::afterRequest(connection);
        if (x11::isLost(connection) || QLength(connection) == 0) return 0;
        std::shared_ptr<X11WindowServer> server;
        {
            std::lock_guard lock(x11::queueWatchMutex());
            const auto found = x11::queueWatchers().find(connection);
            if (found != x11::queueWatchers().end()) server = found->second.lock();
        }
        if (server && !server->mImpl->queuedPumpPosted) {
            server->mImpl->queuedPumpPosted = true;
            server->schedulePump();
        }
        return 0;
    });

    if (pipe2(impl.wake, O_CLOEXEC | O_NONBLOCK) != 0) impl.wake[0] = impl.wake[1] = -1;
    std::weak_ptr<X11WindowServer> weak =
        std::static_pointer_cast<X11WindowServer>(shared_from_this());
    const int connection = ConnectionNumber(display);
    impl.watcher = std::thread([&impl, weak, connection, loop = mLoop->handle()] {
        for (;;) {
            pollfd fds[2] = {{connection, POLLIN, 0}, {impl.wake[0], POLLIN, 0}};
            if (::poll(fds, impl.wake[0] >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return;
            std::unique_lock lock(impl.mutex);
            if (impl.stopping) return;
            const bool hungUp = fds[0].revents & (POLLHUP | POLLERR);
            if (!hungUp && !(fds[0].revents & POLLIN)) continue;
            impl.pumpPosted = true;
            // The main loop's read finds out that the connection is gone, and says so.
            if (hungUp) {
                loop.async([weak] {
                    if (auto self = weak.lock()) self->pump();
                });
                return;
            }
            loop.async([weak] {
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
    x11::watchConnection(own);
    if (WindowSurface::useX11Display(own)) {
        mImpl->gpuDisplay = own;
    } else {
        x11::forgetConnection(own);
        XCloseDisplay(own);
    }
}

X11WindowServer::PresentStatistics X11WindowServer::presentStatistics() const {
    auto statistics = mImpl->statistics;
    statistics.sharedMemory = mImpl->sharedMemory;
    return statistics;
}

// ---- What the desktop offers, and what it knows us by ----------------------------------------

bool X11WindowServer::isWaylandSession() const { return mImpl->waylandSession; }
bool X11WindowServer::blendsTransparentWindows() const { return mImpl->compositing; }
bool X11WindowServer::blursBehindWindows() const { return mImpl->compositing && mImpl->blurBehind; }

void X11WindowServer::Impl::readDoubleClickSettings(MainLoop& loop) {
    // The manager's property is watched before it is read: a change made in between still comes
    // as an event and is read again.
    if (const ::Window owner = XGetSelectionOwner(display, xsettingsSelection); owner != xsettingsOwner) {
        xsettingsOwner = owner;
        if (owner != None) XSelectInput(display, owner, PropertyChangeMask);
    }
    const auto time = XSettings::integer(display, "Net/DoubleClickTime");
    // GNOME's setting is asked of its tool only where the settings manager gives no time; its
    // answer reads the settings again.
    if (!time && !gnomeDoubleClickAsked) {
        gnomeDoubleClickAsked = true;
        DoubleClickSettings::askGnomeTime(loop, [impl = this, alive = std::weak_ptr<bool>(lifetime),
                                                 loop = &loop](std::optional<int> answer) {
            if (alive.expired()) return;
            impl->gnomeDoubleClickTime = answer;
            impl->readDoubleClickSettings(*loop);
        });
    }
    clicks.setSettings(DoubleClickSettings::from(time, XSettings::integer(display, "Net/DoubleClickDistance"),
                                                 time ? std::nullopt : gnomeDoubleClickTime.value_or(std::nullopt),
                                                 scale));
}

void X11WindowServer::refreshCompositing(bool notify) {
    auto& impl = *mImpl;
    const bool compositing = XGetSelectionOwner(impl.display, impl.compositorSelection) != None;
    // KWin's blur effect announces the hint it honours as a property of the root.
    bool blur = false;
    if (compositing) {
        int count = 0;
        if (Atom* properties = XListProperties(impl.display, impl.root, &count)) {
            blur = std::find(properties, properties + count, impl.atoms[x11::kBlurBehind]) != properties + count;
            XFree(properties);
        }
    }
    const bool changed = compositing != impl.compositing || blur != impl.blurBehind;
    const bool compositorChanged = compositing != impl.compositing;
    impl.compositing = compositing;
    impl.blurBehind = blur;
    if (notify && !changed) return;
    if (!compositing && (compositorChanged || !notify))
        x11::log().notice("no compositing manager runs: the weather falls behind windows without one (such as "
                          "xcompmgr or picom)");
    else if (compositorChanged && notify)
        x11::log().info("a compositing manager runs");
    if (!notify) return;
    for (auto& [number, entry] : impl.hosted) entry.dirty = true;
    mApplicationCenter->post(std::string(WorkspaceNotifications::kDesktopAbilitiesDidChange));
    scheduleSync();
}

void X11WindowServer::setApplicationClass(std::string instance, std::string className) {
    mImpl->classInstance = std::move(instance);
    mImpl->className = std::move(className);
    for (const auto& [number, entry] : mImpl->hosted) mImpl->applyIdentity(entry.xid);
    XFlush(mImpl->display);
}

void X11WindowServer::setApplicationIcon(std::vector<Bitmap> pictures) {
    // _NET_WM_ICON: width, height and the rows of straight ARGB, for each picture in turn (as
    // longs, which is how Xlib takes 32-bit property data).
    std::vector<unsigned long> data;
    for (const auto& picture : pictures) {
        if (picture.isEmpty()) continue;
        data.push_back(unsigned(picture.width()));
        data.push_back(unsigned(picture.height()));
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                auto p = picture.pixel(x, y);
                if (picture.alphaMode() == AlphaMode::premultiplied) p = unpremultiplied(p);
                data.push_back((static_cast<unsigned long>(p.a) << 24) | (static_cast<unsigned long>(p.r) << 16) |
                               (static_cast<unsigned long>(p.g) << 8) | p.b);
            }
    }
    mImpl->icon = std::move(data);
    for (const auto& [number, entry] : mImpl->hosted) mImpl->applyIdentity(entry.xid);
    XFlush(mImpl->display);
}

void X11WindowServer::Impl::applyIdentity(::Window xid) {
    XClassHint classHint{const_cast<char*>(classInstance.c_str()), const_cast<char*>(className.c_str())};
    XSetClassHint(display, xid, &classHint);
    if (!icon.empty()) x11::changeLongProperty(display, xid, atoms[x11::kIcon], XA_CARDINAL, icon);
    if (!startupId.empty())
        XChangeProperty(display, xid, atoms[x11::kStartupId], atoms[x11::kUtf8], 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(startupId.data()), int(startupId.size()));
}

void X11WindowServer::completeStartup() {
    auto& impl = *mImpl;
    if (impl.startupCompleted || impl.startupId.empty()) return;
    impl.startupCompleted = true;
    // The startup-notification "remove" message: the text, with its closing nul, in pieces of
    // 20 bytes sent to the root, the first as _NET_STARTUP_INFO_BEGIN; from a window of ours.
    std::string quoted;
    for (const char c : impl.startupId) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    std::string text = "remove: ID=\"" + quoted + "\"";
    text.push_back('\0');
    const ::Window sender = XCreateWindow(impl.display, impl.root, -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                          CopyFromParent, 0, nullptr);
    for (std::size_t at = 0; at < text.size(); at += 20) {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = sender;
        message.xclient.message_type = impl.atoms[at == 0 ? x11::kStartupInfoBegin : x11::kStartupInfo];
        message.xclient.format = 8;
        std::memcpy(message.xclient.data.b, text.data() + at, std::min<std::size_t>(20, text.size() - at));
        XSendEvent(impl.display, impl.root, False, PropertyChangeMask, &message);
    }
    XDestroyWindow(impl.display, sender);
    XFlush(impl.display);
}

// ---- Closing the connection ----------------------------------------------------------------

X11WindowServer::Impl::~Impl() {
    forgetRootPictures();
    if (clipboard && &Clipboard::general() == clipboard.get()) Clipboard::install(previousClipboard);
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
    embeddedIcons.clear();
    for (auto& [xid, context] : inputContexts) XDestroyIC(context);
    inputContexts.clear();
    if (inputMethod) XCloseIM(inputMethod);
    // Taken back while no GPU context has been made on it; one made on it keeps it.
    if (gpuDisplay && WindowSurface::useX11Display(nullptr)) {
        x11::forgetConnection(gpuDisplay);
        XCloseDisplay(gpuDisplay);
    }
    if (colormap) XFreeColormap(display, colormap);
    if (display) {
        {
            std::lock_guard lock(x11::queueWatchMutex());
            x11::queueWatchers().erase(display);
        }
        XSetAfterFunction(display, nullptr);
        x11::forgetConnection(display);
        XCloseDisplay(display);
    }
    for (int fd : wake)
        if (fd >= 0) ::close(fd);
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
        area.screen.isBuiltIn = isBuiltInConnector(name);
        // The monitor's EDID names it and keys it, whatever connector it is plugged into.
        if (monitor.noutput > 0)
            if (const auto identity = outputIdentity(display, monitor.outputs[0])) {
                area.screen.uuid = identity->uuid;
                if (identity->name) area.screen.localizedName = *identity->name;
            }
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
    const auto workArea = X11Desktop::workArea(display, impl.root);
    for (auto& area : areas) {
        const Rect topLeft{(area.x - primary.x) / scale, (area.y - primary.y) / scale,
                           area.width / scale, area.height / scale};
        area.screen.frame = ScreenCoordinates::bottomLeftFromTopLeft(topLeft, primaryHeight);
        // The visible frame leaves out the desktop's panels.
        const auto visible = X11Desktop::visibleBox({area.x, area.y, area.width, area.height}, workArea);
        area.screen.visibleFrame = ScreenCoordinates::bottomLeftFromTopLeft(
            {(visible.x - primary.x) / scale, (visible.y - primary.y) / scale, visible.width / scale,
             visible.height / scale},
            primaryHeight);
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
    if (auto key = mCore.keyWindow())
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

// ---- Syncing: our windows' state and contents out to their X windows ----------------------

void X11WindowServer::scheduleSync() {
    if (mImpl->syncScheduled) return;
    mImpl->syncScheduled = true;
    std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(shared_from_this());
    mLoop->async([weak] {
        if (auto self = weak.lock()) self->sync();
    });
}

void X11WindowServer::sync() {
    auto& impl = *mImpl;
    impl.syncScheduled = false;
    // Nothing goes out on a broken connection: the application is on its way out.
    if (impl.lost) {
        impl.updatePolling(*this, false);
        return;
    }
    impl.trays.refresh();
    impl.refreshEmbeddedIcons();
    Display* display = impl.display;
    bool anyPolling = false;
    bool restack = impl.needsRestack;
    impl.needsRestack = false;
    for (auto it = impl.hosted.begin(); it != impl.hosted.end();) {
        auto& entry = it->second;
        const auto window = entry.window.lock();
        if (!window) {
            // The window is gone: so is its X window, and the keyboard it took goes back.
            impl.giveFocusBack(entry, mCore);
            impl.destroy(entry);
            std::erase(impl.order, it->first);
            it = impl.hosted.erase(it);
            continue;
        }
        ++it;
        if (impl.applyWindowState(entry, *window)) restack = true;
        if (impl.watchContents(*this, entry, *window)) anyPolling = true;
    }
    if (restack) impl.restackBands();
    const bool sent = impl.presentChanges();
    if (std::exchange(impl.desktopPictureChanged, false) && !impl.desktopPictureTimer) {
        // Said at most twice a second: whatever draws over a picture that changes at every frame
        // (the sky's twinkling stars) would otherwise take it up at that rate too.
        std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(shared_from_this());
        impl.desktopPictureTimer = mLoop->scheduleTimer(0.5, false, [weak](Timer&) {
            const auto self = weak.lock();
            if (!self) return;
            self->mImpl->desktopPictureTimer.reset();
            if (!self->mImpl->compositing && !self->mImpl->lost)
                self->mApplicationCenter->post(std::string(WorkspaceNotifications::kDesktopBackgroundDidChange));
        });
    }
    // Shared-memory images are read by the X server later: wait for it before they are written
    // again.
    if (sent) XSync(display, False);
    else XFlush(display);
    impl.updatePolling(*this, anyPolling);
    if (XEventsQueued(display, QueuedAlready) > 0) schedulePump();
}

// ---- Applications -------------------------------------------------------------------------------

std::int32_t X11WindowServer::processIdentifier() const { return std::int32_t(::getpid()); }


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
    const auto active = x11::cardinalProperty(mImpl->display, mImpl->root, mImpl->atoms[x11::kActiveWindow], XA_WINDOW);
    if (!active.empty() && active.front() != 0) {
        const auto pid = x11::cardinalProperty(mImpl->display, ::Window(active.front()), mImpl->atoms[x11::kPid], XA_CARDINAL);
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
    const auto found = mImpl->desktopPictures.find(screen.uuid.empty() ? screen.localizedName : screen.uuid);
    if (found != mImpl->desktopPictures.end()) return found->second;
    // Else the picture the desktop keeps for it: in its settings where a desktop keeps one there,
    // else the root pixmap a picture setter left, kept as a file.
    if (mImpl->desktopPictureSource)
        if (auto file = mImpl->desktopPictureSource(screen)) return file;
    for (const auto& monitor : mImpl->monitors)
        if (monitor.screen.displayID == screen.displayID) {
            const auto* root = mImpl->rootPicture(monitor, mLoop->handle(), announceDesktopPicture());
            if (root && !root->path.empty()) return root->path;
        }
    return std::nullopt;
}

void X11WindowServer::readRootPicturesAhead(RootReading reading) const {
    for (const auto& monitor : mImpl->monitors)
        mImpl->rootPicture(monitor, mLoop->handle(), announceDesktopPicture(), reading);
}

std::function<void()> X11WindowServer::announceDesktopPicture() const {
    // The root's picture, read on a thread, has come: those that show the desktop's picture (or
    // asked for it while it was read, and got none) read it again.
    return [weak = std::weak_ptr<const WindowServer>(shared_from_this())] {
        if (const auto self = weak.lock())
            self->notificationCenter().post(std::string(WorkspaceNotifications::kDesktopPicturesDidChange));
    };
}

void X11WindowServer::setDesktopPictureSource(DesktopPictureSource source) {
    mImpl->desktopPictureSource = std::move(source);
}

std::optional<Bitmap> X11WindowServer::desktopBackground(const Screen& screen) const {
    auto& impl = *mImpl;
    const Impl::MonitorArea* area = nullptr;
    for (const auto& monitor : impl.monitors)
        if (monitor.screen.displayID == screen.displayID) area = &monitor;
    if (!area || area->width <= 0 || area->height <= 0) return std::nullopt;
    if (auto own = impl.ownDesktopPicture(*area)) return own;
    if (const auto* root = impl.rootPicture(*area, mLoop->handle(), announceDesktopPicture())) return *root->picture;
    Bitmap picture(area->width, area->height);
    picture.fill({0, 0, 0, 255});
    return picture;
}

std::optional<Bitmap> X11WindowServer::Impl::ownDesktopPicture(const MonitorArea& area) const {
    // Under a compositing manager every window keeps its own picture: the desktop's is the root's.
    if (compositing) return std::nullopt;
    const Hosted* front = nullptr;
    std::shared_ptr<Window> window;
    for (const auto number : order) {
        const auto found = hosted.find(number);
        if (found == hosted.end()) continue;
        const Hosted& entry = found->second;
        if (!entry.mapped || !entry.viewable || entry.withheld || !entry.level || *entry.level > WindowLevel::kDesktop ||
            (front && *entry.level <= *front->level))
            continue;
        if (entry.x > area.x || entry.y > area.y || entry.x + entry.width < area.x + area.width ||
            entry.y + entry.height < area.y + area.height)
            continue;
        auto shown = entry.window.lock();
        if (!shown || !shown->isVisible()) continue;
        front = &entry;
        window = std::move(shown);
    }
    if (!front) return std::nullopt;
    // The pixels last sent; a window whose frames went to the X server another way (a scene's
    // frames through a pixmap or the GPU) is drawn again here from its layers.
    std::optional<Bitmap> drawn;
    const Bitmap* whole = &front->shown;
    if (whole->width() != front->width || whole->height() != front->height) {
        drawn.emplace(front->width, front->height);
        Canvas canvas(*drawn);
        Compositor::drawWindowAtScale(canvas, *window, scale);
        whole = &*drawn;
    }
    // As the screen shows it: without a compositing manager a window's colour channels show as
    // they are, whatever its alpha.
    Bitmap picture(area.width, area.height);
    const int left = area.x - front->x, top = area.y - front->y;
    for (int y = 0; y < area.height; ++y) {
        const auto* from = reinterpret_cast<const std::uint32_t*>(whole->row(top + y).data()) + left;
        auto* to = reinterpret_cast<std::uint32_t*>(picture.row(y).data());
        for (int x = 0; x < area.width; ++x) to[x] = from[x] | 0xFF000000u;
    }
    return picture;
}

bool X11WindowServer::setDesktopImageURL(const std::string& path, const Screen& screen) {
    if (::access(path.c_str(), R_OK) != 0) return false;
    bool known = false;
    for (const auto& area : mImpl->monitors) known = known || area.screen.displayID == screen.displayID;
    if (!known) return false;
    mImpl->desktopPictures[screen.uuid.empty() ? screen.localizedName : screen.uuid] = path;
    return true;
}

} // namespace tessaly::platform
