#pragma once

// The inside of the X11 window server, shared by the files that implement it: the connection and
// screens (X11WindowServer.cpp), presenting (X11Presenting.cpp), stacking and the window-manager
// hints (X11Stacking.cpp), the event pump (X11EventPump.cpp), the window list (X11WindowList.cpp),
// and status items and menus (X11StatusItems.cpp). Only those files include it.

#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "Platform/Windowing/X11/OutputIdentity.hpp"
#include "Platform/Windowing/X11/X11WindowManagerRequests.hpp"

#include "Platform/Foundation/DBusConnection.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Gpu/WindowSurface.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/BlurCache.hpp"
#include "Platform/Windowing/AnimationContext.hpp"
#include "Platform/Windowing/ClickCounter.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/PixelLayer.hpp"
#include "Platform/Windowing/MenuItem.hpp"
#include "Platform/Windowing/MenuRenderer.hpp"
#include "Platform/Windowing/ScreenCoordinates.hpp"
#include "Platform/Windowing/StatusItem.hpp"
#include "Platform/Windowing/StatusNotifierTrays.hpp"
#include "Platform/Windowing/TrackingArea.hpp"
#include "Platform/Windowing/Virtual/Compositor.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "Platform/Windowing/X11/StatusNotifierItem.hpp"
#include "Platform/Windowing/X11/X11Clipboard.hpp"
#include "Platform/Windowing/X11/X11Connection.hpp"
#include "Platform/Windowing/X11/X11Desktop.hpp"
#include "Platform/Windowing/X11/X11Keys.hpp"
#include "Platform/Windowing/X11/ScrollValuators.hpp"
#include "Platform/Windowing/X11/XEmbedTrayIcon.hpp"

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
#include <functional>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

namespace tessaly::platform::x11 {

const Log& log();

// The server of each main connection, for the function Xlib runs after every request on it.
std::mutex& queueWatchMutex();
std::map<Display*, std::weak_ptr<X11WindowServer>>& queueWatchers();

// Xlib's default error handler ends the process; a window of another application that vanished
// between two requests is normal on a desktop, so errors are counted and logged instead.
inline std::atomic<unsigned> gErrors{0};
int ignoreErrors(Display* display, XErrorEvent* error);

inline constexpr const char* kAtomNames[] = {
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY",
    "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_HIDDEN",
    "_NET_WM_DESKTOP", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING", "_NET_CLIENT_LIST_STACKING",
    "_NET_FRAME_EXTENTS", "_MOTIF_WM_HINTS", "_NET_WM_WINDOW_OPACITY", "WM_STATE",
    "_NET_ACTIVE_WINDOW", "_NET_WM_BYPASS_COMPOSITOR", "WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PING",
    "_NET_WM_ICON", "_NET_STARTUP_ID", "_NET_STARTUP_INFO_BEGIN", "_NET_STARTUP_INFO",
    "_KDE_NET_WM_BLUR_BEHIND_REGION", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_WM_STATE_FULLSCREEN",
};
enum AtomIndex {
    kType, kTypeDesktop, kTypeUtility, kTypeNormal, kTypePopupMenu, kTypeDock,
    kState, kStateAbove, kStateBelow, kStateSticky, kStateSkipTaskbar, kStateSkipPager, kStateHidden,
    kDesktopAtom, kPid, kName, kUtf8, kClientListStacking, kFrameExtents, kMotifHints, kOpacity,
    kWmState, kActiveWindow, kBypassCompositor, kProtocols, kDeleteWindow, kPing, kIcon, kStartupId,
    kStartupInfoBegin, kStartupInfo, kBlurBehind, kStateMaximizedVert, kStateMaximizedHorz, kStateFullScreen,
    kAtomCount,
};

std::vector<unsigned long> cardinalProperty(Display* display, ::Window window, Atom property,
                                            Atom type = AnyPropertyType);
std::optional<std::string> textProperty(Display* display, ::Window window, Atom property, Atom type);
std::optional<std::string> processName(std::int32_t pid);

} // namespace tessaly::platform::x11

