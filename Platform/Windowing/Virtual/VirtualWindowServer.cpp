/*
 * Simulates a desktop in memory: screens, stacked windows, other applications, spaces, status
 * items and input. mOrder holds the window numbers front to back, for this application's windows
 * (held weakly in mOurs) and for others' (held by value in mOthers); stack() turns it into sorted
 * entries, from which occlusion, window lists, hit testing and composites are worked out. Changes
 * to the stack end in stackChanged, and notifications go out after the state is updated, so
 * receivers can query it. Input runs through postEvent to a window or to the global monitors.
 * Screens and events use bottom-left points, stacked bounds top-left ones, converted with
 * primaryHeight().
 */
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"

#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Windowing/AnimationContext.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/ScreenCoordinates.hpp"
#include "Platform/Windowing/StatusItem.hpp"
#include "Platform/Windowing/Virtual/Compositor.hpp"
#include "Platform/Windowing/Virtual/DesktopFixture.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace tessaly::platform {

namespace {

// The least height of the bar; a larger top safe area inset on the primary screen replaces it in
// statusItemFrame.
constexpr double kMenuBarHeight = 24;
// Used three ways: as the margin at the screen's right edge, as the gap between items, and as the
// padding added to an image's width.
constexpr double kStatusItemSpacing = 8;
// The virtual desktop's double click: half a second, 4 points.
constexpr DoubleClickSettings kDoubleClick{.interval = 0.5, .distance = 4};

// What is left of `area` once `cover` is taken away: up to four rectangles.
std::vector<Rect> subtract(const Rect& area, const Rect& cover) {
    const double left = std::max(area.minX(), cover.minX());
    const double right = std::min(area.maxX(), cover.maxX());
    const double top = std::max(area.minY(), cover.minY());
    const double bottom = std::min(area.maxY(), cover.maxY());
    // No overlap, which includes edges that merely touch, leaves the area whole.
    if (left >= right || top >= bottom) return {area};
    std::vector<Rect> pieces;
    // The top and bottom strips take the full width and the side pieces only the band between
    // them, so pieces do not overlap. Taking {25, 25, 50, 50} from {0, 0, 100, 100} leaves {0, 0,
    // 100, 25}, {0, 75, 100, 25}, {0, 25, 25, 50} and {75, 25, 25, 50}. A cover that hides the
    // whole area leaves an empty list.
    if (area.minY() < top) pieces.push_back({area.x, area.y, area.width, top - area.minY()});
    if (bottom < area.maxY()) pieces.push_back({area.x, bottom, area.width, area.maxY() - bottom});
    if (area.minX() < left) pieces.push_back({area.x, top, left - area.minX(), bottom - top});
    if (right < area.maxX()) pieces.push_back({right, top, area.maxX() - right, bottom - top});
    return pieces;
}

// Rectangles that only touch have no intersection here, so a result has a width and a height above
// zero. updateWindowStates relies on this: a piece without area would count as something visible.
std::optional<Rect> intersection(const Rect& a, const Rect& b) {
    const double left = std::max(a.minX(), b.minX());
    const double right = std::min(a.maxX(), b.maxX());
    const double top = std::max(a.minY(), b.minY());
    const double bottom = std::min(a.maxY(), b.maxY());
    if (left >= right || top >= bottom) return std::nullopt;
    return Rect{left, top, right - left, bottom - top};
}

bool isPress(EventType type) {
    return type == EventType::leftMouseDown || type == EventType::rightMouseDown || type == EventType::otherMouseDown;
}
bool isRelease(EventType type) {
    return type == EventType::leftMouseUp || type == EventType::rightMouseUp || type == EventType::otherMouseUp;
}
bool isDrag(EventType type) {
    return type == EventType::leftMouseDragged || type == EventType::rightMouseDragged ||
           type == EventType::otherMouseDragged;
}

// Fills what pointer events have in common. Button number and scroll deltas are added by the
// callers, the click count by routeMouse, and the location in the window by deliverToOurs once the
// target is known.
Event pointerEvent(EventType type, double timestamp, Point at, std::uint32_t modifiers) {
    Event event;
    event.type = type;
    event.timestamp = timestamp;
    event.globalLocation = at;
    event.modifierFlags = modifiers;
    return event;
}

// The same text serves with and without modifiers, so a test that needs modified characters passes
// them as they should arrive. The location is the pointer's, as key events have no place of their
// own.
Event keyEvent(EventType type, double timestamp, Point at, std::uint16_t keyCode,
               const std::string& characters, std::uint32_t modifiers, bool repeat) {
    Event event = pointerEvent(type, timestamp, at, modifiers);
    event.keyCode = keyCode;
    event.characters = characters;
    event.charactersIgnoringModifiers = characters;
    event.isARepeat = repeat;
    return event;
}

} // namespace

// The desktop without a fixture. At scale 2 its 1512 x 982 points make a composite of 3024 x 1964
// pixels. Y runs upwards, so taking 37 points off the height frees the top: the visible frame ends
// at 945.
Screen VirtualWindowServer::defaultScreen() {
    Screen screen;
    screen.frame = {0, 0, 1512, 982};
    // A menu bar as tall as the camera housing. There is no Dock unless a fixture gives one, so
    // nothing is kept at the bottom.
    screen.visibleFrame = {0, 0, 1512, 982 - 37};
    screen.backingScaleFactor = 2;
    screen.maximumFramesPerSecond = 120;
    screen.displayID = kDefaultDisplayID;
    screen.uuid = displayUUIDForID(kDefaultDisplayID);
    screen.localizedName = "Built-in Display";
    screen.isBuiltIn = true;
    screen.safeAreaInsets = {32, 0, 0, 0};
    return screen;
}

// The server has to be owned by a shared_ptr, because postEvent calls shared_from_this and
// makeStatusItem hands out a weak reference to it.
std::shared_ptr<VirtualWindowServer> VirtualWindowServer::make(MainLoop& loop,
                                                               NotificationCenter& applicationCenter) {
    return std::make_shared<VirtualWindowServer>(loop, applicationCenter);
}

VirtualWindowServer::VirtualWindowServer(MainLoop& loop, NotificationCenter& applicationCenter)
    : mLoop(&loop), mApplicationCenter(&applicationCenter),
      mWorkspaceCenter(std::make_unique<NotificationCenter>()),
      mAnimation(std::make_shared<AnimationContext>(loop)), mCompositor(std::make_unique<Compositor>()),
      mScreens{defaultScreen()}, mClicks(kDoubleClick) {
    mOwn.processIdentifier = std::int32_t(::getpid());
    mOwn.bundleIdentifier = "tessaly";
    mOwn.localizedName = "tessaly";
    // This application starts as the active one, so a visible key window gets keys without a call
    // to activate().
    mOwn.isActive = true;
    const auto main = mScreens.front();
    // The pointer starts in the middle of the primary screen, at (756, 491) on the default one.
    mMouse = {main.frame.midX(), main.frame.midY()};
}

VirtualWindowServer::~VirtualWindowServer() = default;

