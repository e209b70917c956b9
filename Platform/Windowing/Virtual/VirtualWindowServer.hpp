#pragma once

#include "Platform/Graphics/Color.hpp"
#include "Platform/Windowing/ClickCounter.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WindowServerCore.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <set>

namespace tessaly::platform {

class Compositor;
class MainLoop;
class NotificationCenter;

// A window of another application, as a test or a desktop fixture places it. `info` is what the
// window list reports (fields left empty are missing from its entry); `info.bounds` is in global
// top-left coordinates. The compositor draws it as a plain rectangle of `color`. A new one is on
// screen.
struct OtherWindow {
    OtherWindow() { info.isOnScreen = true; }
    WindowInfo info;
    bool ignoresMouseEvents = false;
    Color color = Color::rgb8(246, 246, 246);
};

// A window-server space as the virtual server keeps it.
struct SpaceRecord {
    std::int32_t id = 0;
    std::int32_t absoluteLevel = 0;
    bool shown = false;
    std::vector<std::int64_t> windowNumbers;
    bool operator==(const SpaceRecord&) const = default;
};

// A desktop picture that was set, in order.
struct DesktopPictureChange {
    std::string screenKey; // the screen's UUID, else its name
    std::string path;
    bool operator==(const DesktopPictureChange&) const = default;
};

// The window server of a headless machine: it keeps screens, this application's windows and
// other applications' windows, composites them into pictures, routes injected input and posts
// workspace notifications. Everything a test may drive is here besides the WindowServer contract.
//
// A new server shows the default desktop: one built-in screen of 1512 x 982 points at scale 2 and
// 120 Hz (display 1), and only this application running. Main thread only.
class VirtualWindowServer final : public WindowServer {
public:
    static constexpr std::uint32_t kDefaultDisplayID = 1;

    static std::shared_ptr<VirtualWindowServer> make(MainLoop& loop,
                                                     NotificationCenter& applicationCenter);
    static Screen defaultScreen();

    VirtualWindowServer(MainLoop& loop, NotificationCenter& applicationCenter);
    ~VirtualWindowServer() override;

    // Desktop fixtures: screens, running applications, other windows (front to back) and
    // desktop pictures, from JSON (see DesktopFixture). Replaces what the fixture names; throws
    // DecodingError for a malformed fixture, leaving the server unchanged.
    void loadDesktop(const nlohmann::json& fixture);
    void loadDesktopFile(const std::filesystem::path& path);

    // Screens. setScreens posts the screen-parameters notification.
    void setScreens(std::vector<Screen> screens);
    // Every display sleeps or wakes, with the workspace notification.
    void setDisplaysAsleep(bool asleep);
    void setOnlineDisplayListFails(bool fails) { mDisplayListFails = fails; }

    // Other applications' windows. New ones go to the front of their level.
    void addOtherWindow(OtherWindow window);
    // Replaces every other window by these, front to back.
    void setOtherWindows(std::vector<OtherWindow> windows);
    void updateOtherWindow(std::int64_t number, const std::function<void(OtherWindow&)>& change);
    void removeOtherWindow(std::int64_t number);
    void bringOtherWindowToFront(std::int64_t number);
    std::vector<OtherWindow> otherWindows() const;
    void setWindowListFails(bool fails) { mWindowListFails = fails; }

    // Applications, each with its workspace notification.
    void setOwnApplication(RunningApplication application);
    void launchApplication(RunningApplication application);
    void terminateApplication(std::int32_t processIdentifier);
    void activateApplication(std::int32_t processIdentifier);

    // Our windows as the desktop's taskbar or window manager minimises and restores them: only
    // a shown window is minimised, and only a minimised one restored (ordered out by us, it is
    // gone from the taskbar). The window hears of it as of its own miniaturize().
    void miniaturizeFromOutside(std::int64_t windowNumber);
    void deminiaturizeFromOutside(std::int64_t windowNumber);

    // Workspace state.
    void changeActiveSpace();
    void setReduceMotion(bool reduceMotion);
    void setSystemAppearance(Appearance appearance);
    void postWorkspaceNotification(std::string_view name);
    const std::vector<DesktopPictureChange>& desktopPictureChanges() const { return mPictureChanges; }

