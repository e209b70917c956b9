#include "TessalyEngine/Overlay/WeatherOverlayController.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "TessalyEngine/Core/SurfaceBuilder.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Effects/FirefliesEffect.hpp"
#include "TessalyEngine/Effects/GlassDropsEffect.hpp"
#include "TessalyEngine/Effects/LightningEffect.hpp"
#include "TessalyEngine/Effects/RainEffect.hpp"
#include "TessalyEngine/Effects/SnowEffect.hpp"
#include "TessalyEngine/Effects/Snowballs.hpp"
#include "TessalyEngine/Overlay/Displays.hpp"
#include "TessalyEngine/Overlay/DockTracker.hpp"
#include "TessalyEngine/Overlay/RefractionCapture.hpp"
#include "TessalyEngine/Overlay/ScreenLayoutKey.hpp"
#include "TessalyEngine/Overlay/ScreenOverlay.hpp"
#include "TessalyEngine/Overlay/WindowTracker.hpp"
#include "TessalyEngine/Scenes/EnergyPolicy.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

namespace {

ConnectedScreen describe(const Screen& screen) {
    return {screen.displayID, screen.uuid, screen.localizedName};
}

// A global top-left frame in the top-left points of a screen whose corner is at `origin`.
ScreenRect local(const Rect& frame, Point origin) {
    return {float(frame.minX() - origin.x), float(frame.minY() - origin.y), float(frame.width),
            float(frame.height)};
}

bool animates(const ScreenOverlay& overlay) {
    return !overlay.link() || !overlay.link()->isPaused();
}

} // namespace

WeatherOverlayController::WeatherOverlayController(std::shared_ptr<WindowServer> server,
                                                   std::shared_ptr<Dock> dock,
                                                   std::shared_ptr<ScreenCapture> screenCapture,
                                                   std::shared_ptr<GpuDevice> device)
    : mServer(server), mDock(std::move(dock)), mScreenCapture(std::move(screenCapture)),
      mDevice(std::move(device)) {}

WeatherOverlayController::~WeatherOverlayController() {
    stop();
}

void WeatherOverlayController::start() {
    const auto server = mServer.lock();
    if (!server || isStarted()) return;
    mScreenObserver = server->notificationCenter().addObserver(
        std::string(WorkspaceNotifications::kApplicationDidChangeScreenParameters), nullptr,
        [weak = weak_from_this()](const Notification&) {
            if (auto self = weak.lock()) self->rebuild();
        });
    // A compositing manager coming or going moves the weather over or behind the windows.
    mAbilitiesObserver = server->notificationCenter().addObserver(
        std::string(WorkspaceNotifications::kDesktopAbilitiesDidChange), nullptr,
        [weak = weak_from_this()](const Notification&) {
            if (auto self = weak.lock()) self->rebuild();
        });
    // A new desktop picture goes under the weather of panels drawn over it: the desktop's own, or
    // a new picture of our own window in the desktop's band.
    const auto refreshBackdrops = [weak = weak_from_this()](const Notification&) {
        auto self = weak.lock();
        if (!self) return;
        for (const auto& overlay : self->mOverlays) self->refreshBackdrop(*overlay);
    };
    mPictureObserver = server->notificationCenter().addObserver(
        std::string(WorkspaceNotifications::kDesktopPicturesDidChange), nullptr, refreshBackdrops);
    mBackgroundObserver = server->notificationCenter().addObserver(
        std::string(WorkspaceNotifications::kDesktopBackgroundDidChange), nullptr, refreshBackdrops);
    rebuild();
}

bool WeatherOverlayController::desktopShowsWeather() const {
    const auto server = mServer.lock();
    return server && server->allowsDesktopWindows() && server->blendsTransparentWindows();
}

WeatherPlacement WeatherOverlayController::effectivePlacement() const {
    return desktopShowsWeather() ? mPlacement : WeatherPlacement::behindWindows;
}

// Without a compositing manager the panels stand behind the windows and are opaque: each draws
// its weather over the desktop's own picture of its screen (read again whenever the panels are
// rebuilt, as the compositing manager went or the screens changed, and whenever that picture
// changes). Null while panels may be clear.
std::shared_ptr<const Bitmap> WeatherOverlayController::desktopBackdrop(const Screen& screen) const {
    const auto server = mServer.lock();
    if (!server || desktopShowsWeather()) return nullptr;
    auto picture = server->desktopBackground(screen);
    if (!picture) {
        picture = Bitmap(1, 1);
        picture->fill({0, 0, 0, 255});
    }
    return std::make_shared<const Bitmap>(std::move(*picture));
}