// ---- Fixtures -------------------------------------------------------------------------------

void VirtualWindowServer::loadDesktop(const nlohmann::json& document) {
    auto fixture = DesktopFixture::parse(document); // throws before anything changes
    if (fixture.applications) {
        mApplications.clear();
        for (auto& app : *fixture.applications) {
            // This application is represented by mOwn, which application() looks at first; a
            // second record under the same process id would be shadowed in lookups and listed
            // twice by runningApplications.
            if (app.processIdentifier == mOwn.processIdentifier) continue;
            mApplications.push_back(std::move(app));
        }
        // frontmostApplication looks at this application first, so its flag has to go when the
        // fixture names an active one. A fixture without an active application leaves the flag as
        // it was.
        if (std::any_of(mApplications.begin(), mApplications.end(), [](const auto& a) { return a.isActive; }))
            mOwn.isActive = false;
    }
    if (fixture.windows) setOtherWindows(std::move(*fixture.windows));
    if (fixture.desktopPictures) mDesktopPictures = std::move(*fixture.desktopPictures);
    if (fixture.screens) setScreens(std::move(*fixture.screens));
    // Needed when the fixture holds applications alone: a changed hidden flag alters which windows
    // are on screen, and no setter above has run to work that out.
    stackChanged();
}

void VirtualWindowServer::loadDesktopFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw DecodingError(DecodingError::Case::dataCorrupted, {}, "cannot read " + path.string());
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    loadDesktop(Json::parse(text));
}

// ---- Screens --------------------------------------------------------------------------------

double VirtualWindowServer::primaryHeight() const {
    // The first screen is the primary one, and its height is the base for converting between
    // bottom-left and top-left points. Putting another screen first therefore shifts the top-left
    // bounds of this application's windows, while those of other applications are stored that way
    // and stay put.
    return mScreens.empty() ? 0 : mScreens.front().frame.height;
}

// Windows learn their new screen and occlusion before the notification, so its receivers see a
// settled desktop.
void VirtualWindowServer::setScreens(std::vector<Screen> screens) {
    mScreens = std::move(screens);
    stackChanged();
    mApplicationCenter->post(std::string(WorkspaceNotifications::kApplicationDidChangeScreenParameters));
}

// Applies to each screen at once. updateWindowStates leaves sleeping screens out, so windows of
// ours are reported occluded before the sleep notification is posted, and visible again before the
// wake one, where nothing else hides them.
void VirtualWindowServer::setDisplaysAsleep(bool asleep) {
    for (auto& screen : mScreens) screen.isAsleep = asleep;
    stackChanged();
    postWorkspaceNotification(asleep ? WorkspaceNotifications::kScreensDidSleep
                                     : WorkspaceNotifications::kScreensDidWake);
}

// Follows the key window while it is visible and has a screen; otherwise the primary screen is the
// answer, and nullopt if there are no screens.
std::optional<Screen> VirtualWindowServer::mainScreen() const {
    if (auto key = mCore.keyWindow(); key && key->isVisible())
        if (auto screen = key->screen()) return screen;
    if (mScreens.empty()) return std::nullopt;
    return mScreens.front();
}

std::vector<std::uint32_t> VirtualWindowServer::onlineDisplayIDs() const {
    std::vector<std::uint32_t> ids;
    // A simulated failure looks the same to the caller as a desktop without displays: an empty
    // list.
    if (mDisplayListFails) return ids;
    for (const auto& screen : mScreens)
        if (screen.isOnline && screen.displayID) ids.push_back(*screen.displayID);
    return ids;
}

bool VirtualWindowServer::isDisplayAsleep(std::uint32_t displayID) const {
    for (const auto& screen : mScreens)
        if (screen.displayID == displayID) return screen.isAsleep;
    return false;
}

std::optional<Rect> VirtualWindowServer::displayBounds(std::uint32_t displayID) const {
    for (const auto& screen : mScreens)
        if (screen.displayID == displayID)
            return ScreenCoordinates::topLeftFromBottomLeft(screen.frame, primaryHeight());
    return std::nullopt;
}

std::shared_ptr<DisplayLink> VirtualWindowServer::makeDisplayLink(
    const Screen& screen, std::function<void(const DisplayLinkFrame&)> callback) {
    // Fixtures refuse rates below 1, but setScreens takes screens from code as they are, so the
    // rate is raised to at least 1 here.
    return mLoop->makeDisplayLink(std::max(1, screen.maximumFramesPerSecond), std::move(callback));
}

// ---- The stack ------------------------------------------------------------------------------

std::optional<std::int32_t> VirtualWindowServer::spaceLevelOf(std::int64_t number) const {
    // Only a space that is shown lifts its windows; in one that is not shown, a window stacks as
    // if it were in none. addWindowsToSpace keeps a window in one space, so the first match is the
    // only one.
    for (const auto& [id, space] : mSpaces)
        if (space.shown && std::find(space.windows.begin(), space.windows.end(), number) != space.windows.end())
            return space.absoluteLevel;
    return std::nullopt;
}

// The pointer leads into mOwn or into the mApplications vector. Launching, ending or loading
// applications can invalidate it, so callers that go on to run outside code copy the record first.
const RunningApplication* VirtualWindowServer::application(std::int32_t pid) const {
    if (pid == mOwn.processIdentifier) return &mOwn;
    for (const auto& app : mApplications)
        if (app.processIdentifier == pid) return &app;
    return nullptr;
}

RunningApplication* VirtualWindowServer::application(std::int32_t pid) {
    // Shares the lookup with the const overload. Dropping const is allowed because this overload
    // runs on a server that is not const.
    return const_cast<RunningApplication*>(std::as_const(*this).application(pid));
}

