/*
 * Builds, refreshes and tears down the sky windows. Switching on runs rebuild() and then
 * subscribes it to screen changes; each rebuild discards the old windows and makes new ones
 * instead of matching them up. Later dates, places and energy changes reach a view only if
 * viewHoldsStill() lets it move, while a new view is rendered once regardless. The server is held
 * weakly, so start() and rebuild() lock it and return early when it is gone.
 */
#include "TessalyEngine/Sky/SkyBackdropController.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Windowing/AnimationContext.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "TessalyEngine/Overlay/Displays.hpp"
#include "TessalyEngine/Scenes/EnergyPolicy.hpp"
#include "TessalyEngine/Sky/SkyView.hpp"

namespace tessaly {

using platform::Window;

namespace {

ConnectedScreen displayScreen(const platform::Screen& screen) {
    return {.displayNumber = screen.displayID, .uuid = screen.uuid, .localizedName = screen.localizedName};
}

} // namespace

std::shared_ptr<SkyBackdropController> SkyBackdropController::make(std::shared_ptr<platform::WindowServer> server) {
    return std::make_shared<SkyBackdropController>(std::move(server));
}

// Reads the loop's date through the parameter, so `server` must not be null; only a weak reference
// to it is kept.
SkyBackdropController::SkyBackdropController(std::shared_ptr<platform::WindowServer> server)
    : mServer(server), mDate(server->mainLoop().date()) {}

// Hides the windows at once, without a fade. A screen notification that arrives later finds its
// weak pointer expired and does nothing.
SkyBackdropController::~SkyBackdropController() {
    for (const auto& entry : mWindows) {
        entry.view->setMotion(false);
        entry.window->orderOut();
    }
}

bool SkyBackdropController::holdsStill(const EnergyInputs& inputs) {
    if (EnergyPolicy::decide(inputs).paused) return true;
    if (inputs.onBattery || inputs.lowPowerMode) return true;
    if (inputs.thermal == EnergyInputs::Thermal::serious || inputs.thermal == EnergyInputs::Thermal::critical)
        return true;
    if (inputs.memory != EnergyInputs::Memory::normal) return true;
    return inputs.covered >= EnergyPolicy::mostlyCovered || inputs.mode == PerformanceMode::efficient;
}

// The manual hold is tested first, so the energy source is not called while it is on. With no
// source, or while the window reports no screen, the view counts as free to move.
bool SkyBackdropController::viewHoldsStill(const SkyWindow& entry) const {
    if (mHeldStill) return true;
    if (!mEnergyInputs) return false;
    const auto screen = entry.window->screen();
    if (!screen) return false;
    return holdsStill(mEnergyInputs(*screen));
}

// A server that is gone reads as motion not reduced, so callers test the server themselves.
bool SkyBackdropController::reduceMotion() const {
    const auto server = mServer.lock();
    return server && server->accessibilityDisplayShouldReduceMotion();
}

void SkyBackdropController::setEnabled(bool enabled) {
    // Repeating the current state must do nothing: a second switch-on would rebuild the windows
    // and register for screen changes again.
    if (enabled == mEnabled) return;
    mEnabled = enabled;
    if (enabled) start();
    else stop();
}

void SkyBackdropController::setCoordinate(SkyCoordinate coordinate) {
    mCoordinate = coordinate;
    // Passing the stored date back changes the place alone. Views held still pick up the new place
    // in refreshEnergy().
    show(mDate, 0);
}

void SkyBackdropController::setHeldStill(bool heldStill) {
    if (heldStill == mHeldStill) return;
    mHeldStill = heldStill;
    refreshEnergy();
}

void SkyBackdropController::setEnergyInputs(EnergyInputsSource source) {
    mEnergyInputs = std::move(source);
    refreshEnergy();
}

void SkyBackdropController::show(double date, double transition) {
    // Stored even while disabled, so that the next rebuild() starts from this date.
    mDate = date;
    if (!mEnabled) return;
    for (const auto& entry : mWindows)
        if (!viewHoldsStill(entry)) entry.view->show(mDate, mCoordinate, transition);
}

void SkyBackdropController::refreshEnergy() {
    for (const auto& entry : mWindows) {
        const bool still = viewHoldsStill(entry);
        // Read before setMotion() below, because only the step from still to moving needs a
        // catch-up picture; a refresh that changes nothing then costs no rendering.
        const bool wasMoving = entry.view->motion();
        entry.view->setMotion(!still);
        if (!wasMoving && !still) entry.view->show(mDate, mCoordinate, 0);
    }
}

void SkyBackdropController::start() {
    rebuild();
    const auto server = mServer.lock();
    if (!server) return;
    // A shared pointer captured here would let the observer keep the controller alive.
    // weak_from_this() needs a std::shared_ptr owner: without one the pointer stays empty and
    // screen changes are ignored.
    std::weak_ptr<SkyBackdropController> weak = weak_from_this();
    mScreenObserver = server->notificationCenter().addObserver(
        std::string(platform::WorkspaceNotifications::kApplicationDidChangeScreenParameters), nullptr,
        [weak](const platform::Notification&) {
            if (const auto self = weak.lock()) self->rebuild();
        });
}

void SkyBackdropController::stop() {
    // Removed first, so that a screen change cannot bring windows back after switching off.
    mScreenObserver.remove();
    // The member list is emptied before the fade starts: switching on again during the fade builds
    // a new set, fading in, while the old one leaves.
    auto leaving = std::move(mWindows);
    mWindows.clear();
    for (const auto& entry : leaving) entry.view->setMotion(false);
    const auto server = mServer.lock();
    if (!server || reduceMotion()) {
        for (const auto& entry : leaving) entry.window->orderOut();
        return;
    }
    // The completion copies the list, since it may run after stop() has returned; the copied
    // pointers keep the windows and views alive until the fade ends.
    server->animationContext()->runAnimationGroup(
        fade,
        [&] {
            for (const auto& entry : leaving) entry.window->animateAlphaValue(0);
        },
        [leaving] {
            for (const auto& entry : leaving) entry.window->orderOut();
        });
}

std::vector<platform::Screen> SkyBackdropController::skyScreens() const {
    const auto server = mServer.lock();
    if (!server) return {};
    const auto connected = server->screens();
    std::vector<ConnectedScreen> described;
    described.reserve(connected.size());
    for (const auto& screen : connected) described.push_back(displayScreen(screen));
    // The chosen screens keep the order of the connected ones: match them up in one pass.
    std::vector<platform::Screen> chosen;
    std::size_t next = 0;
    // With A, B, C connected and A, C wanted, `next` takes 0, moves to 1, skips B and takes 2. A
    // wanted screen without a match ends the result there.
    for (const auto& wanted : Displays::skyScreens(described)) {
        while (next < connected.size() && !(described[next] == wanted)) ++next;
        if (next == connected.size()) break;
        chosen.push_back(connected[next++]);
    }
    return chosen;
}

std::shared_ptr<Window> SkyBackdropController::makeWindow(const platform::Screen& screen, bool fadeIn) const {
    auto window = std::make_shared<Window>(mServer.lock(), screen.frame, platform::WindowStyle::kBorderless);
    window->setOpaque(false);
    window->setBackgroundColor(platform::Color::clear());
    window->setHasShadow(false);
    window->setIgnoresMouseEvents(true);
    window->setReleasedWhenClosed(false);
    window->setLevel(platform::WindowLevel::kDesktop);
    window->setCollectionBehavior(platform::CollectionBehavior::kCanJoinAllSpaces |
                                  platform::CollectionBehavior::kStationary |
                                  platform::CollectionBehavior::kIgnoresCycle);
    window->setFrame(screen.frame, false);
    // Starts transparent only when rebuild() will raise it with an animation; otherwise nothing
    // would make it visible later.
    window->setAlphaValue(fadeIn ? 0 : 1);
    return window;
}

void SkyBackdropController::rebuild() {
    const auto server = mServer.lock();
    if (!server) return;
    // Must be read before the list is cleared. Windows fade in only where none stood before, so a
    // screen change swaps them without a new fade.
    const bool fadeIn = mWindows.empty() && !reduceMotion();
    for (const auto& entry : mWindows) {
        entry.view->setMotion(false);
        entry.window->orderOut();
    }
    mWindows.clear();

    const auto screens = skyScreens();
    std::vector<SkyWindow> built;
    for (std::size_t index = 0; index < screens.size(); ++index) {
        const auto& screen = screens[index];
        auto window = makeWindow(screen, fadeIn);
        // The view's frame starts at 0, 0 because its layer lies inside the window; the screen's
        // own origin belongs to the window.
        auto view = SkyView::make({0, 0, screen.frame.width, screen.frame.height}, seedBase + index,
                                  server->animationContext());
        window->contentLayer()->addSublayer(view->layer());
        view->setWindow(window);
        window->orderFrontRegardless();
        // Rendered without asking viewHoldsStill(), so that a view about to be held still has a
        // picture to keep.
        view->show(mDate, mCoordinate, 0);
        if (fadeIn)
            server->animationContext()->runAnimationGroup(fade, [&] { window->animateAlphaValue(1); });
        built.push_back({std::move(window), std::move(view)});
    }
    mWindows = std::move(built);
    // New views follow the energy rule at once instead of moving until the next energy refresh.
    for (const auto& entry : mWindows) entry.view->setMotion(!viewHoldsStill(entry));
}

} // namespace tessaly
