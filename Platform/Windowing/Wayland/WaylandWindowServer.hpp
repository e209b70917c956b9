#pragma once

#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WindowServerCore.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace tessaly::platform {

class MainLoop;
class NotificationCenter;

// The window server of a Wayland desktop whose compositor offers the layer shell (KDE Plasma,
// sway and the other wlroots compositors): this application's windows become native surfaces.
//
// - Screens are the compositor's outputs, placed and sized by xdg-output (logical points), the
//   first one announced being the primary; the scale is the output's.
// - Windows take a role by what they are: a titled window (settings, tour, updates) or an
//   ordinary borderless one is an xdg-shell toplevel the compositor places and sizes (tessaly
//   draws its own chrome, and asks through xdg-decoration, where offered, for none of the
//   compositor's); a window below the normal level is a layer surface over its output,
//   on the BACKGROUND layer at the desktop's level (the sky, wallpapers) and on the BOTTOM layer
//   above it (the weather behind the windows); a borderless window over a whole screen above the
//   normal level (the weather) is an OVERLAY layer surface anchored to every edge, without
//   keyboard, its input region empty or only what the window takes the mouse in; other
//   borderless windows above the normal level (the status panel, menus, tooltips) are TOP layer
//   surfaces placed at their frame. Layer surfaces stretch over the desktop's panels.
// - Background surfaces take the pointer over the bare desktop: where their window ignores the
//   mouse, what the pointer does there goes to the global monitors (scenes follow the pointer
//   that way); nothing else of other applications' input is seen.
// - Contents go out as shared-memory buffers (two per surface, taken in turn as the compositor
//   releases them) with the damaged rectangle, at most one per frame callback. A window that is
//   one opaque scene frame (a scene wallpaper) or one GPU frame (the weather's sprites drawn by
//   the GPU) goes through an EGL window surface instead, where the GPU context could be made on
//   this connection: the frame is copied (and stretched) to the surface on the GPU side, never
//   read back; a surface whose swap fails goes back to shared memory.
// - Display links tick on the compositor's frame callbacks for a surface of ours on their
//   screen's output (an empty commit asks for the next one while a link runs and nothing new
//   was drawn); a timer at the output's rate stands in where the output shows no surface of
//   ours. Paused links cost nothing.
// - Status items are StatusNotifierItems on the session bus, as on X11: a click on the icon in a
//   panel's tray runs the item's button, and the status panel opens by the click.
// - Input comes through the seat: the pointer, and the keyboard read with xkbcommon (the
//   compositor's keymap, its repeat rate, Compose sequences of the locale).
//
// Events are read by a thread that only waits on the connection; everything else happens on the
// main loop. Made with connect(). Main thread only.
class WaylandWindowServer final : public WindowServer {
public:
    // Connects to the compositor `displayName` names (WAYLAND_DISPLAY when empty); null when none
    // answers or it lacks what this server needs (wl_compositor, wl_shm, xdg_wm_base and
    // zwlr_layer_shell_v1).
    static std::shared_ptr<WaylandWindowServer> connect(MainLoop& loop,
                                                        NotificationCenter& applicationCenter,
                                                        const std::string& displayName = {});

    struct Impl;
    WaylandWindowServer(MainLoop& loop, NotificationCenter& applicationCenter,
                        std::unique_ptr<Impl> impl);
    ~WaylandWindowServer() override;

    // Handles every event the compositor has sent, applies window changes and presents what
    // changed, and waits until the compositor has seen all of it (the main loop does the same
    // on its own, without waiting).
    void processPendingEvents();
    // What the desktop knows this application's toplevels by (the launcher entry's name, as
    // xdg_toplevel.set_app_id takes it).
    void setApplicationID(std::string applicationID);
    // Frames sent to the compositor, for tests and benchmarks; of those, the frames that went
    // through EGL window surfaces.
    std::uint64_t framesPresented() const;
    std::uint64_t framesPresentedThroughEgl() const;