// Entries hold our windows by shared_ptr, which keeps them alive while the entries are in use, but
// point straight into mOthers. They must not be used after a window of another application has
// been removed.
std::vector<VirtualWindowServer::Stacked> VirtualWindowServer::stack(bool onScreenOnly) const {
    std::vector<Stacked> entries;
    const double height = primaryHeight();
    for (const auto number : mOrder) {
        Stacked entry;
        entry.number = number;
        if (const auto ours = mOurs.find(number); ours != mOurs.end()) {
            auto window = ours->second.lock();
            if (!window) continue;
            entry.ours = true;
            entry.level = window->level();
            // Frame and alpha are the ones on show during an animation, so hit tests and
            // composites match what is seen at that moment.
            entry.topLeftBounds = ScreenCoordinates::topLeftFromBottomLeft(window->presentationFrame(), height);
            entry.alpha = window->presentationAlphaValue();
            entry.onScreen = window->isVisible();
            entry.ignoresMouse = window->ignoresMouseEvents();
            entry.window = std::move(window);
        } else if (const auto other = mOthers.find(number); other != mOthers.end()) {
            const auto& info = other->second.info;
            entry.other = &other->second;
            // Fields missing from a window's record get neutral values for stacking: layer 0, an
            // empty rectangle, full alpha. The record itself keeps its gaps for windowList.
            entry.level = info.layer.value_or(0);
            entry.topLeftBounds = info.bounds.value_or(Rect{});
            entry.alpha = info.alpha.value_or(1);
            const auto* owner = info.ownerPID ? application(*info.ownerPID) : nullptr;
            // Hiding an application takes its windows off screen without touching their own flag,
            // so they come back as they were. A window whose owner is unknown goes by its own flag
            // alone.
            entry.onScreen = info.isOnScreen && !(owner && owner->isHidden);
            entry.ignoresMouse = other->second.ignoresMouseEvents;
        } else {
            continue;
        }
        entry.spaceLevel = spaceLevelOf(number).value_or(0);
        if (onScreenOnly && !entry.onScreen) continue;
        entries.push_back(std::move(entry));
    }
    // Front to back: higher spaces, then higher levels, then the order within a level.
    std::stable_sort(entries.begin(), entries.end(), [](const Stacked& a, const Stacked& b) {
        // The space decides before the level: a window at level 0 in a shown space of absolute
        // level 100 lies in front of one at level 25 that is in no space, which counts as space
        // level 0. The sort is stable, so mOrder settles ties.
        if (a.spaceLevel != b.spaceLevel) return a.spaceLevel > b.spaceLevel;
        return a.level > b.level;
    });
    return entries;
}

// Changes only the place in mOrder; stack() still sorts by space and level, so front means the
// front of the window's own level. The number is taken out first, which keeps it in the list at
// most once.
void VirtualWindowServer::placeInOrder(std::int64_t number, OrderPlace place, std::int64_t relativeTo) {
    std::erase(mOrder, number);
    if (place == OrderPlace::out) return;
    auto at = mOrder.begin();
    if (place == OrderPlace::back) {
        at = mOrder.end();
    } else if (place == OrderPlace::above || place == OrderPlace::below) {
        // From [5, 7, 9], placing 3 above 7 gives [5, 3, 7, 9] and below 7 gives [5, 7, 3, 9]. If
        // the relative window is not in the list, above means the very front and below the very
        // back. The same holds for a window placed relative to itself, as it has just been
        // removed.
        at = std::find(mOrder.begin(), mOrder.end(), relativeTo);
        if (at != mOrder.end() && place == OrderPlace::below) ++at;
        if (at == mOrder.end() && place == OrderPlace::above) at = mOrder.begin();
    }
    mOrder.insert(at, number);
}

void VirtualWindowServer::orderWindow(Window& window, OrderPlace place, std::int64_t relativeTo,
                                      bool /*regardless*/) {
    // Ordering a window in or out ends its miniaturized state; miniaturizeWindow sets the mark
    // again after it has called this.
    mMiniaturized.erase(window.windowNumber());
    if (place == OrderPlace::out) {
        if (window.windowNumber() > 0) placeInOrder(window.windowNumber(), place, 0);
        window.serverSetVisible(false);
        // Asked before mCore is told that the window leaves, since the answer decides whether key
        // status is handed back below.
        const bool wasKey = mCore.isKey(window);
        mCore.windowLeft(window);
        // The note is taken out even when it is not used, so it cannot hand back key status on
        // some later occasion. It holds the earlier window weakly: one that is gone or no longer
        // visible is not made key.
        const auto back = mKeyReturns.extract(window.windowNumber());
        if (wasKey && !back.empty())
            if (const auto previous = back.mapped().lock(); previous && previous->isVisible()) mCore.makeKey(*previous);
        stackChanged();
        return;
    }
    // A window gets its number when it is first ordered in and keeps it afterwards. The counter is
    // shared with other applications' windows, so one number means one window across the stack.
    if (window.windowNumber() <= 0) window.serverAssignNumber(mNextNumber++);
    mOurs[window.windowNumber()] = window.weak_from_this();
    placeInOrder(window.windowNumber(), place, relativeTo);
    // Visibility has to be set before stackChanged, because the stack reads it: a window still
    // marked invisible would be reported as occluded.
    window.serverSetVisible(true);
    stackChanged();
}

void VirtualWindowServer::makeKey(Window& window) {
    // Has to be read before the change, when it still names the old key window.
    const auto previous = mCore.keyWindow();
    if (!mCore.makeKey(window)) return;
    // Windows without a title bar remember who was key before them, and orderWindow gives key
    // status back when they leave while key. If mCore refused the change, nothing is noted.
    if (!(window.styleMask() & WindowStyle::kTitled) && previous && previous.get() != &window)
        mKeyReturns[window.windowNumber()] = previous;
}

bool VirtualWindowServer::isKey(const Window& window) const { return mCore.isKey(window); }

bool VirtualWindowServer::isMain(const Window& window) const { return mCore.isMain(window); }

void VirtualWindowServer::windowDidChange(Window& /*window*/) { stackChanged(); }

void VirtualWindowServer::miniaturizeWindow(Window& window) {
    // Read first, because ordering out clears visibility. The mark is set last, because
    // orderWindow erases it; a window that was not visible gets none.
    const bool shown = window.isVisible();
    orderWindow(window, OrderPlace::out, 0, true);
    if (shown) mMiniaturized.insert(window.windowNumber());
}

// Acts as the user would from outside the application, so the window itself has to be told of its
// new state. Unknown numbers and windows that are not visible are ignored.
void VirtualWindowServer::miniaturizeFromOutside(std::int64_t windowNumber) {
    const auto window = windowWithNumber(windowNumber);
    if (!window || !window->isVisible()) return;
    miniaturizeWindow(*window);
    window->serverSetMiniaturized(true);
}

void VirtualWindowServer::deminiaturizeFromOutside(std::int64_t windowNumber) {
    const auto window = windowWithNumber(windowNumber);
    // Only windows marked by miniaturizeWindow come back this way; a window that was merely
    // ordered out stays out.
    if (!window || !mMiniaturized.count(windowNumber)) return;
    orderWindow(*window, OrderPlace::front, 0, true);
    makeKey(*window);
    window->serverSetMiniaturized(false);
}

void VirtualWindowServer::windowDidClose(Window& window) {
    // Dropping the entry makes windowWithNumber stop finding the window at once, even if somebody
    // still holds it. Other windows stay known by number until they are destroyed.
    if (window.isReleasedWhenClosed() && window.windowNumber() > 0) mOurs.erase(window.windowNumber());
}

void VirtualWindowServer::stackChanged() {
    // Forget windows that are gone.
    for (auto it = mOurs.begin(); it != mOurs.end();) {
        if (it->second.expired()) {
            // The number has to leave mOrder along with the map entry, or the order would keep
            // numbers that stand for nothing.
            std::erase(mOrder, it->first);
            it = mOurs.erase(it);
        } else {
            ++it;
        }
    }
    updateWindowStates();
}

