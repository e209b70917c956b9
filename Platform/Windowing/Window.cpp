/*
 * Keeps one window's state and passes each change to the window server, which does the stacking,
 * showing and key handling. Frame and alpha are animated values with two readings: the model,
 * which is the value last set, and the presentation, which is what a running animation shows now.
 * Setters store first, then notify the server through `changed()` and only then send signals, so a
 * listener reads the new state. The `server...` methods carry control the other way, storing what
 * the server reports before they run hooks. The server is held weakly and locked anew in each call
 * that needs it.
 */
#include "Platform/Windowing/Window.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <utility>
#include <algorithm>

namespace tessaly::platform {

Window::Window(std::shared_ptr<WindowServer> server, const Rect& contentRect,
               std::uint32_t styleMask, WindowKind kind)
    : mServer(server), mKind(kind), mStyleMask(styleMask), mFrame(contentRect) {
    // Must come before the next line, which dereferences the server.
    verify(server != nullptr, "a window belongs to a window server");
    // Shared rather than borrowed: the frame and alpha readings need its clock even after the
    // server is gone.
    mAnimation = server->animationContext();
    mContentLayer = Layer::make(mAnimation);
    // The hosted root layer follows the window without animating.
    mContentLayer->setAnimatesByDefault(false);
    // Only the size is copied. The window's position lives in `mFrame` alone, so the layer's
    // origin stays at zero wherever the window goes.
    mContentLayer->setFrame({0, 0, contentRect.width, contentRect.height});
}

Window::~Window() {
    // A window that goes while on show uncovers what was behind it: the server looks again.
    if (!mVisible) return;
    // By now any subclass part is destroyed, so virtual calls the server makes on this window
    // reach the versions in `Window`.
    if (auto server = mServer.lock()) server->windowDidChange(*this);
}

// The target of a running animation, not the place on show: right after `animateFrame` this
// already returns the new frame.
Rect Window::frame() const { return std::get<Rect>(mFrame.model()); }

Rect Window::presentationFrame() const {
    return std::get<Rect>(mFrame.presentation(mAnimation->now()));
}

// Negative sizes become zero, while the origin is taken as given. The signal goes out even when
// the frame equals the old one, so a listener that sets the frame again has to stop by itself.
void Window::setFrame(const Rect& frame, bool /*display*/) {
    Rect sized = frame;
    sized.width = std::max(sized.width, 0.0);
    sized.height = std::max(sized.height, 0.0);
    mFrame.set(sized, std::nullopt, mAnimation->now());
    mContentLayer->setFrame({0, 0, sized.width, sized.height});
    changed();
    mFrameChanged.send();
}

void Window::animateFrame(const Rect& frame) {
    Rect sized = frame;
    sized.width = std::max(sized.width, 0.0);
    sized.height = std::max(sized.height, 0.0);
    // Differs from `setFrame` only in passing an animation: the model jumps to the target here,
    // and only `presentationFrame` moves through the steps between.
    mFrame.set(sized, mAnimation->implicitAnimation(true), mAnimation->now());
    mContentLayer->setFrame({0, 0, sized.width, sized.height});
    changed();
    mFrameChanged.send();
}

bool Window::isAnimating() const {
    const double now = mAnimation->now();
    return mFrame.isAnimating(now) || mAlpha.isAnimating(now);
}

void Window::setFrameOrigin(Point origin) {
    auto f = frame();
    setFrame({origin.x, origin.y, f.width, f.height});
}

void Window::setContentSize(Size size) {
    // With y 100 and height 300 the top edge is at 400; a new height of 200 gives y = 400 - 200 =
    // 200.
    auto f = frame();
    // The top edge stays where it is, as the window grows or shrinks downwards.
    setFrame({f.x, f.maxY() - size.height, size.width, size.height});
}

// Picks the screen with the largest overlap with the model frame. A window from x 1800 to 2200,
// 500 high, over screens meeting at 1920 covers 120 * 500 = 60000 on the left and 280 * 500 =
// 140000 on the right, so the right one wins.
std::optional<Screen> Window::screen() const {
    auto server = mServer.lock();
    if (!server) return std::nullopt;
    const auto f = frame();
    std::optional<Screen> best;
    double bestArea = 0;
    for (const auto& screen : server->screens()) {
        const double w = std::min(f.maxX(), screen.frame.maxX()) - std::max(f.minX(), screen.frame.minX());
        const double h = std::min(f.maxY(), screen.frame.maxY()) - std::max(f.minY(), screen.frame.minY());
        // Needed before multiplying: two negative extents, from a screen apart in both directions,
        // would give a positive area. Screens that merely touch the window are skipped too.
        if (w <= 0 || h <= 0) continue;
        // Strictly greater, so on a tie the screen listed first by the server stays.
        if (w * h > bestArea) {
            bestArea = w * h;
            best = screen;
        }
    }
    return best;
}

double Window::backingScaleFactor() const {
    if (auto own = screen()) return own->backingScaleFactor;
    if (auto server = mServer.lock())
        if (auto main = server->mainScreen()) return main->backingScaleFactor;
    return 2;
}

void Window::setLevel(std::int32_t level) {
    mLevel = level;
    changed();
}

// The only ordering call here that passes false as its last argument; `orderFrontRegardless` is
// the same with true. The minimised state is cleared after the server has ordered the window, so
// the hook runs once that is done.
void Window::orderFront() {
    if (auto server = mServer.lock()) server->orderWindow(*this, WindowServer::OrderPlace::front, 0, false);
    setMiniaturizedState(false);
}

void Window::orderFrontRegardless() {
    if (auto server = mServer.lock()) server->orderWindow(*this, WindowServer::OrderPlace::front, 0, true);
    setMiniaturizedState(false);
}

void Window::orderBack() {
    if (auto server = mServer.lock()) server->orderWindow(*this, WindowServer::OrderPlace::back, 0, true);
    setMiniaturizedState(false);
}

void Window::orderOut() {
    if (auto server = mServer.lock()) server->orderWindow(*this, WindowServer::OrderPlace::out, 0, true);
}

void Window::orderAbove(std::int64_t windowNumber) {
    if (auto server = mServer.lock())
        server->orderWindow(*this, WindowServer::OrderPlace::above, windowNumber, true);
    setMiniaturizedState(false);
}

void Window::orderBelow(std::int64_t windowNumber) {
    if (auto server = mServer.lock())
        server->orderWindow(*this, WindowServer::OrderPlace::below, windowNumber, true);
    setMiniaturizedState(false);
}

void Window::makeKeyAndOrderFront() {
    auto server = mServer.lock();
    if (!server) return;
    server->orderWindow(*this, WindowServer::OrderPlace::front, 0, true);
    server->makeKey(*this);
    setMiniaturizedState(false);
}

void Window::miniaturize() {
    auto server = mServer.lock();
    // A second call while minimised neither reaches the server nor runs the hook again.
    if (!server || mMiniaturized) return;
    server->miniaturizeWindow(*this);
    // Harmless if the server has already reported the new state during the call above: an equal
    // state is ignored.
    setMiniaturizedState(true);
}

void Window::deminiaturize() {
    // `orderFront` clears the flag and runs the hook, so nothing more is needed here.
    if (mMiniaturized) orderFront();
}

void Window::serverSetMiniaturized(bool miniaturized) { setMiniaturizedState(miniaturized); }

void Window::setManagedState(ManagedState state) {
    // Only the request is recorded, before the server is called. `mManagedState` waits for
    // `serverSetManagedState`, so the two can differ meanwhile.
    mRequestedManagedState = state;
    if (auto server = mServer.lock()) server->requestManagedState(*this, state);
}

void Window::serverSetManagedState(ManagedState state) {
    // What the window manager made of the window is what it asks for from now on (a window shown
    // again opens so).
    mRequestedManagedState = state;
    if (mManagedState == state) return;
    mManagedState = state;
    const auto keep = shared_from_this(); // the hook may drop the last other reference
    const auto hook = mDidChangeManagedState; // it may replace itself
    if (hook) hook();
}

void Window::setMiniaturizedState(bool miniaturized) {
    if (mMiniaturized == miniaturized) return;
    // Set before the hook runs, so the hook reads the new state and may itself reverse it.
    // `shared_from_this` requires the window to be owned by a `shared_ptr`, even when no hook is
    // set.
    mMiniaturized = miniaturized;
    const auto keep = shared_from_this(); // the hook may drop the last other reference
    const auto hook = miniaturized ? mDidMiniaturize : mDidDeminiaturize; // it may replace itself
    if (hook) hook();
}

bool Window::performWindowMove() {
    auto server = mServer.lock();
    // No edge means a move; `performWindowResize` makes the same call with an edge.
    return server && server->beginWindowMoveResize(*this, std::nullopt);
}

bool Window::performWindowResize(WindowEdge edge) {
    auto server = mServer.lock();
    return server && server->beginWindowMoveResize(*this, edge);
}

void Window::makeKeyWindow() {
    if (auto server = mServer.lock()) server->makeKey(*this);
}

void Window::close() {
    auto server = mServer.lock();
    if (!server) return;
    // Taken out first: the action may close the window again or set a new one.
    if (auto willClose = std::exchange(mWillClose, nullptr)) willClose();
    server->orderWindow(*this, WindowServer::OrderPlace::out, 0, true);
    server->windowDidClose(*this);
}

void Window::performClose() {
    // Kept while it runs: it may set another request or let the window go.
    const auto keep = shared_from_this();
    // A request replaces `close()`: the window stays open unless the request closes it.
    if (auto request = mCloseRequest) request();
    else close();
}

bool Window::canBecomeKey() const {
    // Borderless windows only take the keyboard as panels.
    return (mStyleMask & WindowStyle::kTitled) != 0 || mKind == WindowKind::panel;
}

// Stricter than `canBecomeKey`: a titled panel can take the keyboard but never be main, and a
// borderless window of kind `window` can be neither.
bool Window::canBecomeMain() const {
    return (mStyleMask & WindowStyle::kTitled) != 0 && mKind == WindowKind::window;
}

bool Window::isKeyWindow() const {
    auto server = mServer.lock();
    return server && server->isKey(*this);
}

bool Window::isMainWindow() const {
    auto server = mServer.lock();
    return server && server->isMain(*this);
}

double Window::alphaValue() const { return std::get<double>(mAlpha.model()); }

double Window::presentationAlphaValue() const {
    return std::get<double>(mAlpha.presentation(mAnimation->now()));
}

void Window::setAlphaValue(double alpha) {
    // Comes before the set, so that no earlier fade is left to act on the new value.
    mAlpha.removeAll(); // instant: a fade under way ends here
    mAlpha.set(std::clamp(alpha, 0.0, 1.0), std::nullopt, mAnimation->now());
    changed();
}

void Window::animateAlphaValue(double alpha) {
    // The animator always animates: with the open group's timing, or the default outside one.
    auto animation = mAnimation->implicitAnimation(true);
    mAlpha.set(std::clamp(alpha, 0.0, 1.0), animation, mAnimation->now());
    changed();
}

void Window::setOpaque(bool opaque) {
    mOpaque = opaque;
    changed();
}

Appearance Window::effectiveAppearance() const {
    if (mAppearance) return *mAppearance;
    auto server = mServer.lock();
    return server ? server->systemAppearance() : Appearance::aqua;
}

std::uint64_t Window::addTrackingArea(TrackingArea area) {
    // Overwrites whatever identity the caller filled in. Numbers start at 1 and are not handed out
    // again after a removal, so an old identity cannot hit a newer area.
    area.identity = mNextTrackingID++;
    mTrackingAreas.push_back(std::move(area));
    return mTrackingAreas.back().identity;
}

void Window::setMouseAreas(std::optional<std::vector<Rect>> areas) {
    // No value and an empty list compare as different: the first means the whole content, the
    // second no area at all.
    if (areas == mMouseAreas) return;
    mMouseAreas = std::move(areas);
    if (auto server = mServer.lock()) server->windowMouseAreasDidChange(*this);
}

void Window::removeTrackingArea(std::uint64_t identity) {
    std::erase_if(mTrackingAreas, [identity](const auto& a) { return a.identity == identity; });
}

// Both sides have a bottom-left origin, so a shift is enough: global (150, 220) in a window at
// (100, 200) is local (50, 20). The model frame is used, so during a frame animation the result
// refers to its target.
Point Window::convertFromScreen(Point global) const {
    const auto f = frame();
    return {global.x - f.x, global.y - f.y};
}

Point Window::convertToScreen(Point local) const {
    const auto f = frame();
    return {local.x + f.x, local.y + f.y};
}

std::shared_ptr<DisplayLink> Window::makeDisplayLink(
    std::function<void(const DisplayLinkFrame&)> callback) {
    auto server = mServer.lock();
    verify(server != nullptr, "a display link needs the window server");
    Screen fallback;
    // Looked up once, at the call: the link is made for the screen the window is on now.
    const auto own = screen();
    return server->makeDisplayLink(own ? *own : fallback, std::move(callback));
}

void Window::serverSetOcclusion(bool visibleOnScreen) {
    if (mVisibleOnScreen == visibleOnScreen) return;
    mVisibleOnScreen = visibleOnScreen;
    const auto keep = shared_from_this(); // a receiver may drop the last other reference
    mOcclusionChanged.send();
}

namespace {

// Another display, or the same one at another place, size, scale or rate. Its sleep, its room
// for the menu bar and Dock or its name are no change of screen for the window.
bool sameScreen(const std::optional<Screen>& a, const std::optional<Screen>& b) {
    // Two absent screens count as the same; gaining or losing a screen counts as a change.
    if (!a || !b) return a.has_value() == b.has_value();
    return a->displayID == b->displayID && a->uuid == b->uuid && a->frame == b->frame &&
           a->backingScaleFactor == b->backingScaleFactor &&
           a->maximumFramesPerSecond == b->maximumFramesPerSecond;
}

} // namespace

void Window::serverSetScreen(std::optional<Screen> screen) {
    const bool differs = !sameScreen(screen, mLastScreen);
    // Stored even when no signal follows, so that `serverLastScreen()` also has the details the
    // comparison ignores. The comparison has to come first, as the move empties the argument.
    mLastScreen = std::move(screen);
    if (!differs) return;
    const auto keep = shared_from_this();
    mScreenChanged.send();
}

void Window::serverDeliver(const Event& event) {
    if (!mEventHandler) return;
    const auto keep = shared_from_this();
    const auto handler = mEventHandler; // the handler may replace itself
    handler(event);
}

void Window::serverDeliverToTrackingArea(std::uint64_t identity, const Event& event) {
    for (const auto& area : mTrackingAreas) {
        // An identity that matches no area, such as one removed meanwhile, drops the event
        // silently.
        if (area.identity != identity || !area.handler) continue;
        const auto keep = shared_from_this();
        // A copy, because the handler may remove its own area and with it the stored function.
        const auto handler = area.handler;
        handler(event);
        // Leaving at once matters: the handler may have added or removed areas, which invalidates
        // the loop's position in the vector.
        return;
    }
}

void Window::changed() {
    if (auto server = mServer.lock()) server->windowDidChange(*this);
}

} // namespace tessaly::platform
