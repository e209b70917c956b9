// The delegate's side of the settings: pushing the models into the engine controllers and
// keeping the Dock presence in step with the open windows.
#include "TessalyApp/AppDelegate.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Windowing/Virtual/Compositor.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/Now/EnergySettings.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/Now/SceneEditor.hpp"
#include "TessalyApp/Now/TiltSettings.hpp"
#include "TessalyApp/Settings/AppIcon.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyApp/Telemetry/UsageReporter.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"
#include "TessalyApp/Wallpaper/StillBackground.hpp"
#include "TessalyApp/Wallpaper/UnreadablePictureNote.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Overlay/WallpaperBackdropController.hpp"
#include "TessalyEngine/Overlay/WeatherOverlayController.hpp"
#include "TessalyEngine/Scenes/EnergyMonitor.hpp"
#include "TessalyEngine/Scenes/TiltController.hpp"
#include "TessalyEngine/Sky/SkyBackdropController.hpp"
#include "TessalyEngine/Sky/SkyView.hpp"

#include <algorithm>
#include <cmath>

#include <map>

namespace tessaly {

namespace {

// Carries the choices held in the settings models over to the engine's weather overlay, sky and
// wallpaper controllers, and on to the still desktop background, the lock screen and the usage
// reporter. apply() serves the weather and sky side and applyWallpaper() the wallpaper side; both
// call applyStillBackground(), which reads the models afresh instead of taking arguments.
// mStillSkyDate is shared between these steps: it holds the date of the sky picture last set as
// the background, and is cleared when a picture file replaces it or the background is restored.
// The flags of the three kinds of window decide together on the application's presence and on how
// long its decoded icon is kept.
const platform::Log& wallpaperLog() {
    static const platform::Log log("quaystone.tessaly", "wallpaper");
    return log;
}

// The sky over the main screen at `date`, as the sky window there would show it (without the
// stars' twinkle), at the screen's pixel size up to 3840 pixels wide.
std::optional<platform::Bitmap> skyPicture(platform::WindowServer& server, SkyCoordinate coordinate, double date) {
    const auto screens = server.screens();
    if (screens.empty()) return std::nullopt;
    const auto& screen = screens.front();
    // The smaller factor wins. A screen 1440 wide at factor 2 keeps 2 and gives 2880 pixels; one
    // 2560 wide at factor 2 is held to 3840 / 2560 = 1.5 and gives 3840. The inner max keeps a
    // zero width from being a divisor.
    const double scale = std::min(screen.backingScaleFactor, 3840 / std::max(screen.frame.width, 1.0));
    const int width = int(std::lround(screen.frame.width * scale));
    const int height = int(std::lround(screen.frame.height * scale));
    if (width < 1 || height < 1) return std::nullopt;
    // The view is laid out in the screen's own units, not in pixels; the density comes in through
    // canvas.scale below. Passing the pixel size here as well would scale the sky twice.
    auto view = SkyView::make({0, 0, screen.frame.width, screen.frame.height}, SkyBackdropController::seedBase,
                              server.animationContext());
    view->setMotion(false);
    view->show(date, coordinate, 0);
    platform::Bitmap picture(width, height);
    platform::Canvas canvas(picture);
    canvas.scale(scale, scale);
    if (const auto& layer = view->layer()) platform::Compositor::drawLayerTree(canvas, *layer);
    return picture;
}

} // namespace

Wallpaper::Light AppDelegate::light(SkyPhase phase) {
    switch (phase) {
    case SkyPhase::night: return Wallpaper::Light::night;
    case SkyPhase::dawn: return Wallpaper::Light::dusk;
    case SkyPhase::sunrise: return Wallpaper::Light::goldenHour;
    case SkyPhase::day: return Wallpaper::Light::day;
    case SkyPhase::goldenHour: return Wallpaper::Light::goldenHour;
    case SkyPhase::sunset: return Wallpaper::Light::goldenHour;
    case SkyPhase::dusk: return Wallpaper::Light::dusk;
    }
    // Reached just for a value outside the enumerators. The switch has no default, so a compiler
    // that checks switches can point at a phase added later.
    return Wallpaper::Light::day;
}

void AppDelegate::apply() {
    mSettings->apply(*mOverlay);
    mOverlay->setSuspended(mSettingsPreviewVisible);
    // Must come before the two steps that ask mSky->isEnabled(): the setOthersAnimate call just
    // below and desktopShowing() at the end. Set later, both would work from the previous state.
    mSky->setEnabled(mSkyPreviewing || mSettings->effectiveSky());
    mWallpaperBackdrop->setOthersAnimate(mSettings->rainOn() || mSettings->snowOn() || mSettings->firefliesOn() ||
                                         mSky->isEnabled());
    applyStillBackground();
    refreshStatus();
    mEnvironment.usage->desktopShows(desktopShowing());
}

void AppDelegate::applyStillBackground() {
    if (!mStillBackground) return;
    const auto selected = WallpaperCatalog::wallpaper(mWallpaper->selectedID(), mWallpaper->catalog());
    // The lock-screen mirror, where it runs, sets the same background with the wallpaper itself.
    const bool mirrored = mLockScreenMirror && mLockScreenMirror->isShowing();
    // With the mirror showing, this branch and the sky branch are both skipped, so control reaches
    // restore() at the end. So does a wallpaper that is on but is a scene, or whose picture file
    // is gone.
    if (!mirrored && mWallpaper->isOn() && selected && selected->source.kind == WallpaperSource::Kind::image &&
        WallpaperSettings::fileExists(*mEnvironment.presence, *selected)) {
        // Clearing the date once the file is up means a later return to the sky draws a new
        // picture at once, whatever the interval below says.
        if (mStillBackground->showFile(selected->source.url)) mStillSkyDate.reset();
        return;
    }
    if (!mirrored && !mWallpaper->isOn() && mSettings->effectiveSky()) {
        // A preview the user drags or plays through stays in the settings window.
        if (mSkyPreviewing && mStillBackground->shown()) return;
        const double date = mSkyModel->shownDate();
        // Skips the costly drawing while the sky has moved less than the interval since the last
        // picture. The difference is absolute because the shown date can also go backwards, and
        // shown() is asked so that a background no longer in place is drawn again without waiting.
        if (mStillSkyDate && std::abs(date - *mStillSkyDate) < kStillSkyInterval && mStillBackground->shown()) return;
        if (const auto picture = skyPicture(*mEnvironment.server, mSky->coordinate(), date))
            if (mStillBackground->showPicture(*picture)) mStillSkyDate = date;
        return;
    }
    mStillSkyDate.reset();
    mStillBackground->restore();
}

void AppDelegate::applyWallpaper() {
    mWallpaperBackdrop->setPrefersWebScenes(mEnvironment.defaults.boolForKey("scenes.useWebView"));
    const auto own = mWallpaper->ownWallpapers();
    const auto selected = WallpaperCatalog::wallpaper(mWallpaper->selectedID(), mWallpaper->catalog());
    // Every scene on the desktop shows its stored options, or the ones from before an open edit.
    std::map<std::string, WallpaperSource> sources;
    // Keyed by wallpaper id, while the sources are keyed by display. One scene on two displays
    // therefore has two sources and a single set of options, which addScene ensures by leaving an
    // id it has already met.
    std::map<std::string, SceneOptionValues> options;
    const auto addScene = [&](const Wallpaper& wallpaper) {
        if (wallpaper.source.kind != WallpaperSource::Kind::scene || options.contains(wallpaper.id)) return;
        if (const auto* descriptor = mEnvironment.sceneCatalog->manifest(wallpaper.id))
            options.emplace(wallpaper.id, mEnvironment.sceneEditor->desktopValues(wallpaper.id, *descriptor));
    };
    for (const auto& [key, wallpaper] : own) {
        sources.emplace(key, wallpaper.source);
        addScene(wallpaper);
    }
    if (selected) addScene(*selected);
    mWallpaperBackdrop->setSceneOptions(std::move(options));
    mWallpaperBackdrop->setSources(std::move(sources));
    mWallpaperBackdrop->setSource(selected ? std::optional<WallpaperSource>(selected->source) : std::nullopt);
    // Switched on last, when the backdrop already holds its options, per-display sources and
    // shared source. The lock-screen update must follow, since its route can ask this backdrop for
    // snapshots of the scene.
    mWallpaperBackdrop->setEnabled(mWallpaper->isOn() && selected && WallpaperSettings::fileExists(*mEnvironment.presence, *selected));
    updateLockScreen();
    applyStillBackground();
    mEnvironment.usage->desktopShows(desktopShowing());
    noteUnreadablePictures();
}

void AppDelegate::noteUnreadablePictures() {
    // The wallpaper windows say what they cannot read; a missing shared picture never reaches them.
    const auto selected = WallpaperCatalog::wallpaper(mWallpaper->selectedID(), mWallpaper->catalog());
    // The insert stands last in the condition, so a url is remembered just when its picture is
    // really missing, and its second value is true the first time alone. This runs at every
    // applyWallpaper(), and without the set it would log the same picture each time.
    if (mWallpaper->isOn() && selected && selected->source.kind == WallpaperSource::Kind::image &&
        !WallpaperSettings::fileExists(*mEnvironment.presence, *selected) && mSaidMissing.insert(selected->source.url).second)
        wallpaperLog().error("the wallpaper picture " + selected->source.url.string() +
                             " is missing: the desktop's own picture shows instead");
    if (mEnvironment.desk)
        mEnvironment.desk->setUnreadable(UnreadablePictureNote::of(*mWallpaper, *mEnvironment.presence, mWallpaperBackdrop->unreadablePictures()));
}

void AppDelegate::applyEnergySettings() {
    const auto& energy = *mEnvironment.energySettings;
    const auto& monitor = mWallpaperBackdrop->energy();
    monitor->setMode(energy.mode());
    monitor->setPauseOnBattery(energy.pauseOnBattery());
    monitor->setPauseInLowPowerMode(energy.pauseInLowPowerMode());
    mWallpaperBackdrop->applyEnergy();
    // The lock-screen route picks up the new pause rules.
    if (mLockScreenSettings && mLockScreenSettings->liveWallpaper()) updateLockScreen();
}

void AppDelegate::applyTilt() {
    auto& tilt = *mEnvironment.tiltSettings;
    const auto& controller = mWallpaperBackdrop->tilt();
    const bool sensor = controller->hasSensor();
    tilt.setHasSensor(sensor);
    // Following the machine's movement needs a sensor, so without one the controller gets the
    // table mode instead. The stored choice is left as it is and applies again where a sensor is
    // found.
    controller->setMode(tilt.mode() == TiltMode::followMac && !sensor ? TiltMode::table : tilt.mode());
    controller->setShakeToRoll(sensor && tilt.shakeToRoll());
}

std::optional<std::string> AppDelegate::desktopShowing() const {
    if (mWallpaperBackdrop->isEnabled()) {
        const auto selected = WallpaperCatalog::wallpaper(mWallpaper->selectedID(), mWallpaper->catalog());
        return selected ? std::optional<std::string>(selected->id) : std::nullopt;
    }
    if (mSky->isEnabled()) return "_sky";
    return std::nullopt;
}

void AppDelegate::followSkyDate(double date) {
    mSky->show(date, mSkyModel->transition());
    // A set date means the still background is a sky picture, the one case that has to follow the
    // clock. The interval check in applyStillBackground() then decides whether this step is worth
    // a new drawing.
    if (mStillSkyDate) applyStillBackground();
}

void AppDelegate::followSkyPreview(bool dragging, bool playing) {
    mSkyPreviewing = playing || dragging;
    mSky->setEnabled(mSkyPreviewing || mSettings->effectiveSky());
}

void AppDelegate::wallpaperFollowsLight(double date) {
    if (!mWallpaper->followsTime()) return;
    mWallpaper->lightChanged(light(mSkyModel->timeline().phase(date)));
}


void AppDelegate::settingsPreviewVisibilityChanged(bool visible) {
    mSettingsPreviewVisible = visible;
    apply();
}

void AppDelegate::settingsWindowOpenChanged(bool open) {
    mSettingsOpen = open;
    updateActivationPolicy();
    if (open) return;
    // A closed window ends any scene edit, on the next turn and only if it stayed closed.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The flag is checked again on that turn: a window closed and reopened in between keeps its
    // edit.
    mEnvironment.server->mainLoop().async([weak] {
        auto self = weak.lock();
        if (self && !self->mSettingsOpen) self->mEnvironment.sceneEditor->cancel();
    });
}

void AppDelegate::updateActivationPolicy() {
    const bool windowOpen = mSettingsOpen || mOnboardingOpen || mUpdateOpen;
    mEnvironment.server->setActivationPolicy(windowOpen ? platform::ActivationPolicy::regular
                                                        : platform::ActivationPolicy::accessory);
    if (!windowOpen) mApplicationIcon.reset();
}

std::shared_ptr<const platform::Bitmap> AppDelegate::applicationIcon() const {
    if (!(mSettingsOpen || mOnboardingOpen || mUpdateOpen)) return nullptr;
    // Decoded at the first request and then shared until updateActivationPolicy() finds no window
    // open. A failed decode stores nothing, so the next request tries again.
    if (!mApplicationIcon)
        if (auto icon = AppIcon::decoded(512)) mApplicationIcon = std::make_shared<const platform::Bitmap>(std::move(*icon));
    return mApplicationIcon;
}

} // namespace tessaly