    // Input, at the main loop's current time. Pointer positions are global bottom-left points.
    void postEvent(Event event);
    void moveMouse(Point to, std::uint32_t modifiers = 0);
    void mouseDown(Point at, std::uint32_t modifiers = 0, bool right = false);
    void mouseUp(Point at, std::uint32_t modifiers = 0, bool right = false);
    void dragMouse(Point to, std::uint32_t modifiers = 0, bool right = false);
    // The middle button (button number 2).
    void middleMouseDown(Point at, std::uint32_t modifiers = 0);
    void middleMouseUp(Point at, std::uint32_t modifiers = 0);
    void scrollWheel(Point at, double deltaX, double deltaY, std::uint32_t modifiers = 0);
    void keyDown(std::uint16_t keyCode, std::string characters, std::uint32_t modifiers = 0,
                 bool repeat = false);
    void keyUp(std::uint16_t keyCode, std::string characters, std::uint32_t modifiers = 0);
    // A click on a status item's button with the given mouse-up (left or right) and modifiers.
    void clickStatusItem(StatusItem& item, EventType mouseUp = EventType::leftMouseUp,
                         std::uint32_t modifiers = 0);

    // Cursor record.
    Cursor cursor() const { return mCursor; }
    bool isCursorHidden() const { return mCursorHideCount > 0; }
    const std::vector<Cursor>& cursorHistory() const { return mCursorHistory; }

    // Menus: while a menu is shown the handler decides what happens: it answers the path of the
    // item to pick (an index per level, into submenus) or none to dismiss. Without a handler
    // every menu is dismissed at once.
    using MenuHandler = std::function<std::optional<std::vector<std::size_t>>(Menu&)>;
    void setMenuHandler(MenuHandler handler) { mMenuHandler = std::move(handler); }
    // Every menu shown so far, in order.
    const std::vector<std::shared_ptr<Menu>>& shownMenus() const { return mShownMenus; }
    const std::vector<std::shared_ptr<StatusItem>>& statusItems() const { return mStatusItems; }

    // Spaces.
    void setHasSpaces(bool has) { mHasSpaces = has; }
    void setSpaceCreationFails(bool fails) { mSpaceCreationFails = fails; }
    std::vector<SpaceRecord> spaces() const;

    // The composite of a screen as a PNG file, for people to look at.
    void writeComposite(std::uint32_t displayID, const std::filesystem::path& path) const;

    // WindowServer.
    MainLoop& mainLoop() const override { return *mLoop; }
    const std::shared_ptr<AnimationContext>& animationContext() const override { return mAnimation; }
    NotificationCenter& notificationCenter() const override { return *mApplicationCenter; }
    std::vector<Screen> screens() const override { return mScreens; }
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
    std::int64_t windowNumberAt(Point global, std::int64_t belowWindowNumber = 0) const override;
    std::optional<Bitmap> composite(const CompositeRequest& request) const override;
    Point mouseLocation() const override { return mMouse; }
    std::optional<Event> currentEvent() const override { return mCore.currentEvent(); }
    Cancellable addGlobalMonitor(std::uint64_t mask, std::function<void(const Event&)> handler) override;
    Cancellable addLocalMonitor(std::uint64_t mask,
                                std::function<std::optional<Event>(const Event&)> handler) override;
    void setCursor(Cursor cursor) override;
    void hideCursor() override;
    void unhideCursor() override;
    std::int32_t processIdentifier() const override { return mOwn.processIdentifier; }
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> frontmostApplication() const override;
    std::optional<RunningApplication> runningApplication(std::int32_t processIdentifier) const override;
    bool hideApplication(std::int32_t processIdentifier) override;
    bool unhideApplication(std::int32_t processIdentifier) override;
    ActivationPolicy activationPolicy() const override { return mOwn.activationPolicy; }
    void setActivationPolicy(ActivationPolicy policy) override { mOwn.activationPolicy = policy; }
    bool isActive() const override;
    void activate() override;
    NotificationCenter& workspaceNotificationCenter() const override { return *mWorkspaceCenter; }
    bool accessibilityDisplayShouldReduceMotion() const override;
    Appearance systemAppearance() const override { return mAppearance; }
    std::optional<std::string> desktopImageURL(const Screen& screen) const override;
    bool setDesktopImageURL(const std::string& path, const Screen& screen) override;
    std::shared_ptr<StatusItem> makeStatusItem(double length) override;
    void popUpMenu(const std::shared_ptr<Menu>& menu, Point global) override;
    bool hasSpaces() const override { return mHasSpaces; }
    std::int32_t connectionID() const override { return mHasSpaces ? kConnectionID : 0; }
    std::int32_t createSpace() override;
    void setSpaceAbsoluteLevel(std::int32_t space, std::int32_t level) override;
    void showSpaces(const std::vector<std::int32_t>& spaces) override;
    void addWindowsToSpace(std::int32_t space, const std::vector<std::int64_t>& windowNumbers) override;

protected:
    void orderWindow(Window& window, OrderPlace place, std::int64_t relativeTo, bool regardless) override;
    void makeKey(Window& window) override;
    bool isKey(const Window& window) const override;
    bool isMain(const Window& window) const override;
    void windowDidChange(Window& window) override;
    void windowDidClose(Window& window) override;
    void miniaturizeWindow(Window& window) override;
    void statusItemClicked(StatusItem& item) override;
    Rect statusItemFrame(const StatusItem& item) const override;

private:
    static constexpr std::int32_t kConnectionID = 0x5a11;