namespace tessaly::platform {

struct SceneTarget; // X11ScenePresenting.cpp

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
        // Minimised: mapped as far as we are concerned, but kept unmapped by the window manager
        // (ICCCM iconic state). `awaitedIconic` is the state we last asked the window manager
        // for, from the request numbered `awaitedSerial` on, until it answers: what it said
        // before is stale then.
        bool iconic = false;
        std::optional<bool> awaitedIconic;
        unsigned long awaitedSerial = 0;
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
        std::optional<std::pair<int, int>> fixedSize; // min = max, for a window that is not resizable
        std::optional<std::string> title;             // as last given to the window manager
        // The window that had the keyboard when this one, out of the window manager's hands (a
        // panel, popover or menu), took it: it gets it back when this one goes (PointerRoot
        // where the keyboard followed the pointer).
        std::optional<::Window> focusReturn;
        // Held unmapped: a window over the whole desktop or in its background band in a Wayland
        // session (see X11WindowServer::allowsDesktopWindows).
        bool withheld = false;
        int x = 0, y = 0, width = 0, height = 0;
        bool dirty = true;
        // A GPU or CPU frame presented since the last send, and the pixels that frame and those
        // before it changed (no value: any pixel may have).
        bool framePending = false;
        std::optional<std::vector<PixelRect>> frameDamage;
        // Where GPU frames go through EGL, the window's surface (made on the first such frame).
        std::unique_ptr<WindowSurface> surface;
        bool surfaceTried = false;
        std::uint64_t fingerprint = 0;
        // From the last look at the tree: the fingerprint's structure, whether it animates, and
        // whether it holds layers whose frames come and go on their own (GPU or CPU frames).
        std::uint64_t structure = 0;
        bool animating = false;
        bool liveFrames = false;
        // What `shown` was drawn from: while the structure, scale and background are the same and
        // only the content layer's picture changed in known places since `shownContentsVersion`,
        // the window is drawn again only there.
        std::uint64_t shownStructure = 0;
        std::uint64_t shownContentsVersion = 0;
        double shownScale = 0;
        Color shownBackground;
        bool needsPolling = false;
        std::vector<std::weak_ptr<DrawableLayer>> hooked;
        std::vector<std::weak_ptr<PixelLayer>> hookedPixels;
        // Where a window that shows one opaque scene frame over all of it puts that frame
        // (X11ScenePresenting.cpp); made on the first such frame.
        std::shared_ptr<SceneTarget> sceneTarget;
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
    // The shadows and glass of the windows' layers drawn here, kept between their frames.
    BlurCache blurs;
    Colormap colormap = 0;
    Atom atoms[x11::kAtomCount]{};
    int randrEventBase = 0;
    int xiOpcode = -1;
    bool sharedMemory = false;
    double scale = 1;
    std::vector<MonitorArea> monitors;

    std::map<std::int64_t, Hosted> hosted; // by window number (the X window's id)
    std::vector<std::int64_t> order;       // our ordered-in windows, front to back
    std::map<std::string, std::string> desktopPictures;
    mutable bool pointerKnown = false;
    mutable Point pointer;
    // The presses of the pointer's buttons, numbered into clicks with the desktop's settings.
    ClickCounter clicks;
    // The desktop's settings manager (the owner of _XSETTINGS_S<screen>), whose settings
    // property is watched: the double-click time and distance follow it while we run.
    Atom xsettingsSelection = None;
    Atom xsettingsProperty = None;
    ::Window xsettingsOwner = None;
    // The smooth-scroll axes of the pointer devices, read from their raw motions; the server
    // time of the last one that scrolled, whose emulated wheel presses are passed over.
    ScrollValuators scrollValuators;
    Time smoothScrollTime = 0;
    // GNOME's double-click time, asked once (of its tool, answered through the loop), the first
    // time no settings manager gives one; the defaults hold until it answers.
    std::optional<std::optional<int>> gnomeDoubleClickTime;
    bool gnomeDoubleClickAsked = false;
    // Gone with the Impl: an answer that comes later finds nothing to set.
    std::shared_ptr<bool> lifetime = std::make_shared<bool>(true);
    // Reads the double-click time and distance afresh from the settings manager (else GNOME's
    // time, else the defaults), and watches the property of the manager that owns the selection now.
    void readDoubleClickSettings(MainLoop& loop);
    int cursorHidden = 0;
    Cursor cursor = Cursor::arrow;
    PresentStatistics statistics;
    std::optional<bool> throughSurfaces; // whether GPU frames go through EGL window surfaces