void WeatherOverlayController::refreshBackdrop(ScreenOverlay& overlay) const {
    auto backdrop = desktopBackdrop(overlay.screen());
    if (backdrop || overlay.hasDesktopBackdrop()) overlay.setDesktopBackdrop(std::move(backdrop));
}

void WeatherOverlayController::stop() {
    if (mSurfaceTimer) mSurfaceTimer->invalidate();
    mSurfaceTimer.reset();
    mScreenObserver.remove();
    mScreenObserver = {};
    mAbilitiesObserver.remove();
    mAbilitiesObserver = {};
    mPictureObserver.remove();
    mPictureObserver = {};
    mBackgroundObserver.remove();
    mBackgroundObserver = {};
    for (const auto& overlay : mOverlays) {
        overlay->onActivityChange = nullptr;
        overlay->retire();
    }
    mOverlays.clear();
}

void WeatherOverlayController::refreshEnergy() {
    apply();
}

int WeatherOverlayController::particleCount() const {
    int count = 0;
    for (const auto& overlay : mOverlays)
        count += overlay->scene().particleCount();
    return count;
}

// The screens on which weather is wanted, in the window server's order.
std::vector<Screen> WeatherOverlayController::weatherScreens() const {
    const auto server = mServer.lock();
    if (!server) return {};
    const auto connected = server->screens();
    std::vector<ConnectedScreen> described;
    described.reserve(connected.size());
    for (const auto& screen : connected)
        described.push_back(describe(screen));
    std::vector<Screen> chosen;
    std::size_t next = 0;
    for (const auto& wanted : Displays::weatherScreens(described)) {
        while (next < connected.size() && !(described[next] == wanted))
            ++next;
        if (next == connected.size()) break;
        chosen.push_back(connected[next++]);
    }
    return chosen;
}

void WeatherOverlayController::rebuild() {
    // Through XWayland a window over the whole desktop would cover the native windows or take
    // their clicks: there is no overlay at all. Without a compositing manager the overlays stand
    // behind the windows, opaque (see desktopBackdrop).
    const auto server = mServer.lock();
    const auto screens = server && server->allowsDesktopWindows() ? weatherScreens() : std::vector<Screen>{};
    std::vector<ScreenLayoutKey> oldKeys;
    for (const auto& overlay : mOverlays)
        oldKeys.push_back(overlay->layoutKey());
    std::vector<ScreenLayoutKey> newKeys;
    for (const auto& screen : screens)
        newKeys.push_back(ScreenLayoutKey::of(screen));
    const auto plan = ScreenLayoutKey::plan(oldKeys, newKeys);

    std::vector<bool> reused(mOverlays.size(), false);
    for (const auto& [newIndex, oldIndex] : plan.kept)
        reused[oldIndex] = true;
    for (std::size_t j = 0; j < mOverlays.size(); ++j) {
        if (reused[j]) continue;
        mOverlays[j]->onActivityChange = nullptr;
        mOverlays[j]->retire();
    }

    std::vector<std::shared_ptr<ScreenOverlay>> overlays;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (const auto kept = plan.kept.find(i); kept != plan.kept.end()) {
            auto& overlay = mOverlays[kept->second];
            overlay->setScreen(screens[i]);
            refreshBackdrop(*overlay);
            overlays.push_back(overlay);
        } else if (auto overlay = makeOverlay(screens[i], i)) {
            overlays.push_back(std::move(overlay));
        }
    }
    mOverlays = std::move(overlays);
    apply();
    refreshSurfaces();
}

std::shared_ptr<ScreenOverlay> WeatherOverlayController::makeOverlay(const Screen& screen,
                                                                     std::size_t index) {
    const std::uint64_t seed = kFirstSeed + kSeedStep * std::uint64_t(index);
    auto overlay = ScreenOverlay::make(mServer.lock(), screen, seed, mDevice, effectivePlacement(),
                                       desktopBackdrop(screen));
    if (!overlay) return nullptr; // no sprite pipeline: this screen gets no weather
    if (mScreenCapture)
        overlay->setCaptureMaker(
            [capture = mScreenCapture](std::uint32_t displayID,
                                       const std::shared_ptr<GpuDevice>& device) {
                return std::static_pointer_cast<ScreenOverlay::Capture>(
                    RefractionCapture::make(capture, displayID, device));
            });
    overlay->onActivityChange = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->updateTimer();
    };
    return overlay;
}