    // WindowServer.
    MainLoop& mainLoop() const override { return *mLoop; }
    const std::shared_ptr<AnimationContext>& animationContext() const override {
        return mAnimation;
    }
    NotificationCenter& notificationCenter() const override { return *mApplicationCenter; }
    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    std::vector<std::uint32_t> onlineDisplayIDs() const override;
    bool isDisplayAsleep(std::uint32_t) const override { return false; }
    std::optional<Rect> displayBounds(std::uint32_t displayID) const override;
    std::shared_ptr<DisplayLink>
    makeDisplayLink(const Screen& screen,
                    std::function<void(const DisplayLinkFrame&)> callback) override;
    std::vector<std::shared_ptr<Window>> orderedWindows() const override;
    std::shared_ptr<Window> keyWindow() const override { return mCore.keyWindow(); }
    std::shared_ptr<Window> mainWindow() const override { return mCore.mainWindow(); }
    std::shared_ptr<Window> windowWithNumber(std::int64_t number) const override;
    // Other applications' windows as the compositor tells them through its IPC (sway,
    // Hyprland; see CompositorWindowList), this application's own toplevels among them; no
    // answer where the compositor tells no one (the Wayland protocol itself does not).
    std::optional<std::vector<WindowInfo>> windowList(const WindowListOptions& options) const override;
    std::int64_t windowNumberAt(Point global, std::int64_t belowWindowNumber = 0) const override;
    // Nothing of the screen can be read back here.
    std::optional<Bitmap> composite(const CompositeRequest&) const override { return std::nullopt; }
    Point mouseLocation() const override;
    std::optional<Event> currentEvent() const override { return mCore.currentEvent(); }
    Cancellable addGlobalMonitor(std::uint64_t mask,
                                 std::function<void(const Event&)> handler) override;
    Cancellable addLocalMonitor(std::uint64_t mask,
                                std::function<std::optional<Event>(const Event&)> handler) override;
    void setCursor(Cursor cursor) override;
    void hideCursor() override;
    void unhideCursor() override;
    std::int32_t processIdentifier() const override;
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    std::optional<RunningApplication>
    runningApplication(std::int32_t processIdentifier) const override;
    bool hideApplication(std::int32_t) override { return false; }
    bool unhideApplication(std::int32_t) override { return false; }
    bool isActive() const override { return true; }
    void activate() override {}
    ActivationPolicy activationPolicy() const override { return mPolicy; }
    void setActivationPolicy(ActivationPolicy policy) override { mPolicy = policy; }
    NotificationCenter& workspaceNotificationCenter() const override { return *mWorkspaceCenter; }
    // Where the GPU draws in hardware and its frames reach the surfaces through EGL, CPU frames
    // cost more; elsewhere GPU frames are rasterised on the CPU, or read back into shared memory.
    bool prefersCpuFrames() const override;
    bool accessibilityDisplayShouldReduceMotion() const override { return false; }
    Appearance systemAppearance() const override { return Appearance::aqua; }
    std::optional<std::string> desktopImageURL(const Screen& screen) const override;
    bool setDesktopImageURL(const std::string& path, const Screen& screen) override;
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
    void orderWindow(Window& window, OrderPlace place, std::int64_t relativeTo,
                     bool regardless) override;
    void makeKey(Window& window) override;
    bool isKey(const Window& window) const override { return mCore.isKey(window); }
    bool isMain(const Window& window) const override { return mCore.isMain(window); }
    void windowDidChange(Window& window) override;
    void windowDidClose(Window& window) override;
    void windowMouseAreasDidChange(Window& window) override;
    bool beginWindowMoveResize(Window& window, std::optional<WindowEdge> edge) override;
    void statusItemClicked(StatusItem& item) override;
    Rect statusItemFrame(const StatusItem& item) const override;

private:
    friend struct Impl;
    void start();
    void pump();
    void scheduleSync();
    void sync();
    void outputsChanged();
    void deliverLocal(const std::shared_ptr<Window>& window, Event event);
    // A click on a status item's icon in the panel, at (x, y) of the compositor's layout.
    void trayClicked(StatusItem& item, int x, int y, bool right);
    // From the seat (WaylandInput.cpp): the pointer did `type` over the window that has it; the
    // keyboard came to one of our windows; a key (an XKB key code) went down or up, or repeats.
    // `precise`: the deltas are points (a touchpad's, a smooth wheel's); else wheel notches.
    void pointerEvent(EventType type, int button = 0, double deltaX = 0, double deltaY = 0, bool precise = true);
    void keyboardEntered();
    void keyEvent(std::uint32_t keycode, bool down, bool repeat);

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