    bool presentsThroughSurfaces();

    // What the desktop offers: a compositing manager (the owner of _NET_WM_CM_Sn), and whether
    // it blurs behind windows that ask; a Wayland session behind XWayland.
    Atom compositorSelection = None;
    int fixesEventBase = 0;
    bool compositing = false;
    bool blurBehind = false;
    bool waylandSession = false;
    // WM_CLASS and _NET_WM_ICON (width, height, ARGB pixels per picture) of every window.
    std::string classInstance = "tessaly", className = "tessaly";
    std::vector<unsigned long> icon;
    // The launcher's startup id (DESKTOP_STARTUP_ID), until our first window shows.
    std::string startupId;
    bool startupCompleted = false;
    // Sets the identity properties (class, icon, startup id) on a window.
    void applyIdentity(::Window xid);

    // Status items shown as StatusNotifierItems on the session bus, and as icons in an XEmbed
    // system tray while no StatusNotifierWatcher takes them (X11StatusItems.cpp).
    StatusNotifierTrays trays;
    struct EmbeddedIcon {
        std::weak_ptr<StatusItem> item;
        std::unique_ptr<XEmbedTrayIcon> icon;
        const Bitmap* shownImage = nullptr;
    };
    std::vector<EmbeddedIcon> embeddedIcons;
    // Docks each item's XEmbed icon while no panel shows the item (undocks it otherwise), with
    // its button's picture; forgets items that are gone.
    void refreshEmbeddedIcons();
    // Whether an event was about the XEmbed icons or their tray alone.
    bool handleEmbeddedIconEvent(const XEvent& event);
    // The menu on show, if any.
    std::shared_ptr<Window> menuWindow;

    bool syncScheduled = false;
    bool needsRestack = false;
    std::shared_ptr<Timer> pollTimer;
    double pollInterval = 0;
    // Looks in a row that found nothing to send (see updatePolling).
    int quietPolls = 0;