void WeatherOverlayController::apply() {
    const auto server = mServer.lock();
    const bool reduceMotion = server && server->accessibilityDisplayShouldReduceMotion();
    for (std::size_t i = 0; i < mOverlays.size(); ++i)
        applyTo(*mOverlays[i], i == 0, reduceMotion);
    wakeOverlays();
    updateTimer();
}

void WeatherOverlayController::applyTo(ScreenOverlay& overlay, bool first, bool reduceMotion) {
    auto& scene = overlay.scene();
    scene.rain().setTargetIntensity(mRain);
    scene.snow().setTargetIntensity(mSnow);
    scene.fireflies().setTargetIntensity(mFireflies);
    scene.fireflies().setCalm(reduceMotion);
    scene.context().wind.strength = mWind;
    scene.rain().setKind(mRainKind);
    scene.lightning().setLevel(mLightningLevel);
    scene.lightning().setTargetIntensity(mLightningLevel == LightningLevel::off ? 0 : 1);
    scene.lightning().setCalm(reduceMotion);

    const auto placement = effectivePlacement();
    if (overlay.placement() != placement) {
        // Snow lying on the old surfaces would hang in the air: it vanishes with the move.
        overlay.setPlacement(placement);
        if (const auto& window = overlay.window()) window->setIgnoresMouseEvents(true);
        overlay.setHolding(false);
        overlay.setLastGrab(std::nullopt);
        scene.context().piles = SnowPiles{};
        if (const auto& window = overlay.window(); window && window->isVisible()) window->orderFrontRegardless();
    }

    const bool over = placement == WeatherPlacement::overWindows;
    scene.glass().setTargetIntensity(over && mGlassDrops ? 1 : 0);
    scene.snow().setSnowmanEnabled(over && mSnowman);
    if (scene.snowballs().enabled() != (over && mSnowballs)) {
        scene.snowballs().setEnabled(over && mSnowballs);
        // The held ball is gone with the others, and the panel now lets the pointer through, so
        // no release would ever end the hold: end it here, or the panel would take the mouse
        // for a ball that is no longer there once snowballs come back.
        if (!scene.snowballs().enabled() && overlay.holding()) {
            overlay.setHolding(false);
            overlay.setLastGrab(std::nullopt);
            if (const auto server = mServer.lock()) server->setCursor(Cursor::arrow);
        }
    }
    const bool refraction = mRefraction && mGlassDrops && over;
    scene.glass().setRefraction(refraction);
    overlay.setRefraction(refraction);

    std::optional<EnergyPolicy::WeatherVerdict> verdict;
    if (mEnergyInputs) verdict = EnergyPolicy::weather(mEnergyInputs(overlay.screen()));
    std::optional<int> cap = mFrameRateCap;
    if (verdict && verdict->cap) cap = cap ? std::min(*cap, *verdict->cap) : *verdict->cap;
    overlay.setFrameRateCap(cap);

    scene.rain().setDropSize(mRainDropSize);
    scene.rain().setLandsOnWindows(mRainLandsOnWindows || !over);
    scene.snow().setLandsOnWindows(mSnowLandsOnWindows || !over);
    scene.setSuspended(mSuspended || (verdict && verdict->suspend));
    scene.lightning().onStrike = first ? mOnStrike : nullptr;
}

// Only the controller resumes a paused overlay: when a setting has given its scene work again.
void WeatherOverlayController::wakeOverlays() {
    for (const auto& overlay : mOverlays) {
        const auto& link = overlay->link();
        if (!link || !link->isPaused() || overlay->scene().isIdle()) continue;
        overlay->setLastTimestamp(0);
        link->setPaused(false);
        if (overlay->onActivityChange) overlay->onActivityChange();
    }
}

void WeatherOverlayController::updateTimer() {
    const bool anyAnimates = std::any_of(mOverlays.begin(), mOverlays.end(),
                                         [](const auto& overlay) { return animates(*overlay); });
    if (!anyAnimates) {
        if (mSurfaceTimer) mSurfaceTimer->invalidate();
        mSurfaceTimer.reset();
        return;
    }
    const auto server = mServer.lock();
    if (!server || !isStarted() || mSurfaceTimer) return;
    mSurfaceTimer =
        server->mainLoop().scheduleTimer(kSurfaceInterval, true, [weak = weak_from_this()](Timer&) {
            if (auto self = weak.lock()) self->refreshSurfaces();
        });
    refreshSurfaces();
}