    // One window on the stack, ours or another application's.
    struct Stacked {
        std::int64_t number = 0;
        bool ours = false;
        std::shared_ptr<Window> window; // ours
        const OtherWindow* other = nullptr;
        std::int32_t level = 0;
        std::int32_t spaceLevel = 0;
        Rect topLeftBounds;
        double alpha = 1;
        bool onScreen = false;
        bool ignoresMouse = false;
    };
    struct Space {
        std::int32_t absoluteLevel = 0;
        bool shown = false;
        std::vector<std::int64_t> windows;
    };

    double primaryHeight() const;
    std::vector<Stacked> stack(bool onScreenOnly) const;
    const RunningApplication* application(std::int32_t pid) const;
    RunningApplication* application(std::int32_t pid);
    void stackChanged();
    void updateWindowStates();
    void placeInOrder(std::int64_t number, OrderPlace place, std::int64_t relativeTo);
    std::int64_t otherKey(const OtherWindow& window);
    void postApplicationNotification(std::string_view name, const RunningApplication& app);
    void routeMouse(Event event);
    void routeKey(Event event);
    void deliverToOurs(const std::shared_ptr<Window>& window, Event event);
    void showMenu(const std::shared_ptr<Menu>& menu);
    std::optional<std::int32_t> spaceLevelOf(std::int64_t number) const;
    std::string screenKey(const Screen& screen) const;

    MainLoop* mLoop;
    NotificationCenter* mApplicationCenter;
    std::unique_ptr<NotificationCenter> mWorkspaceCenter;
    std::shared_ptr<AnimationContext> mAnimation;
    std::unique_ptr<Compositor> mCompositor;

    std::vector<Screen> mScreens;
    bool mDisplayListFails = false;
    // Counts passes over the window states: a pass whose receivers start another one stops.
    std::uint64_t mStatePass = 0;

    // Front to back, ours and others' by number; the stack sorts it by space and level.
    std::vector<std::int64_t> mOrder;
    std::map<std::int64_t, std::weak_ptr<Window>> mOurs;
    std::map<std::int64_t, OtherWindow> mOthers;
    std::set<std::int64_t> mMiniaturized; // ours, kept in the taskbar
    std::int64_t mNextNumber = 1;
    bool mWindowListFails = false;
    // Key and main window, monitors, the current event and the tracking areas.
    WindowServerCore mCore;
    // An untitled window (a panel, popover or menu) that took the keyboard, by number, and the
    // window that had it before: the keyboard goes back there when the untitled one goes, as the
    // desktop backends do.
    std::map<std::int64_t, std::weak_ptr<Window>> mKeyReturns;

    RunningApplication mOwn;
    std::vector<RunningApplication> mApplications; // others
    Appearance mAppearance = Appearance::aqua;
    std::map<std::string, std::string> mDesktopPictures;
    std::vector<DesktopPictureChange> mPictureChanges;

    Point mMouse;
    std::int64_t mCaptureNumber = 0; // the window a press went to, for drags and the release
    bool mCaptureIsOther = false;
    bool mPressed = false;
    ClickCounter mClicks;

    Cursor mCursor = Cursor::arrow;
    int mCursorHideCount = 0;
    std::vector<Cursor> mCursorHistory;

    std::vector<std::shared_ptr<StatusItem>> mStatusItems;
    MenuHandler mMenuHandler;
    std::vector<std::shared_ptr<Menu>> mShownMenus;

    bool mHasSpaces = true;
    bool mSpaceCreationFails = false;
    std::map<std::int32_t, Space> mSpaces;
    std::int32_t mNextSpace = 100;
};

} // namespace tessaly::platform