void VirtualWindowServer::updateWindowStates() {
    // Lets a pass notice that a newer one ran inside it. If pass 7 tells a window something and
    // its handler moves another window, pass 8 runs to its end within that call; back in pass 7
    // the counter reads 8, and it returns without spreading its older results.
    const auto pass = ++mStatePass;
    const auto entries = stack(true);
    const double height = primaryHeight();
    std::vector<Rect> awakeScreens;
    for (const auto& screen : mScreens)
        if (!screen.isAsleep && screen.isOnline)
            awakeScreens.push_back(ScreenCoordinates::topLeftFromBottomLeft(screen.frame, height));

    // Two lists of equal length, matched by index. The shared pointers keep the windows alive
    // while the handlers below run.
    std::vector<std::shared_ptr<Window>> ours;
    std::vector<bool> visible;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        if (!entry.ours) continue;
        // What of the window lies on an awake screen and is not hidden by opaque windows in front.
        std::vector<Rect> region;
        // Uses the alpha that is set, so a window fading in counts as visible from the start. At
        // alpha 0 no region is collected, and the window is occluded.
        if (entry.window->alphaValue() > 0)
            for (const auto& screen : awakeScreens)
                if (auto part = intersection(entry.topLeftBounds, screen)) region.push_back(*part);
        // Entries run front to back, so those before i are in front of it. The loop ends early
        // once nothing of the window is left to cover.
        for (std::size_t j = 0; j < i && !region.empty(); ++j) {
            const auto& front = entries[j];
            // Our windows by the alpha they are set to, not the one a fade shows now: the state
            // is not looked at again when the fade ends.
            const bool opaque = front.ours ? front.window->isOpaque() && front.window->alphaValue() >= 1
                                           : front.alpha >= 1;
            if (!opaque) continue;
            // Cutting piece by piece lets several windows hide one together. For a window {0, 0,
            // 100, 100}, an opaque one over the left half leaves {50, 0, 50, 100}, and a second
            // over the right half leaves nothing, although neither covers it alone.
            std::vector<Rect> rest;
            for (const auto& piece : region)
                for (const auto& left : subtract(piece, front.topLeftBounds)) rest.push_back(left);
            region = std::move(rest);
        }
        ours.push_back(entry.window);
        visible.push_back(!region.empty());
    }
    // Windows that are not on screen are occluded.
    std::vector<std::shared_ptr<Window>> hidden;
    for (const auto& [number, weak] : mOurs) {
        auto window = weak.lock();
        // Also catches windows that were ordered out: they remain in mOurs but have no entry in
        // the on-screen stack.
        if (window && std::find(ours.begin(), ours.end(), window) == ours.end()) hidden.push_back(window);
    }
    // Tell the windows after the whole picture is known. A receiver may change the stack: the
    // pass that change starts tells every window the newer picture, so this one stops.
    for (std::size_t i = 0; i < ours.size(); ++i) {
        ours[i]->serverSetScreen(ours[i]->screen());
        if (pass != mStatePass) return;
        ours[i]->serverSetOcclusion(visible[i]);
        if (pass != mStatePass) return;
    }
    for (const auto& window : hidden) {
        window->serverSetOcclusion(false);
        if (pass != mStatePass) return;
    }
}

std::vector<std::shared_ptr<Window>> VirtualWindowServer::orderedWindows() const {
    std::vector<std::shared_ptr<Window>> windows;
    for (const auto& entry : stack(true))
        if (entry.ours) windows.push_back(entry.window);
    return windows;
}

// Null for a number that was not given out, for another application's window, and for a window of
// ours that no longer exists.
std::shared_ptr<Window> VirtualWindowServer::windowWithNumber(std::int64_t number) const {
    const auto found = mOurs.find(number);
    return found == mOurs.end() ? nullptr : found->second.lock();
}

std::optional<std::vector<WindowInfo>> VirtualWindowServer::windowList(const WindowListOptions& options) const {
    // A simulated failure gives nullopt, which differs from the empty list returned when the
    // relative window is not found.
    if (mWindowListFails) return std::nullopt;
    // Windows off screen are included, so that the relative window can be found even while it is
    // hidden; the on-screen filter is applied later, entry by entry.
    const auto entries = stack(false);
    // Where the relative window stands in the full list.
    std::ptrdiff_t anchor = -1;
    if (options.relation != WindowListOptions::Relation::all) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].number == options.relativeToWindow) anchor = std::ptrdiff_t(i);
        if (anchor < 0) return std::vector<WindowInfo>{};
    }
    std::vector<WindowInfo> list;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        const auto index = std::ptrdiff_t(i);
        // With windows 9, 7, 5, 3 front to back and 5 as the relative one, the anchor is index 2:
        // above gives 9 and 7, below gives 3, including gives 5 alone. The continue statements
        // belong to the loop around the switch and skip the entry.
        switch (options.relation) {
        case WindowListOptions::Relation::all: break;
        case WindowListOptions::Relation::aboveWindow: if (index >= anchor) continue; break;
        case WindowListOptions::Relation::belowWindow: if (index <= anchor) continue; break;
        case WindowListOptions::Relation::includingWindow: if (index != anchor) continue; break;
        }
        if (options.onScreenOnly && !entry.onScreen) continue;
        if (options.excludeDesktopElements && entry.level < WindowLevel::kNormal) continue;
        WindowInfo info;
        if (entry.ours) {
            info.number = entry.number;
            info.ownerPID = mOwn.processIdentifier;
            info.ownerName = mOwn.localizedName;
            info.name = entry.window->title();
            info.layer = entry.level;
            info.alpha = entry.alpha;
            info.bounds = entry.topLeftBounds;
        } else {
            // Starts from the stored record, so a field that was not given stays absent in the
            // list, although stacking used a fallback for it.
            info = entry.other->info;
            if (info.alpha) info.alpha = entry.alpha;
        }
        // Taken from the stack and not from the record, so windows of a hidden application are
        // listed as off screen.
        info.isOnScreen = entry.onScreen;
        list.push_back(std::move(info));
    }
    return list;
}

std::int64_t VirtualWindowServer::windowNumberAt(Point global, std::int64_t belowWindowNumber) const {
    // Tested in bottom-left coordinates, where a window holds its bottom edge and not its top
    // one, as the window's own content coordinates do.
    const double height = primaryHeight();
    // Zero searches the whole stack. Otherwise entries are skipped up to and including the given
    // window, and the search starts behind it; if that window is not on screen, the search never
    // starts and the answer is 0.
    bool below = belowWindowNumber == 0;
    for (const auto& entry : stack(true)) {
        if (!below) {
            below = entry.number == belowWindowNumber;
            continue;
        }
        // Windows that ignore the mouse or are fully transparent at this moment let the pointer
        // through to what lies behind them.
        if (entry.ignoresMouse || entry.alpha <= 0) continue;
        if (ScreenCoordinates::contains(ScreenCoordinates::bottomLeftFromTopLeft(entry.topLeftBounds, height), global))
            return entry.number;
    }
    return 0;
}

// ---- Other applications ---------------------------------------------------------------------

