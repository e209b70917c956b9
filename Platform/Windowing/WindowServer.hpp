#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Graphics/SampledPictures.hpp"
#include "Platform/Observation/Cancellable.hpp"
#include "Platform/Windowing/CompositeRequest.hpp"
#include "Platform/Windowing/Cursor.hpp"
#include "Platform/Windowing/Event.hpp"
#include "Platform/Windowing/RunningApplication.hpp"
#include "Platform/Windowing/Screen.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowInfo.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {

class AnimationContext;
class DisplayLink;
struct DisplayLinkFrame;
class MainLoop;
class Menu;
class NotificationCenter;
class StatusItem;

// Everything the engine and the application may ask of the window server: screens, this
// application's windows, the window list of every application, compositing, input, the
// workspace, the menu bar and window-server spaces. The virtual implementation
// (Platform/Windowing/Virtual) is the default and what tests use.
//
// Coordinates: screens, window frames and event locations are global bottom-left points (origin
// at the bottom-left of the primary screen, the first of `screens()`); the window list and
// display bounds are global top-left points (origin at the primary screen's top-left).
//
// Made with std::make_shared (windows and status items hold it weakly). Main thread only.
class WindowServer : public std::enable_shared_from_this<WindowServer> {
public:
    virtual ~WindowServer() = default;

    // The clock everything here runs on, and the animation context of every window and layer.
    virtual MainLoop& mainLoop() const = 0;
    // The samples of pictures the windows of this server draw at a scale, kept between draws.
    SampledPictures& sampledPictures() const { return mSampledPictures; }
    virtual const std::shared_ptr<AnimationContext>& animationContext() const = 0;
    // The application's notification centre: screen-parameter changes are posted here.
    virtual NotificationCenter& notificationCenter() const = 0;

    // Screens, the primary one first. The main screen is the one with the key window, else the
    // primary one; none without screens.
    virtual std::vector<Screen> screens() const = 0;
    virtual std::optional<Screen> mainScreen() const = 0;
    // The screen with the pointer, where a window the user asked for opens; the main one when the
    // pointer is on none.
    std::optional<Screen> screenWithPointer() const;
    // Displays that are connected (asleep or not), by id; empty when the question fails.
    virtual std::vector<std::uint32_t> onlineDisplayIDs() const = 0;
    virtual bool isDisplayAsleep(std::uint32_t displayID) const = 0;
    // A display's bounds in global top-left coordinates; none for an unknown display.
    virtual std::optional<Rect> displayBounds(std::uint32_t displayID) const = 0;
    // A display link ticking at the screen's maximum refresh rate.
    virtual std::shared_ptr<DisplayLink> makeDisplayLink(
        const Screen& screen, std::function<void(const DisplayLinkFrame&)> callback) = 0;

    // This application's ordered-in windows, front to back.
    virtual std::vector<std::shared_ptr<Window>> orderedWindows() const = 0;
    virtual std::shared_ptr<Window> keyWindow() const = 0;
    virtual std::shared_ptr<Window> mainWindow() const = 0;
    virtual std::shared_ptr<Window> windowWithNumber(std::int64_t number) const = 0;
    // Every application's windows, front to back. None when the window server cannot answer.
    virtual std::optional<std::vector<WindowInfo>> windowList(const WindowListOptions& options) const = 0;
    // The number of the frontmost on-screen window at a global bottom-left point that takes mouse
    // events (windows that ignore the mouse are skipped), counting only windows behind
    // `belowWindowNumber` when that is not 0; 0 when there is none.
    virtual std::int64_t windowNumberAt(Point global, std::int64_t belowWindowNumber = 0) const = 0;

    // One display's picture: the desktop picture, then every visible window (this application's
    // and others') by space, level and order, each with its alpha. None for an unknown display.
    // Premultiplied BGRA, top row first. Throws CompositeError for a picture too large to make.
    virtual std::optional<Bitmap> composite(const CompositeRequest& request) const = 0;

    // Input. The pointer's global bottom-left location; the event being handled, if any.
    virtual Point mouseLocation() const = 0;
    virtual std::optional<Event> currentEvent() const = 0;
    // Events of the types in `mask` that go to other applications; the monitor lives as long as
    // the handle.
    virtual Cancellable addGlobalMonitor(std::uint64_t mask,
                                         std::function<void(const Event&)> handler) = 0;
    // Events of the types in `mask` that go to this application, before its windows see them:
    // the handler gives back the event to deliver (possibly changed) or none to swallow it.
    virtual Cancellable addLocalMonitor(
        std::uint64_t mask, std::function<std::optional<Event>(const Event&)> handler) = 0;
    virtual void setCursor(Cursor cursor) = 0;
    virtual void hideCursor() = 0;
    virtual void unhideCursor() = 0;

    // Applications. This application's process id, the running applications (this one
    // included), the frontmost one.
    virtual std::int32_t processIdentifier() const = 0;
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // The running application with this process id; none once it has terminated.
    virtual std::optional<RunningApplication> runningApplication(std::int32_t processIdentifier) const = 0;
    // Hides or shows another application's windows; false when it is not running (or is this
    // application, which hides through its own windows).
    virtual bool hideApplication(std::int32_t processIdentifier) = 0;
    virtual bool unhideApplication(std::int32_t processIdentifier) = 0;
    virtual bool isActive() const = 0;
    virtual void activate() = 0;
    // This application's policy (an accessory application has no Dock icon).
    virtual ActivationPolicy activationPolicy() const = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;

    // Whether pictures drawn on the CPU (a PixelLayer) reach this server's windows for less
    // than GPU frames do: so where the GPU is a software rasteriser whose frames are read back.
    virtual bool prefersCpuFrames() const { return false; }

