#pragma once

#include "Platform/Gpu/GpuTypes.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WindowServerCore.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tessaly::platform {

class MainLoop;
class NotificationCenter;

// The window server of an X11 desktop (Xorg, or XWayland): this application's windows become
// real X windows, other applications' windows are read from the desktop, input comes from the X
// server.
//
// - Screens are the RandR monitors (the primary first), with their refresh rates; the scale is the
//   desktop's font resolution ("Xft.dpi" / 96, at least 1). Screen changes post the
//   screen-parameters notification.
// - Windows are 32-bit ARGB windows (transparent where their contents are). Levels map to EWMH:
//   windows below the normal level are desktop windows kept below everything, windows above it
//   stay above other windows; none shows in a taskbar or pager, and every window is on all
//   workspaces. Windows outside the normal level and borderless panels are override-redirect
//   (no window manager frames, moves or focuses them) and stacked by this server; titled
//   windows are managed. A window that ignores the mouse gets an empty input shape, so clicks
//   reach the windows below it.
// - Contents are presented as shared-memory images (plain images where the X server cannot share
//   memory). A frame presented by a GPU drawable layer, or a changed layer tree, is drawn again
//   and only the rows and columns that changed since the last frame are sent. A GPU frame that
//   fills its window and comes with damage is read back and sent only where it is damaged.
//   Where the GPU context lives on this X display (see shareDisplayWithGpu), such frames go to
//   the window through an EGL window surface instead, swapped with their damage: by default on a
//   hardware GPU only, since on a CPU rasteriser the shared-memory images cost less.
//   TESSALY_X11_PRESENT=shm keeps every frame on shared memory, =egl uses window surfaces
//   wherever they can be had. A CPU pixel layer that fills its window sends only the pixels
//   its frames changed, straight from its picture, the rectangles joined where that costs less.
//   A window that shows one opaque scene frame over all of it gets each frame stretched over it
//   by the X server from a shared-memory pixmap of the frame's size or, on a hardware GPU (or
//   with TESSALY_X11_SCENE_PRESENT=egl), stretched on the GPU straight from the frame's texture
//   into an EGL surface on an opaque child window (=shm keeps the first way).
// - The window list is the EWMH stacking list (the X server's own stacking order when no window
//   manager keeps one), with frame extents, hidden states, process ids and names.
// - Global monitors see XInput2 raw pointer events. The key and main window, the monitors and
//   the tracking areas keep the rules every window server shares (WindowServerCore).
// - Status items are StatusNotifierItems on the session bus (shown by panels with a tray that
//   speaks that protocol); a click on the icon runs the item's button there, a menu request acts
//   as a right click. Menus are windows of ours that hold the pointer until they close.
//
// Events are read by a thread that only waits on the connection; everything else happens on the
// main loop. Made with connect(). Main thread only.
class X11WindowServer final : public WindowServer {
public:
    // Counters of the presenting work, for tests and benchmarks.
    struct PresentStatistics {
        std::uint64_t frames = 0;      // windows drawn again
        std::uint64_t puts = 0;        // image rectangles sent
        std::uint64_t pixelsPut = 0;   // pixels in those rectangles
        std::uint64_t pixelsDamaged = 0; // pixels CPU frames changed, of those sent by their damage
        std::uint64_t pixelsDrawn = 0; // pixels of windows composited again to be sent
        std::uint64_t pixelsRead = 0;  // pixels of GPU frames read back to be sent
        std::uint64_t surfaceFrames = 0; // GPU frames shown through EGL window surfaces
        std::uint64_t pixelFrames = 0; // CPU frames sent only where they changed
        std::uint64_t sceneFrames = 0; // scene frames put straight to a window that shows only them
        bool sharedMemory = false;     // whether images go through shared memory
        bool operator==(const PresentStatistics&) const = default;
    };

    // Opens the display `displayName` (the DISPLAY variable when empty); null when it cannot be
    // opened or lacks what this server needs (RandR, XFixes, a 32-bit visual).
    static std::shared_ptr<X11WindowServer> connect(MainLoop& loop, NotificationCenter& applicationCenter,
                                                    const std::string& displayName = {});

    struct Impl;
    X11WindowServer(MainLoop& loop, NotificationCenter& applicationCenter, std::unique_ptr<Impl> impl);
    ~X11WindowServer() override;

    const std::string& displayName() const;
    // Puts the process's GPU context on this X display, through a connection of its own kept
    // open for the rest of the process, so GPU frames can go to windows through EGL surfaces.
    // Does nothing when the GPU context has been made already or TESSALY_X11_PRESENT is "shm".
    // Called by the window server factory before anything uses the GPU.
    void shareDisplayWithGpu();
    // The X window that shows one of our windows; 0 when there is none.
    std::uint64_t nativeWindow(std::int64_t windowNumber) const;
    // Handles every event the X server has sent, applies window changes and presents what
    // changed, now (the main loop does the same on its own).
    void processPendingEvents();
    PresentStatistics presentStatistics() const;