std::int64_t VirtualWindowServer::otherKey(const OtherWindow& window) {
    if (window.info.number) {
        // Keeps numbers given out later clear of this one: with the counter at 5, a window
        // numbered 71 moves it to 72. A smaller number leaves it alone, so the counter does not go
        // backwards.
        mNextNumber = std::max(mNextNumber, *window.info.number + 1);
        return *window.info.number;
    }
    // The number is used as a key and not written into the record, so windowList still shows the
    // window without one.
    return mNextNumber++;
}

void VirtualWindowServer::addOtherWindow(OtherWindow window) {
    // The key is read before the window is moved into the map. A window whose number is already
    // taken by another application's window replaces that one and goes to the front.
    const auto key = otherKey(window);
    mOthers[key] = std::move(window);
    placeInOrder(key, OrderPlace::front, 0);
    stackChanged();
}

void VirtualWindowServer::setOtherWindows(std::vector<OtherWindow> windows) {
    for (const auto& [key, window] : mOthers) std::erase(mOrder, key);
    mOthers.clear();
    for (auto& window : windows) {
        const auto key = otherKey(window);
        mOthers[key] = std::move(window);
        // Adding each at the back keeps the listed order. With our window 3 present and 71, 72
        // listed, mOrder becomes [3, 71, 72], and the partition below turns it into [71, 72, 3]
        // without changing the order inside either group.
        placeInOrder(key, OrderPlace::back, 0);
    }
    // Listed front to back, they stay in front of this application's windows of their level.
    std::stable_partition(mOrder.begin(), mOrder.end(), [this](std::int64_t n) { return mOthers.count(n) > 0; });
    stackChanged();
}

void VirtualWindowServer::updateOtherWindow(std::int64_t number, const std::function<void(OtherWindow&)>& change) {
    const auto found = mOthers.find(number);
    if (found == mOthers.end()) return;
    // The change is made in place and the map key stays as it is, so the window is still addressed
    // by the same number even if its record is given a different one.
    change(found->second);
    stackChanged();
}

void VirtualWindowServer::removeOtherWindow(std::int64_t number) {
    if (mOthers.erase(number) == 0) return;
    std::erase(mOrder, number);
    stackChanged();
}

void VirtualWindowServer::bringOtherWindowToFront(std::int64_t number) {
    if (!mOthers.count(number)) return;
    placeInOrder(number, OrderPlace::front, 0);
    stackChanged();
}

std::vector<OtherWindow> VirtualWindowServer::otherWindows() const {
    std::vector<OtherWindow> windows;
    // Gives the windows in mOrder's order, not sorted by space or level as stack() does.
    for (const auto number : mOrder)
        if (const auto found = mOthers.find(number); found != mOthers.end()) windows.push_back(found->second);
    return windows;
}

void VirtualWindowServer::postApplicationNotification(std::string_view name, const RunningApplication& app) {
    // The details travel with the notification, because an application that has ended can no
    // longer be looked up when receivers hear of it.
    mWorkspaceCenter->post(std::string(name), this,
                           {{"processIdentifier", std::int64_t(app.processIdentifier)},
                            {"bundleIdentifier", app.bundleIdentifier},
                            {"localizedName", app.localizedName}});
}

void VirtualWindowServer::setOwnApplication(RunningApplication application) {
    // Replaces the identity but carries over whether this application is active, as that is
    // changed through activation or a loaded desktop. No notification is sent.
    const bool active = mOwn.isActive;
    mOwn = std::move(application);
    mOwn.isActive = active;
}

void VirtualWindowServer::launchApplication(RunningApplication app) {
    if (application(app.processIdentifier)) return;
    // A launch does not activate, whatever the record says; that takes a separate
    // activateApplication, which also clears the other flags. A process id already in use is
    // ignored.
    app.isActive = false;
    mApplications.push_back(app);
    postApplicationNotification(WorkspaceNotifications::kDidLaunchApplication, app);
}

void VirtualWindowServer::terminateApplication(std::int32_t pid) {
    const auto found = std::find_if(mApplications.begin(), mApplications.end(),
                                    [pid](const auto& a) { return a.processIdentifier == pid; });
    if (found == mApplications.end()) return;
    // Copied because the record is erased before the notification that describes it. No other
    // application is activated in its place, so frontmostApplication may find none afterwards.
    const auto app = *found;
    mApplications.erase(found);
    for (auto it = mOthers.begin(); it != mOthers.end();) {
        if (it->second.info.ownerPID == pid) {
            std::erase(mOrder, it->first);
            it = mOthers.erase(it);
        } else {
            ++it;
        }
    }
    stackChanged();
    postApplicationNotification(WorkspaceNotifications::kDidTerminateApplication, app);
}

bool VirtualWindowServer::hideApplication(std::int32_t pid) {
    auto* app = application(pid);
    // This application cannot be hidden here, and an unknown process id fails too. One that is
    // already hidden counts as success, but nothing is posted a second time.
    if (!app || pid == mOwn.processIdentifier) return false;
    if (app->isHidden) return true;
    app->isHidden = true;
    // stackChanged and the notification run handlers that may launch or end applications and so
    // invalidate the pointer. The copy describes the state at the time of the change.
    // unhideApplication follows the same steps.
    const auto copy = *app;
    stackChanged();
    postApplicationNotification(WorkspaceNotifications::kDidHideApplication, copy);
    return true;
}

bool VirtualWindowServer::unhideApplication(std::int32_t pid) {
    auto* app = application(pid);
    if (!app || pid == mOwn.processIdentifier) return false;
    if (!app->isHidden) return true;
    app->isHidden = false;
    const auto copy = *app;
    stackChanged();
    postApplicationNotification(WorkspaceNotifications::kDidUnhideApplication, copy);
    return true;
}

std::optional<RunningApplication> VirtualWindowServer::runningApplication(std::int32_t pid) const {
    const auto* app = application(pid);
    if (!app) return std::nullopt;
    return *app;
}

void VirtualWindowServer::activateApplication(std::int32_t pid) {
    auto* target = application(pid);
    if (!target || target->isActive) return;
    // The outgoing application is copied while its flag is still set, so that it can be announced
    // after the flags of all applications have been cleared.
    std::optional<RunningApplication> previous;
    if (mOwn.isActive) previous = mOwn;
    for (const auto& app : mApplications)
        if (app.isActive) previous = app;
    mOwn.isActive = false;
    for (auto& app : mApplications) app.isActive = false;
    const bool wasHidden = target->isHidden;
    target->isHidden = false;
    target->isActive = true;
    const auto activated = *target;
    // Its windows come to the front of their levels.
    std::vector<std::int64_t> its;
    // The numbers are collected first, because placing a window changes mOrder while it would be
    // walked.
    for (const auto number : mOrder)
        if (const auto o = mOthers.find(number); o != mOthers.end() && o->second.info.ownerPID == pid)
            its.push_back(number);
    // Going backwards keeps the windows' own order. If the application owns 71 and 72 in [4, 71,
    // 3, 72], placing 72 gives [72, 4, 71, 3], and placing 71 then gives [71, 72, 4, 3].
    for (auto it = its.rbegin(); it != its.rend(); ++it) placeInOrder(*it, OrderPlace::front, 0);
    stackChanged();
    // An application that was hidden shows its windows again, and says so, as it comes forward.
    if (wasHidden) postApplicationNotification(WorkspaceNotifications::kDidUnhideApplication, activated);
    // Deactivation is announced before activation, and both after the stack is settled. With no
    // application active before, only the activation is posted.
    if (previous) postApplicationNotification(WorkspaceNotifications::kDidDeactivateApplication, *previous);
    postApplicationNotification(WorkspaceNotifications::kDidActivateApplication, activated);
}

