// The delegate's side of the settings: pushing the models into the engine controllers and
// keeping the Dock presence in step with the open windows.
#include "TessalyApp/AppDelegate.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/Now/EnergySettings.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/Now/SceneEditor.hpp"
#include "TessalyApp/Now/TiltSettings.hpp"
#include "TessalyApp/Settings/AppIcon.hpp"
#include "TessalyApp/Settings/WeatherSettings.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyApp/Telemetry/UsageReporter.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Overlay/WallpaperBackdropController.hpp"
#include "TessalyEngine/Overlay/WeatherOverlayController.hpp"
#include "TessalyEngine/Scenes/EnergyMonitor.hpp"
#include "TessalyEngine/Scenes/TiltController.hpp"
#include "TessalyEngine/Sky/SkyBackdropController.hpp"

#include <map>

namespace tessaly {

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
    return Wallpaper::Light::day;
}

void AppDelegate::apply() {
    mSettings->apply(*mOverlay);
    mOverlay->setSuspended(mSettingsPreviewVisible);
    mSky->setEnabled(mSkyPreviewing || mSettings->effectiveSky());
    mWallpaperBackdrop->setOthersAnimate(mSettings->rainOn() || mSettings->snowOn() || mSettings->firefliesOn() ||
                                         mSky->isEnabled());
    refreshStatus();
    mEnvironment.usage->desktopShows(desktopShowing());
}

void AppDelegate::applyWallpaper() {
    mWallpaperBackdrop->setPrefersWebScenes(mEnvironment.defaults.boolForKey("scenes.useWebView"));
    const auto own = mWallpaper->ownWallpapers();
    const auto selected = WallpaperCatalog::wallpaper(mWallpaper->selectedID(), mWallpaper->catalog());
    // Every scene on the desktop shows its stored options, or the ones from before an open edit.
    std::map<std::string, WallpaperSource> sources;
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
    mWallpaperBackdrop->setEnabled(mWallpaper->isOn() && selected && WallpaperSettings::fileExists(*selected));
    updateLockScreen();
    mEnvironment.usage->desktopShows(desktopShowing());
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

void AppDelegate::followSkyDate(double date) { mSky->show(date, mSkyModel->transition()); }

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
    mEnvironment.server->mainLoop().async([weak] {
        auto self = weak.lock();
        if (self && !self->mSettingsOpen) self->mEnvironment.sceneEditor->cancel();
    });
}

void AppDelegate::updateActivationPolicy() {
    const bool windowOpen = mSettingsOpen || mOnboardingOpen || mUpdateOpen;
    mEnvironment.server->setActivationPolicy(windowOpen ? platform::ActivationPolicy::regular
                                                        : platform::ActivationPolicy::accessory);
    mApplicationIcon.reset();
    if (windowOpen)
        if (auto icon = AppIcon::decoded(512)) mApplicationIcon = std::make_shared<const platform::Bitmap>(std::move(*icon));
}

} // namespace tessaly