    // What the desktop knows this application's windows by: WM_CLASS (instance and class; the
    // class is what a launcher entry's StartupWMClass names) and the icon (_NET_WM_ICON, one
    // picture per size). Every window made afterwards carries them; windows already made take
    // them at once.
    void setApplicationClass(std::string instance, std::string className);
    void setApplicationIcon(std::vector<Bitmap> pictures);
    // Whether this X server is XWayland in a Wayland session (WAYLAND_DISPLAY, or
    // XDG_SESSION_TYPE=wayland): windows over the whole desktop or in its background band are
    // then never mapped (see allowsDesktopWindows).
    bool isWaylandSession() const;

    // WindowServer.
    MainLoop& mainLoop() const override { return *mLoop; }
    const std::shared_ptr<AnimationContext>& animationContext() const override { return mAnimation; }
    NotificationCenter& notificationCenter() const override { return *mApplicationCenter; }
    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    std::vector<std::uint32_t> onlineDisplayIDs() const override;
    bool isDisplayAsleep(std::uint32_t displayID) const override;
    std::optional<Rect> displayBounds(std::uint32_t displayID) const override;
    std::shared_ptr<DisplayLink> makeDisplayLink(
        const Screen& screen, std::function<void(const DisplayLinkFrame&)> callback) override;
    std::vector<std::shared_ptr<Window>> orderedWindows() const override;
    std::shared_ptr<Window> keyWindow() const override { return mCore.keyWindow(); }
    std::shared_ptr<Window> mainWindow() const override { return mCore.mainWindow(); }
    std::shared_ptr<Window> windowWithNumber(std::int64_t number) const override;
    std::optional<std::vector<WindowInfo>> windowList(const WindowListOptions& options) const override;
    // The rectangles a CPU frame's damage is put to its window in: neighbours joined where the
    // pixels between them cost less than another request (see joinDamage), or one box around
    // them all where that costs less than the joined ones.
    static std::vector<PixelRect> putsForDamage(std::span<const PixelRect> damage);
    // What another put costs, in pixels sent, in the measure putsForDamage weighs them by.
    static long putCost();
    // How many times the window list was read from the X server: it is read again only after an
    // event said a window was made, went, was mapped, unmapped, moved or restacked.
    std::uint64_t windowListReadings() const;
    std::int64_t windowNumberAt(Point global, std::int64_t belowWindowNumber = 0) const override;
    std::optional<Bitmap> composite(const CompositeRequest& request) const override;
    Point mouseLocation() const override;
    std::optional<Event> currentEvent() const override { return mCore.currentEvent(); }
    Cancellable addGlobalMonitor(std::uint64_t mask, std::function<void(const Event&)> handler) override;
    Cancellable addLocalMonitor(std::uint64_t mask,
                                std::function<std::optional<Event>(const Event&)> handler) override;
    void setCursor(Cursor cursor) override;
    void hideCursor() override;
    void unhideCursor() override;
    std::int32_t processIdentifier() const override;
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    std::optional<RunningApplication> runningApplication(std::int32_t processIdentifier) const override;
    bool hideApplication(std::int32_t processIdentifier) override;
    bool unhideApplication(std::int32_t processIdentifier) override;
    bool isActive() const override;
    void activate() override;
    ActivationPolicy activationPolicy() const override { return mPolicy; }
    void setActivationPolicy(ActivationPolicy policy) override { mPolicy = policy; }
    NotificationCenter& workspaceNotificationCenter() const override { return *mWorkspaceCenter; }
    // CPU frames cost less than reading GPU frames back, unless the GPU is a hardware one.
    bool prefersCpuFrames() const override;
    // While a compositing manager owns _NET_WM_CM_Sn (followed as it comes and goes).
    bool blendsTransparentWindows() const override;
    bool allowsDesktopWindows() const override { return !isWaylandSession(); }
    // Our own window in the desktop's band where no compositing manager runs, else the root
    // pixmap's picture (read on a thread: black while it is read), else black.
    std::optional<Bitmap> desktopBackground(const Screen& screen) const override;
    // While a compositing manager runs and the desktop announces KWin's blur-behind hint.
    bool blursBehindWindows() const override;
    bool accessibilityDisplayShouldReduceMotion() const override { return false; }
    Appearance systemAppearance() const override { return Appearance::aqua; }
    // The picture set through setDesktopImageURL, else the desktop's own: the source's answer
    // (a desktop keeping its picture in its settings), else the root pixmap a picture setter left
    // (_XROOTPMAP_ID, ESETROOT_PMAP_ID), written as a PNG file in the caches folder for each
    // read of it (a file stays until a newer one of its screen is there). None when the desktop
    // shows no picture, and while a new root pixmap is read (on a thread, started by the root's
    // PropertyNotify: kDesktopPicturesDidChange is posted once its file is there).
    std::optional<std::string> desktopImageURL(const Screen& screen) const override;
    bool setDesktopImageURL(const std::string& path, const Screen& screen) override;
    // Where the desktop keeps a screen's picture file in its own settings; no value where it
    // keeps none. Asked whenever the desktop's picture is wanted, so it answers quickly.
    using DesktopPictureSource = std::function<std::optional<std::string>(const Screen&)>;
    void setDesktopPictureSource(DesktopPictureSource source);
    std::shared_ptr<StatusItem> makeStatusItem(double length) override;
    void popUpMenu(const std::shared_ptr<Menu>& menu, Point global) override;
    void popUpMenuBeside(const std::shared_ptr<Menu>& menu, Rect anchor) override;
    bool hasSpaces() const override { return false; }
    std::int32_t connectionID() const override { return 0; }
    std::int32_t createSpace() override { return 0; }
    void setSpaceAbsoluteLevel(std::int32_t, std::int32_t) override {}
    void showSpaces(const std::vector<std::int32_t>&) override {}
    void addWindowsToSpace(std::int32_t, const std::vector<std::int64_t>&) override {}

protected:
    void orderWindow(Window& window, OrderPlace place, std::int64_t relativeTo, bool regardless) override;
    void makeKey(Window& window) override;
    bool isKey(const Window& window) const override;
    bool isMain(const Window& window) const override;
    void windowDidChange(Window& window) override;
    void windowDidClose(Window& window) override;
    void windowMouseAreasDidChange(Window& window) override;
    void miniaturizeWindow(Window& window) override;
    void requestManagedState(Window& window, ManagedState state) override;
    bool beginWindowMoveResize(Window& window, std::optional<WindowEdge> edge) override;
    void statusItemClicked(StatusItem& item) override;
    Rect statusItemFrame(const StatusItem& item) const override;

private:
    // Posts kDesktopPicturesDidChange while this server lives.
    std::function<void()> announceDesktopPicture() const;
    // Whether the root pixmap's picture of a monitor is read where it is not read yet, or read
    // again (the root said its picture changed).
    enum class RootReading { asNeeded, again };
    // Starts reading the root pixmap's picture of each monitor.
    void readRootPicturesAhead(RootReading reading = RootReading::asNeeded) const;
    friend struct Impl;
    void start();
    void pump();
    void schedulePump();
    void scheduleSync();
    void sync();
    void refreshScreens(bool notify);
    void followWindowManager(unsigned long xid);
    // A Map- or UnmapNotify of one of our windows: the request number it came after, and which
    // of the two it was.
    struct MapChange {
        unsigned long serial = 0;
        bool mapped = false;
    };
    // Takes on whether the window manager shows a managed window of ours or keeps it minimised;
    // `change` is the map or unmap that brought this about, if one did.
    void followWindowState(unsigned long xid, std::optional<MapChange> change);
    // The window manager changed how it shows a window of ours (maximised, full screen).
    void followManagedState(unsigned long xid);
    // A window of ours is on show (mapped, or exposed): its contents may go out.
    void becameViewable(unsigned long xid);
    void deliverLocal(const std::shared_ptr<Window>& window, Event event);
    // A raw motion (an XIRawEvent) that moved a smooth-scroll axis scrolls our window under the
    // pointer by the axis's distance.
    void scrollSmoothly(const void* rawMotion);
    void deliverGlobal(const Event& event);
    // Reads whether a compositing manager runs (and blurs); posts the change when `notify`.
    void refreshCompositing(bool notify);
    // Tells a launcher that started us that we are up (startup notification), once.
    void completeStartup();
    void trayClicked(StatusItem& item, int x, int y, bool right);

    MainLoop* mLoop;
    NotificationCenter* mApplicationCenter;
    std::unique_ptr<NotificationCenter> mWorkspaceCenter;
    std::shared_ptr<AnimationContext> mAnimation;
    std::unique_ptr<Impl> mImpl;
    // Key and main window, monitors, the current event and the tracking areas.
    WindowServerCore mCore;
    ActivationPolicy mPolicy = ActivationPolicy::regular;
    std::vector<std::shared_ptr<StatusItem>> mStatusItems;
};

} // namespace tessaly::platform