std::vector<RunningApplication> VirtualWindowServer::runningApplications() const {
    std::vector<RunningApplication> apps{mOwn};
    apps.insert(apps.end(), mApplications.begin(), mApplications.end());
    return apps;
}

std::optional<RunningApplication> VirtualWindowServer::frontmostApplication() const {
    for (const auto& app : runningApplications())
        if (app.isActive) return app;
    return std::nullopt;
}

bool VirtualWindowServer::isActive() const { return mOwn.isActive; }

void VirtualWindowServer::activate() { activateApplication(mOwn.processIdentifier); }

// ---- Workspace ------------------------------------------------------------------------------

void VirtualWindowServer::postWorkspaceNotification(std::string_view name) {
    mWorkspaceCenter->post(std::string(name), this);
}

void VirtualWindowServer::changeActiveSpace() {
    // Only announces the change; the spaces kept here and the window stack are not touched.
    postWorkspaceNotification(WorkspaceNotifications::kActiveSpaceDidChange);
}

void VirtualWindowServer::setReduceMotion(bool reduceMotion) {
    // Setting the value it already has posts nothing, so receivers hear of real changes only.
    if (mAnimation->reduceMotion() == reduceMotion) return;
    mAnimation->setReduceMotion(reduceMotion);
    postWorkspaceNotification(WorkspaceNotifications::kAccessibilityDisplayOptionsDidChange);
}

bool VirtualWindowServer::accessibilityDisplayShouldReduceMotion() const { return mAnimation->reduceMotion(); }

void VirtualWindowServer::setSystemAppearance(Appearance appearance) { mAppearance = appearance; }

std::string VirtualWindowServer::screenKey(const Screen& screen) const {
    // Storing and looking up a desktop picture both go through this key, so they agree on it even
    // for a screen without a UUID.
    return screen.uuid.empty() ? screen.localizedName : screen.uuid;
}

std::optional<std::string> VirtualWindowServer::desktopImageURL(const Screen& screen) const {
    // Fixtures may name a screen by its UUID or by its name.
    for (const auto& key : {screenKey(screen), screen.localizedName})
        if (const auto found = mDesktopPictures.find(key); found != mDesktopPictures.end())
            return found->second;
    return std::nullopt;
}

bool VirtualWindowServer::setDesktopImageURL(const std::string& path, const Screen& screen) {
    const auto key = screenKey(screen);
    const bool known = std::any_of(mScreens.begin(), mScreens.end(),
                                   [&](const Screen& s) { return screenKey(s) == key; });
    std::error_code error;
    // The overload with an error code reports a missing or unreadable path as false instead of
    // throwing. Nothing is recorded unless both the screen and the file are found.
    if (!known || !std::filesystem::is_regular_file(path, error)) return false;
    mDesktopPictures[key] = path;
    mPictureChanges.push_back({key, path});
    mCompositor->forgetPicture(path); // the file may have new pixels under the same name
    return true;
}

// ---- Compositing ----------------------------------------------------------------------------

std::optional<Bitmap> VirtualWindowServer::composite(const CompositeRequest& request) const {
    const auto screen = std::find_if(mScreens.begin(), mScreens.end(),
                                     [&](const Screen& s) { return s.displayID == request.displayID; });
    if (screen == mScreens.end()) return std::nullopt;

    // Sizes are worked out as real numbers and checked before they become pixels, so a screen
    // of absurd size is refused instead of overflowing or exhausting memory.
    double width = request.pixelWidth, height = request.pixelHeight;
    const double aspect = screen->frame.height / screen->frame.width;
    // With no size asked for, the screen's own pixels are used. With one side given, the other
    // follows the screen's shape: a width of 756 on a 1512 x 982 screen gives 756 * 982 / 1512 =
    // 491.
    if (width <= 0 && height <= 0) {
        width = std::round(screen->frame.width * screen->backingScaleFactor);
        height = std::round(screen->frame.height * screen->backingScaleFactor);
    } else if (height <= 0) {
        height = std::max(1.0, std::round(width * aspect));
    } else if (width <= 0) {
        width = std::max(1.0, std::round(height / aspect));
    }
    // Written as a negated test so that a side that is not a number is refused too, since
    // comparisons with it are false. This has to come before the conversion to int further down.
    if (!(width <= kMaxCompositeSide && height <= kMaxCompositeSide &&
          std::max(width, 1.0) * std::max(height, 1.0) <= kMaxCompositePixels))
        throw CompositeError("a composite of " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels is too large to make");

    auto entries = stack(true);
    if (request.belowWindowNumber != 0) {
        const auto at = std::find_if(entries.begin(), entries.end(),
                                     [&](const Stacked& e) { return e.number == request.belowWindowNumber; });
        // Drops the named window and those in front of it, leaving what lies behind. If it is not
        // on screen, nothing is dropped and the whole stack is drawn.
        if (at != entries.end()) entries.erase(entries.begin(), at + 1);
    }
    std::vector<CompositeItem> items;
    // The stack runs front to back while the compositor paints back to front, so it is walked in
    // reverse.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // A window of another application may have no owner recorded; it cannot be excluded by
        // process, only by its number.
        const auto pid = it->ours ? std::optional(mOwn.processIdentifier) : it->other->info.ownerPID;
        if (pid && std::find(request.excludedProcessIDs.begin(), request.excludedProcessIDs.end(), *pid) !=
                       request.excludedProcessIDs.end())
            continue;
        if (std::find(request.excludedWindowNumbers.begin(), request.excludedWindowNumbers.end(), it->number) !=
            request.excludedWindowNumbers.end())
            continue;
        CompositeItem item;
        item.bounds = it->topLeftBounds;
        item.alpha = it->alpha;
        if (it->ours) item.window = it->window;
        else item.fill = it->other->color;
        items.push_back(std::move(item));
    }
    std::optional<std::string> picture;
    // Left out on request or when none is set for the screen; the compositor then paints its plain
    // desktop colour.
    if (request.includesDesktopPicture) picture = desktopImageURL(*screen);
    return mCompositor->compose(*screen, primaryHeight(), int(width), int(height), picture, items);
}

void VirtualWindowServer::writeComposite(std::uint32_t displayID, const std::filesystem::path& path) const {
    CompositeRequest request;
    request.displayID = displayID;
    auto picture = composite(request);
    verify(picture.has_value(), "the display to write exists");
    writeImageFile(path, *picture, ImageFormat::png);
}