void WeatherOverlayController::refreshSurfaces() {
    ++mSurfaceRefreshes;
    const bool allIdle = std::all_of(mOverlays.begin(), mOverlays.end(),
                                     [](const auto& overlay) { return overlay->scene().isIdle(); });
    if (allIdle) return;
    if (effectivePlacement() == WeatherPlacement::behindWindows)
        refreshBehindWindows();
    else
        refreshOverWindows();
}

// Behind the windows the weather sees no windows: the ground, and whatever the wallpaper scene
// offers.
void WeatherOverlayController::refreshBehindWindows() {
    for (const auto& overlay : mOverlays) {
        auto& scene = overlay->scene();
        const Float2 size = scene.context().size;
        std::vector<Surface> surfaces{SurfaceBuilder::bareGround(size)};
        if (mSceneSurfaces) {
            auto extra = mSceneSurfaces(overlay->screen());
            surfaces.insert(surfaces.end(), std::make_move_iterator(extra.begin()),
                            std::make_move_iterator(extra.end()));
        }
        scene.setSurfaces(std::move(surfaces));
    }
}

// Window and panel tops, the Dock's top and the ground, from one reading of the window list and
// the Dock shared by every screen; windows of other screens fall outside each screen's bounds.
void WeatherOverlayController::refreshOverWindows() {
    const auto server = mServer.lock();
    if (!server) return;
    std::optional<Rect> dock;
    if (mDock) {
        dock = DockTracker::exactFrame(*mDock);
        if (!dock) dock = DockTracker::estimatedFrame(*server, *mDock);
    }
    // tessaly's own ordinary windows (the settings window) stand among the others under the
    // weather: they hide the tops and the ground behind them, but catch nothing themselves.
    const auto windows = WindowTracker::onScreenWindows(*server, server->processIdentifier(),
                                                        WindowTracker::OwnWindows::covering);
    const bool landing = mRainLandsOnWindows || mSnowLandsOnWindows;

    for (const auto& overlay : mOverlays) {
        auto& scene = overlay->scene();
        const Float2 size = scene.context().size;
        const Point origin = overlay->origin();
        std::vector<SurfaceBuilder::Window> tops;
        std::vector<ScreenRect> all;
        for (const auto& window : windows) {
            const auto rect = local(window.bounds, origin);
            all.push_back(rect);
            if (landing) tops.push_back({window.id, rect, !window.isOwn});
        }
        std::optional<ScreenRect> dockRect;
        if (dock) dockRect = local(*dock, origin);
        scene.setSurfaces(SurfaceBuilder::desktop(tops, all, dockRect, size));
    }
}

void WeatherOverlayController::setRain(float value) {
    mRain = value;
    apply();
}

void WeatherOverlayController::setSnow(float value) {
    mSnow = value;
    apply();
}

void WeatherOverlayController::setFireflies(float value) {
    mFireflies = value;
    apply();
}

void WeatherOverlayController::setWind(float value) {
    mWind = value;
    apply();
}

void WeatherOverlayController::setRainLandsOnWindows(bool value) {
    mRainLandsOnWindows = value;
    apply();
}

void WeatherOverlayController::setSnowLandsOnWindows(bool value) {
    mSnowLandsOnWindows = value;
    apply();
}

void WeatherOverlayController::setRainKind(RainKind value) {
    mRainKind = value;
    apply();
}

void WeatherOverlayController::setLightningLevel(LightningLevel value) {
    mLightningLevel = value;
    apply();
}

void WeatherOverlayController::setGlassDrops(bool value) {
    mGlassDrops = value;
    apply();
}

void WeatherOverlayController::setSnowman(bool value) {
    mSnowman = value;
    apply();
}

void WeatherOverlayController::setSnowballs(bool value) {
    mSnowballs = value;
    apply();
}

void WeatherOverlayController::setRefraction(bool value) {
    mRefraction = value;
    apply();
}

void WeatherOverlayController::setFrameRateCap(std::optional<int> value) {
    mFrameRateCap = value;
    apply();
}

void WeatherOverlayController::setEnergyInputs(EnergyInputsProvider provider) {
    mEnergyInputs = std::move(provider);
    apply();
}

void WeatherOverlayController::setPlacement(WeatherPlacement value) {
    mPlacement = value;
    apply();
    refreshSurfaces();
}

void WeatherOverlayController::setRainDropSize(float value) {
    mRainDropSize = value;
    apply();
}

void WeatherOverlayController::setSuspended(bool value) {
    mSuspended = value;
    apply();
}

void WeatherOverlayController::setOnStrike(std::function<void(const StrikeEvent&)> callback) {
    mOnStrike = std::move(callback);
    apply();
}

} // namespace tessaly