    // What the desktop lets this application show; a change is posted as
    // WorkspaceNotifications::kDesktopAbilitiesDidChange on the application's centre.
    // Whether the transparent parts of windows show what lies behind them (on X11: while a
    // compositing manager runs; without one they show black).
    virtual bool blendsTransparentWindows() const { return true; }
    // Whether windows over the whole desktop (the weather) and in its background band (the sky,
    // wallpapers) may be shown: not through XWayland, where they would cover every native
    // window or take its input.
    virtual bool allowsDesktopWindows() const { return true; }
    // Whether the pointer over the bare desktop reaches the windows of its background band (a
    // scene follows it there): not where a desktop shell lies beneath them, whose icons and menus
    // keep the pointer.
    virtual bool desktopBandHearsPointer() const { return true; }
    // Whether the desktop blurs what lies behind a window that asks for it (KWin's blur-behind):
    // without it, behind-window materials must hide what lies behind.
    virtual bool blursBehindWindows() const { return false; }
    // What the bare desktop shows over `screen` where no window covers it, opaque and at the
    // screen's pixel size (premultiplied BGRA): on X11 the root pixmap that desktop-picture
    // setters publish (_XROOTPMAP_ID, ESETROOT_PMAP_ID), else black. No value where the server
    // cannot tell. A window that must look like the desktop without transparency draws it.
    virtual std::optional<Bitmap> desktopBackground(const Screen&) const { return std::nullopt; }

    // The workspace: its notification centre (see WorkspaceNotifications), the reduce-motion
    // setting, the system appearance and the desktop picture of each screen.
    virtual NotificationCenter& workspaceNotificationCenter() const = 0;
    virtual bool accessibilityDisplayShouldReduceMotion() const = 0;
    virtual Appearance systemAppearance() const = 0;
    virtual std::optional<std::string> desktopImageURL(const Screen& screen) const = 0;
    // False (and nothing changes) when the file does not exist or the screen is unknown.
    virtual bool setDesktopImageURL(const std::string& path, const Screen& screen) = 0;

    // The menu bar: a new status item, and showing a menu. popUpMenu returns once the menu has
    // been picked from or dismissed; a picked item's action runs after the menu has closed.
    virtual std::shared_ptr<StatusItem> makeStatusItem(double length) = 0;
    virtual void popUpMenu(const std::shared_ptr<Menu>& menu, Point global) = 0;
    // The same for a menu opened from `anchor` (a status icon's frame, global): it opens beside the
    // anchor, never over it (see MenuChain::placeBeside), where the server places menus itself.
    virtual void popUpMenuBeside(const std::shared_ptr<Menu>& menu, Rect anchor) {
        popUpMenu(menu, {anchor.minX(), anchor.minY()});
    }
    // The application's main menu. Its key equivalents work in every window of this
    // application: a key press that no view of the window takes is offered to it.
    void setMainMenu(std::shared_ptr<Menu> menu) { mMainMenu = std::move(menu); }
    const std::shared_ptr<Menu>& mainMenu() const { return mMainMenu; }
    // Runs the main menu's enabled item whose key equivalent and modifiers are those of a key
    // press (items without an action, such as the Edit entries a text field handles itself, are
    // passed over); false when none ran.
    bool performKeyEquivalent(const Event& event);

    // Window-server spaces: private spaces that stand at an absolute level in front of (or
    // behind) the ordinary ones; windows moved into a shown space stand at its level.
    // `hasSpaces` is false where the window server offers none (then nothing else here works).
    virtual bool hasSpaces() const = 0;
    virtual std::int32_t connectionID() const = 0;
    // A new space's id; 0 when none can be made.
    virtual std::int32_t createSpace() = 0;
    virtual void setSpaceAbsoluteLevel(std::int32_t space, std::int32_t level) = 0;
    virtual void showSpaces(const std::vector<std::int32_t>& spaces) = 0;
    virtual void addWindowsToSpace(std::int32_t space, const std::vector<std::int64_t>& windowNumbers) = 0;

protected:
    friend class Window;
    friend class StatusBarButton;
    friend class StatusItem;
    // What windows tell their server.
    enum class OrderPlace { front, back, out, above, below };
    virtual void orderWindow(Window& window, OrderPlace place, std::int64_t relativeTo,
                             bool regardless) = 0;
    virtual void makeKey(Window& window) = 0;
    virtual bool isKey(const Window& window) const = 0;
    virtual bool isMain(const Window& window) const = 0;
    // Also called from a shown window's destructor: the window must not be used then.
    virtual void windowDidChange(Window& window) = 0;
    virtual void windowDidClose(Window& window) = 0;
    // The window's mouse areas changed; servers that shape input apply them.
    virtual void windowMouseAreasDidChange(Window& /*window*/) {}
    // Minimises a window; servers without a taskbar order it out.
    virtual void miniaturizeWindow(Window& window) { orderWindow(window, OrderPlace::out, 0, true); }
    // Asks the window manager to show a window it keeps maximised, full screen or as it is (see
    // Window::setManagedState); servers without a window manager do nothing.
    virtual void requestManagedState(Window& /*window*/, ManagedState /*state*/) {}
    // Has the window manager move the window (no edge) or resize it from `edge` with the pointer
    // pressed now; false where no window manager does it.
    virtual bool beginWindowMoveResize(Window& /*window*/, std::optional<WindowEdge> /*edge*/) { return false; }
    virtual void statusItemClicked(StatusItem& item) = 0;
    virtual Rect statusItemFrame(const StatusItem& item) const = 0;

private:
    std::shared_ptr<Menu> mMainMenu;
    mutable SampledPictures mSampledPictures;
};

} // namespace tessaly::platform