// ---- Input ----------------------------------------------------------------------------------

Cancellable VirtualWindowServer::addGlobalMonitor(std::uint64_t mask, std::function<void(const Event&)> handler) {
    return mCore.addGlobalMonitor(mask, std::move(handler));
}

Cancellable VirtualWindowServer::addLocalMonitor(std::uint64_t mask,
                                                 std::function<std::optional<Event>(const Event&)> handler) {
    return mCore.addLocalMonitor(mask, std::move(handler));
}

void VirtualWindowServer::setCursor(Cursor cursor) {
    mCursor = cursor;
    // Repeats are recorded as well, so the history shows each call and not just each change.
    mCursorHistory.push_back(cursor);
}

void VirtualWindowServer::hideCursor() { ++mCursorHideCount; }

// Hides and unhides are counted and have to balance. The floor at zero keeps a surplus unhide from
// cancelling a later hide.
void VirtualWindowServer::unhideCursor() { mCursorHideCount = std::max(0, mCursorHideCount - 1); }

void VirtualWindowServer::postEvent(Event event) {
    // Handlers may let go of the last reference to this server.
    const auto keep = shared_from_this();
    // A target that came with the event is dropped: routing picks the window from the pointer, the
    // captured press or the key window.
    event.window.reset();
    event.windowNumber = 0;
    if (event.isMouseEvent()) routeMouse(std::move(event));
    else routeKey(std::move(event));
}

void VirtualWindowServer::moveMouse(Point to, std::uint32_t modifiers) {
    // While any button is held, a move becomes a left drag. Dragging with the right button has to
    // be asked for through dragMouse.
    const auto type = mPressed ? EventType::leftMouseDragged : EventType::mouseMoved;
    postEvent(pointerEvent(type, mLoop->now(), to, modifiers));
}

void VirtualWindowServer::mouseDown(Point at, std::uint32_t modifiers, bool right) {
    const auto type = right ? EventType::rightMouseDown : EventType::leftMouseDown;
    auto event = pointerEvent(type, mLoop->now(), at, modifiers);
    event.buttonNumber = right ? 1 : 0;
    postEvent(std::move(event));
}

void VirtualWindowServer::mouseUp(Point at, std::uint32_t modifiers, bool right) {
    const auto type = right ? EventType::rightMouseUp : EventType::leftMouseUp;
    auto event = pointerEvent(type, mLoop->now(), at, modifiers);
    event.buttonNumber = right ? 1 : 0;
    postEvent(std::move(event));
}

void VirtualWindowServer::middleMouseDown(Point at, std::uint32_t modifiers) {
    auto event = pointerEvent(EventType::otherMouseDown, mLoop->now(), at, modifiers);
    event.buttonNumber = 2;
    postEvent(std::move(event));
}

void VirtualWindowServer::middleMouseUp(Point at, std::uint32_t modifiers) {
    auto event = pointerEvent(EventType::otherMouseUp, mLoop->now(), at, modifiers);
    event.buttonNumber = 2;
    postEvent(std::move(event));
}

void VirtualWindowServer::dragMouse(Point to, std::uint32_t modifiers, bool right) {
    const auto type = right ? EventType::rightMouseDragged : EventType::leftMouseDragged;
    postEvent(pointerEvent(type, mLoop->now(), to, modifiers));
}

void VirtualWindowServer::scrollWheel(Point at, double deltaX, double deltaY, std::uint32_t modifiers) {
    auto event = pointerEvent(EventType::scrollWheel, mLoop->now(), at, modifiers);
    event.scrollingDeltaX = deltaX;
    event.scrollingDeltaY = deltaY;
    event.hasPreciseScrollingDeltas = true;
    postEvent(std::move(event));
}

void VirtualWindowServer::keyDown(std::uint16_t keyCode, std::string characters, std::uint32_t modifiers,
                                  bool repeat) {
    postEvent(keyEvent(EventType::keyDown, mLoop->now(), mMouse, keyCode, characters, modifiers, repeat));
}

void VirtualWindowServer::keyUp(std::uint16_t keyCode, std::string characters, std::uint32_t modifiers) {
    postEvent(keyEvent(EventType::keyUp, mLoop->now(), mMouse, keyCode, characters, modifiers, false));
}

void VirtualWindowServer::routeMouse(Event event) {
    // Entered and exited events do not move the remembered pointer, which also supplies the
    // location of key events.
    if (event.type != EventType::mouseEntered && event.type != EventType::mouseExited)
        mMouse = event.globalLocation;

    std::int64_t target = 0;
    bool toOther = false;
    if (isDrag(event.type) || isRelease(event.type)) {
        // A press keeps the pointer: drags and the release go where the press went.
        target = mCaptureNumber;
        toOther = mCaptureIsOther;
        // A drag or release without a press before it has no captured window, so it goes to
        // whatever is under the pointer.
        if (!mPressed) {
            target = windowNumberAt(event.globalLocation);
            toOther = target != 0 && !mOurs.count(target);
        }
    } else {
        target = windowNumberAt(event.globalLocation);
        toOther = target == 0 || !mOurs.count(target);
    }

    if (isPress(event.type)) {
        mClicks.press(event.buttonNumber, target, event.globalLocation, event.timestamp);
        // The capture is recorded before delivery, because a handler of the press may itself post
        // drags or the release, and these have to find it.
        mPressed = true;
        mCaptureNumber = target;
        mCaptureIsOther = toOther;
    }
    // The release repeats the count of its press, so both halves of a double click carry the same
    // number.
    if (isPress(event.type) || isRelease(event.type)) event.clickCount = mClicks.count();

    // The capture is held as a number, not as a window: if the window disappears between press and
    // release, the lookup gives null and the release goes to the global monitors.
    const auto window = toOther ? nullptr : windowWithNumber(target);
    if (window) {
        // The window is made key before it receives the press, so its handler already finds the
        // new state. Windows that become key only if needed are left as they are.
        if (isPress(event.type) && !window->becomesKeyOnlyIfNeeded()) makeKey(*window);
        deliverToOurs(window, event);
    } else {
        mCore.deliverGlobal(event);
    }
    // Cleared after delivery, so that events posted from within the release handler still count as
    // part of the press.
    if (isRelease(event.type)) {
        mPressed = false;
        mCaptureNumber = 0;
        mCaptureIsOther = false;
    }
    // The window under the pointer is looked up again, since the handlers may have moved or closed
    // windows, and a captured drag may be over a different one than its target.
    if (WindowServerCore::movesPointer(event.type))
        mCore.pointerMoved(event, windowNumberAt(event.globalLocation), orderedWindows(), mOwn.isActive);
}

void VirtualWindowServer::routeKey(Event event) {
    auto key = mCore.keyWindow();
    // A panel that is key takes keys even while another application is active; other kinds of
    // window need this application to be active.
    const bool takesKeys = key && key->isVisible() &&
                           (mOwn.isActive || key->kind() == WindowKind::panel);
    if (takesKeys) deliverToOurs(key, std::move(event));
    // Keys go to the active application: while that is this one they reach no other
    // application's monitors, even with no window of ours to take them.
    else if (!mOwn.isActive) mCore.deliverGlobal(event);
}