    // The thread that waits on the connection and asks the main loop to read.
    std::thread watcher;
    int wake[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable readDone;
    bool pumpPosted = false;
    // A read is on its way for events a request left in Xlib's queue (main thread).
    bool queuedPumpPosted = false;
    bool stopping = false;
    // The connection broke: nothing more is read or sent on it.
    std::atomic<bool> lost{false};
    // The input method (none where Xlib offers none for the locale), and an input context for
    // each window of ours that has had the keyboard, by X window. Opening it reads the locale's
    // Compose table, tens of milliseconds: the locale is chosen when the connection is made, the
    // method opened once the first ordinary window has been shown (or at the first key press,
    // should one come sooner), so that window's first frame does not wait for it.
    XIM inputMethod = nullptr;
    bool inputMethodPending = false;
    std::map<::Window, XIC> inputContexts;
    void chooseInputMethodLocale();
    void openInputMethod();
    XIC inputContextFor(::Window xid);
    void dropInputContext(::Window xid);
    // The connection offered to the GPU context (see shareDisplayWithGpu).
    Display* gpuDisplay = nullptr;
    // Without a compositing manager our own windows in the desktop's band (the sky, wallpapers)
    // are the desktop's picture where they show: one of them sent a new picture since the last
    // word of it, and the timer that says it next (at most twice a second).
    bool desktopPictureChanged = false;
    std::shared_ptr<Timer> desktopPictureTimer;
    // The picture of our frontmost window in the desktop's band that covers `area`, as the
    // screen shows it; none when no such window shows.
    std::optional<Bitmap> ownDesktopPicture(const MonitorArea& area) const;
    // The root pixmap a picture setter published, none without one (X11RootPicture.cpp).
    ::Pixmap rootPixmap() const;
    // The part of that pixmap under a monitor (a smaller pixmap is tiled), and the PNG file kept
    // of it in the caches, by display number. The pixels are a large reply from the X server: they
    // are read on this server's root reader (one read at a time) over a connection of its own,
    // written to the file there, and taken back through the loop. Every read writes a file of its
    // own (named by the process, the display, the pixmap and the read's generation): a file once
    // published stays until a newer read of its display has been published in its place (or the
    // pixmap went, or the server).
    struct RootPicture {
        // The read wanted now: its pixmap, the monitor's area and its generation (0: none).
        ::Pixmap pixmap = None;
        int x = 0, y = 0, width = 0, height = 0;
        std::uint64_t generation = 0;
        bool read = false; // the wanted read has answered
        // What was published last: the pixmap it was read of, its pixels and file (empty where
        // the file could not be written). No picture: none yet, or the pixmap could not be read.
        ::Pixmap publishedPixmap = None;
        std::shared_ptr<const Bitmap> picture;
        std::string path;
    };
    std::map<std::uint32_t, RootPicture> rootPictures;
    std::uint64_t rootPictureGeneration = 0;
    // A root picture was published since the desktop's picture was last said to change.
    bool rootPictureUnsaid = false;
    // The generation of the read wanted now, by display number, as the root reader sees it: a
    // read that a newer one superseded before it began is skipped (the root changed again while
    // it waited), so a root changed many times a second is read once per turn of the reader.
    struct RootReadsWanted {
        std::mutex mutex;
        std::map<std::uint32_t, std::uint64_t> generations;
        bool isWanted(std::uint32_t displayNumber, std::uint64_t generation) {
            std::lock_guard lock(mutex);
            return generations[displayNumber] == generation;
        }
    };
    std::shared_ptr<RootReadsWanted> rootReadsWanted = std::make_shared<RootReadsWanted>();
    // Left at the end, not waited for: a read under way ends by itself, its answer dropped.
    std::unique_ptr<SerialWorker> rootReader;
    // The picture read of the root pixmap under `area` now; none without a pixmap, while a new
    // pixmap is read (the first call for it starts reading it, and `announce` runs on the loop
    // once every read under way is there), or when it could not be read. While the same pixmap is
    // read again (another area, or `again`: the root said it changed), the last picture stands.
    const RootPicture* rootPicture(const MonitorArea& area, MainLoopHandle loop, std::function<void()> announce,
                                   RootReading reading = RootReading::asNeeded);
    // Removes the published root pictures' files (the server goes).
    void forgetRootPictures();
    X11WindowServer::DesktopPictureSource desktopPictureSource;
    // The X11 selections, the general clipboard while this server lives; the one it replaced.
    std::shared_ptr<X11Clipboard> clipboard;
    std::shared_ptr<Clipboard> previousClipboard;

    ~Impl();

    void releaseImage(Hosted& entry);
    void destroy(Hosted& entry);
    bool ensureImage(Hosted& entry, int width, int height);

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
    Rect globalFromRoot(const X11Desktop::PixelBox& box) const {
        return ScreenCoordinates::bottomLeftFromTopLeft(topLeftFromRoot(box.x, box.y, box.width, box.height),
                                                        primaryHeight());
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
    const Properties& propertiesOf(::Window xid) const;

    // What the window list reads of the X server's windows, kept until an event says it changed
    // (see changesWindowList): the stack and each window's attributes and place on the root. An
    // unchanged desktop is listed without a request.
    struct ListedWindow {
        bool gone = false; // destroyed meanwhile
        bool inputOnly = false, overrideRedirect = false, viewable = false;
        int rootX = 0, rootY = 0, width = 0, height = 0;
    };
    struct WindowListReading {
        std::vector<::Window> stack; // bottom to top
        bool managed = false;        // the window manager's stacking list, not the server's order
        std::map<::Window, ListedWindow> windows;
    };
    mutable std::optional<WindowListReading> listed;
    // The serial of the reading's first request: events the server made before it are in it.
    mutable unsigned long listedSince = 0;
    mutable std::uint64_t windowListReadings = 0;
    // Whether an event changes what the window list read: a window made, gone, mapped, unmapped,
    // moved, restacked or reparented, or the window manager's stacking list, after the reading.
    bool changesWindowList(const XEvent& event) const;
    // Drops the reading when events not handled yet (or requests of ours not carried out yet)
    // change it, and a watched window's properties when it changed one.
    void catchUpWithWindowList() const;
    const ListedWindow& listedWindow(::Window xid) const;

    Hosted* entryFor(::Window xid) {
        const auto found = hosted.find(std::int64_t(xid));
        return found == hosted.end() ? nullptr : &found->second;
    }

    // The steps of a sync. Applying a window's state to its X window (X11Stacking.cpp): true
    // when our windows need restacking.
    bool applyWindowState(Hosted& entry, Window& window);
    void applyGeometry(Hosted& entry, Window& window);
    bool applyManagement(Hosted& entry, Window& window);
    bool applyLevel(Hosted& entry, Window& window, bool unmanaged);
    void applyMinimumSize(Hosted& entry, Window& window, bool unmanaged);
    void applyInputShape(Hosted& entry, Window& window);
    void applyTitle(Hosted& entry, Window& window);
    // Whether a window may not be mapped in this session: one over a whole screen, or in the
    // desktop's background band, kept from the window manager (see allowsDesktopWindows).
    bool withholds(const Window& window) const;
    void restackBands();
    // Gives the keyboard to a window of ours, remembering where it was when the window is one
    // no window manager keeps (no manager will hand the keyboard on when it goes).
    void takeFocus(Hosted& entry);
    // A window of ours is going: the keyboard it took goes back where it was, when it is still
    // this window's (a click elsewhere meanwhile is the user's choice) and that window still shows.
    // Not when the window goes for a press on another application's window (a click elsewhere
    // that closes a panel): the keyboard is the window clicked's, given with the click's time, as
    // its window manager gives it (a focus given back at a later time would win over the
    // manager's).
    void giveFocusBack(Hosted& entry, WindowServerCore& core);
    // The last press on another application's window that takes the keyboard (an ordinary or
    // floating one; not a panel, a dock or the desktop): the window, the press's X time and when
    // it came. `rawPressTime`: the X time of the last press the raw events told.
    struct OtherWindowPress {
        ::Window window = None;
        Time time = CurrentTime;
        std::chrono::steady_clock::time_point came{};
    };
    OtherWindowPress otherWindowPress;
    Time rawPressTime = CurrentTime;
    // A window of ours the window manager keeps minimised: out of our order, hidden, not key.
    void leaveForIconic(Hosted& entry, Window& window, WindowServerCore& core);
    // Presenting (X11Presenting.cpp): watching a window's layers, true when it must be polled;
    // sending what changed, true when an image went out.
    bool watchContents(X11WindowServer& server, Hosted& entry, Window& window);
    bool presentChanges();
    void presentWindow(Hosted& entry, Window& window, bool& sent);
    // The places where only the content layer's picture changed since `shown` was drawn, in the
    // window's pixels (empty: nothing changed); none when anything else may have.
    std::optional<std::vector<PixelRect>> changedPlaces(const Hosted& entry, const Window& window,
                                                        bool frameArrived) const;
    // A window whose picture is one opaque scene frame stretched over all of it: the frame goes
    // to the window as it is, scaled by the X server (X11ScenePresenting.cpp). False when the
    // window shows more than that, or the server cannot take the frame that way.
    bool presentSceneFrame(Hosted& entry, Window& window);
    void releaseSceneTarget(Hosted& entry);
    std::optional<bool> renderExtension; // whether the X server has the Render extension
    // Whether scene frames left in their textures go through EGL window surfaces, and showing
    // one so (X11ScenePresenting.cpp).
    std::optional<bool> sceneSurfaces;
    bool presentsScenesThroughSurfaces();
    bool presentSceneThroughSurface(Hosted& entry, const Texture& texture);
    void forgetWindowPicture(Hosted& entry);
    void updatePolling(X11WindowServer& server, bool anyPolling);
};

} // namespace tessaly::platform