void VirtualWindowServer::deliverToOurs(const std::shared_ptr<Window>& window, Event event) {
    // Worked out at delivery from where the window is now. During a captured drag the result can
    // lie outside the window.
    event.locationInWindow = window->convertFromScreen(event.globalLocation);
    mCore.deliver(window, std::move(event));
}

// ---- Menu bar -------------------------------------------------------------------------------

std::shared_ptr<StatusItem> VirtualWindowServer::makeStatusItem(double length) {
    // The item gets only a weak reference to the server, while the server holds the item, so the
    // two do not keep each other alive.
    auto item = StatusItem::make(weak_from_this(), length);
    mStatusItems.push_back(item);
    return item;
}

Rect VirtualWindowServer::statusItemFrame(const StatusItem& item) const {
    if (mScreens.empty()) return {};
    const auto& primary = mScreens.front().frame;
    const double barHeight = std::max(kMenuBarHeight, mScreens.front().safeAreaInsets.top);
    // Items stand right to left in the order they were made.
    double right = primary.maxX() - kStatusItemSpacing;
    // Image widths are in pixels and are divided by this to get points; a scale below 1 is treated
    // as 1.
    const double scale = std::max(1.0, mScreens.front().backingScaleFactor);
    for (const auto& other : mStatusItems) {
        if (!other->isVisible()) continue;
        double width = other->length();
        // A negative length asks for a width to be chosen: a square as high as the bar, or for a
        // variable length with an image the image plus padding. An image 36 pixels wide at scale 2
        // gives 18 + 8 = 26 points.
        if (width < 0) {
            width = barHeight;
            const auto* button = other->button();
            if (other->length() == StatusItem::kVariableLength && button && button->image())
                width = button->image()->width() / scale + kStatusItemSpacing;
        }
        // On the default screen the bar is 32 high. A first square item gets x = 1504 - 32 = 1472
        // and y = 982 - 32 = 950, and the next one ends at 1504 - 40 = 1464. Invisible items take
        // no room, and asking for one gives an empty rectangle.
        if (other.get() == &item) return {right - width, primary.maxY() - barHeight, width, barHeight};
        right -= width + kStatusItemSpacing;
    }
    return {};
}

void VirtualWindowServer::clickStatusItem(StatusItem& item, EventType mouseUp, std::uint32_t modifiers) {
    auto* button = item.button();
    if (!button) return;
    const auto frame = item.frame();
    auto event = pointerEvent(mouseUp, mLoop->now(), {frame.midX(), frame.midY()}, modifiers);
    event.clickCount = 1;
    // There is no window behind a status item here, so the global location stands in for the local
    // one.
    event.locationInWindow = event.globalLocation;
    mCore.handle(event, [&] {
        // A menu goes before the action. The action runs only if the button asks for this kind of
        // release, so a right click does nothing on a button that sends on left ones alone.
        if (item.menu()) {
            showMenu(item.menu());
        } else if ((button->sendActionOn() & EventMask::of(mouseUp)) && button->action()) {
            // The action may drop the item or replace the button's action, so both the item and
            // the function are held until the call returns.
            const auto keep = item.shared_from_this();
            const auto action = button->action();
            action(*button);
        }
    });
}

// The click without an event: menu first, then action, as in clickStatusItem, but with no test of
// the button's event mask and without going through mCore.
void VirtualWindowServer::statusItemClicked(StatusItem& item) {
    auto* button = item.button();
    if (!button) return;
    if (item.menu()) {
        showMenu(item.menu());
        return;
    }
    if (button->action()) {
        const auto keep = item.shared_from_this();
        const auto action = button->action();
        action(*button);
    }
}

void VirtualWindowServer::popUpMenu(const std::shared_ptr<Menu>& menu, Point /*global*/) {
    if (menu) showMenu(menu);
}

void VirtualWindowServer::showMenu(const std::shared_ptr<Menu>& menu) {
    // The parameter is a reference and may name a pointer that the handler resets; this copy keeps
    // the menu alive to the end.
    const auto keep = menu;
    mShownMenus.push_back(menu);
    menu->markOpened();
    std::optional<std::vector<std::size_t>> pick;
    // Runs to completion here: the handler stands in for the user and returns the indices leading
    // to the picked item. Without a handler the menu opens and closes with nothing picked.
    if (mMenuHandler) pick = mMenuHandler(*menu);
    // The picked item, followed through submenus; a path that leads nowhere picks nothing.
    std::shared_ptr<MenuItem> picked;
    if (pick && !pick->empty()) {
        auto current = menu;
        // The path {2, 0} means the third item and then the first item of its submenu. An index
        // past the end, or a further step from an item without a submenu, clears the pick.
        for (std::size_t level = 0; level < pick->size() && current; ++level) {
            const auto index = (*pick)[level];
            if (index >= current->size()) {
                picked.reset();
                break;
            }
            picked = current->item(index);
            if (level + 1 < pick->size()) {
                current = picked->submenu();
                if (current) current->markOpened();
                else picked.reset();
            }
        }
    }
    menu->markClosed();
    // Performed after the menu is marked closed, so the item's action finds it closed. A path that
    // ends on an item with a submenu performs nothing.
    if (picked && !picked->hasSubmenu()) picked->perform();
}

// ---- Spaces ---------------------------------------------------------------------------------

std::int32_t VirtualWindowServer::createSpace() {
    // Zero stands for failure, whether spaces are unavailable or creation is set to fail.
    if (!mHasSpaces || mSpaceCreationFails) return 0;
    const auto id = mNextSpace++;
    mSpaces[id] = Space{};
    return id;
}

void VirtualWindowServer::setSpaceAbsoluteLevel(std::int32_t space, std::int32_t level) {
    const auto found = mSpaces.find(space);
    if (found == mSpaces.end()) return;
    found->second.absoluteLevel = level;
    stackChanged();
}

void VirtualWindowServer::showSpaces(const std::vector<std::int32_t>& spaces) {
    for (const auto id : spaces)
        if (const auto found = mSpaces.find(id); found != mSpaces.end()) found->second.shown = true;
    stackChanged();
}

void VirtualWindowServer::addWindowsToSpace(std::int32_t space, const std::vector<std::int64_t>& windowNumbers) {
    const auto found = mSpaces.find(space);
    if (found == mSpaces.end()) return;
    for (const auto number : windowNumbers) {
        // A window is in one space at a time.
        for (auto& [id, other] : mSpaces) std::erase(other.windows, number);
        found->second.windows.push_back(number);
    }
    stackChanged();
}

std::vector<SpaceRecord> VirtualWindowServer::spaces() const {
    std::vector<SpaceRecord> records;
    for (const auto& [id, space] : mSpaces)
        records.push_back({id, space.absoluteLevel, space.shown, space.windows});
    return records;
}

} // namespace tessaly::platform
