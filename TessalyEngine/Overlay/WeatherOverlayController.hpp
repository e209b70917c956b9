#pragma once

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Screen.hpp"
#include "TessalyEngine/Core/Surface.hpp"
#include "TessalyEngine/Effects/LightningLevel.hpp"
#include "TessalyEngine/Effects/RainKind.hpp"
#include "TessalyEngine/Effects/StrikeEvent.hpp"
#include "TessalyEngine/Overlay/WeatherPlacement.hpp"
#include "TessalyEngine/Scenes/EnergyInputs.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly::platform {
class Bitmap;
class Dock;
class GpuDevice;
class ScreenCapture;
class Timer;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

class ScreenOverlay;

// Live weather on the desktop: one screen overlay per screen chosen for weather, rebuilt when
// the screen layout changes (an overlay whose display keeps its id, frame and scale keeps its
// simulation), every weather setting pushed into every overlay's scene, the landing surfaces
// refreshed ten times a second from the other applications' windows and the Dock while any
// overlay animates, and the energy policy's verdict for each screen turned into a frame-rate cap
// and a suspension.
//
// Every setter applies the settings to the overlays at once (setting an equal value too).
// Before start() they are only kept; start() applies them all. Held by std::shared_ptr (its
// callbacks hold it weakly). Main thread only.
class WeatherOverlayController : public std::enable_shared_from_this<WeatherOverlayController> {
public:
    // The seed of the overlay of the screen at index i is kFirstSeed + kSeedStep * i (wrapping).
    static constexpr std::uint64_t kFirstSeed = 0x9E3779B97F4A7C15ull;
    static constexpr std::uint64_t kSeedStep = 7919;
    // Seconds between surface refreshes while some overlay animates.
    static constexpr double kSurfaceInterval = 0.1;

    using EnergyInputsProvider = std::function<EnergyInputs(const platform::Screen&)>;
    using SceneSurfacesProvider = std::function<std::vector<Surface>(const platform::Screen&)>;

    // Overlays go on `server`'s screens and draw on `device` (the system default when null); the
    // Dock's frame comes from `dock`; refracting drops capture screens through `screenCapture`
    // (without one, drops refract nothing).
    WeatherOverlayController(std::shared_ptr<platform::WindowServer> server,
                             std::shared_ptr<platform::Dock> dock,
                             std::shared_ptr<platform::ScreenCapture> screenCapture = nullptr,
                             std::shared_ptr<platform::GpuDevice> device = nullptr);
    ~WeatherOverlayController();
    WeatherOverlayController(const WeatherOverlayController&) = delete;
    WeatherOverlayController& operator=(const WeatherOverlayController&) = delete;

    // Follows screen-parameter changes and builds the overlays.
    void start();
    // Ends everything: the timer, the screen observer, and every overlay (capture stopped, link
    // invalidated, panel ordered out). A later start() builds fresh overlays.
    void stop();
    bool isStarted() const { return static_cast<bool>(mScreenObserver); }
    // Applies the settings again; the application calls it whenever the energy situation changes.
    void refreshEnergy();

    // Whether the desktop can show the weather's overlays over the windows now: a window over
    // the others whose clear parts let them show (see WindowServer::blendsTransparentWindows
    // and allowsDesktopWindows). Without a compositing manager the overlays stand behind the
    // windows whatever the placement setting says, drawn over the desktop's picture; through
    // XWayland the controller keeps no overlays.
    bool desktopShowsWeather() const;
    // The placement the overlays have now: the setting's, or behind the windows while the
    // desktop cannot show them over the windows.
    WeatherPlacement effectivePlacement() const;

    // Live particles over all screens.
    int particleCount() const;
    // One per weather screen, in screen order.
    const std::vector<std::shared_ptr<ScreenOverlay>>& overlays() const { return mOverlays; }
    // The 0.1 s timer; null while no overlay animates.
    const std::shared_ptr<platform::Timer>& surfaceTimer() const { return mSurfaceTimer; }
    // Surface refreshes run since the controller was made (those that found every scene idle
    // included).
    int surfaceRefreshCount() const { return mSurfaceRefreshes; }

    float rain() const { return mRain; }
    void setRain(float value);
    float snow() const { return mSnow; }
    void setSnow(float value);
    float fireflies() const { return mFireflies; }
    void setFireflies(float value);
    float wind() const { return mWind; }
    void setWind(float value);
    bool rainLandsOnWindows() const { return mRainLandsOnWindows; }
    void setRainLandsOnWindows(bool value);
    bool snowLandsOnWindows() const { return mSnowLandsOnWindows; }
    void setSnowLandsOnWindows(bool value);
    RainKind rainKind() const { return mRainKind; }
    void setRainKind(RainKind value);
    LightningLevel lightningLevel() const { return mLightningLevel; }
    void setLightningLevel(LightningLevel value);
    bool glassDrops() const { return mGlassDrops; }
    void setGlassDrops(bool value);
    bool snowman() const { return mSnowman; }
    void setSnowman(bool value);
    bool snowballs() const { return mSnowballs; }
    void setSnowballs(bool value);
    bool refraction() const { return mRefraction; }
    void setRefraction(bool value);
    std::optional<int> frameRateCap() const { return mFrameRateCap; }
    void setFrameRateCap(std::optional<int> value);
    // Asked for each screen at every apply; its verdict caps the frame rate and may suspend.
    const EnergyInputsProvider& energyInputs() const { return mEnergyInputs; }
    void setEnergyInputs(EnergyInputsProvider provider);
    WeatherPlacement placement() const { return mPlacement; }
    // Also refreshes the surfaces right away.
    void setPlacement(WeatherPlacement value);
    // Extra landing surfaces behind the windows, read at the next surface refresh.
    const SceneSurfacesProvider& sceneSurfaces() const { return mSceneSurfaces; }
    void setSceneSurfaces(SceneSurfacesProvider provider) { mSceneSurfaces = std::move(provider); }
    float rainDropSize() const { return mRainDropSize; }
    void setRainDropSize(float value);
    bool isSuspended() const { return mSuspended; }
    void setSuspended(bool value);
    // Strikes of the first weather screen's lightning only.
    const std::function<void(const StrikeEvent&)>& onStrike() const { return mOnStrike; }
    void setOnStrike(std::function<void(const StrikeEvent&)> callback);

private:
    void rebuild();
    std::vector<platform::Screen> weatherScreens() const;
    std::shared_ptr<ScreenOverlay> makeOverlay(const platform::Screen& screen, std::size_t index);
    void apply();
    void applyTo(ScreenOverlay& overlay, bool first, bool reduceMotion);
    void wakeOverlays();
    void updateTimer();
    void refreshSurfaces();
    void refreshBehindWindows();
    std::shared_ptr<const platform::Bitmap> desktopBackdrop(const platform::Screen& screen) const;
    void refreshBackdrop(ScreenOverlay& overlay) const;
    void refreshOverWindows();

    std::weak_ptr<platform::WindowServer> mServer;
    std::shared_ptr<platform::Dock> mDock;
    std::shared_ptr<platform::ScreenCapture> mScreenCapture;
    std::shared_ptr<platform::GpuDevice> mDevice;

    float mRain = 0;
    float mSnow = 0;
    float mFireflies = 0;
    float mWind = 0.18f;
    bool mRainLandsOnWindows = true;
    bool mSnowLandsOnWindows = true;
    RainKind mRainKind = RainKind::steady;
    LightningLevel mLightningLevel = LightningLevel::off;
    bool mGlassDrops = false;
    bool mSnowman = false;
    bool mSnowballs = false;
    bool mRefraction = false;
    std::optional<int> mFrameRateCap;
    EnergyInputsProvider mEnergyInputs;
    WeatherPlacement mPlacement = WeatherPlacement::overWindows;
    SceneSurfacesProvider mSceneSurfaces;
    float mRainDropSize = 0.5f;
    bool mSuspended = false;
    std::function<void(const StrikeEvent&)> mOnStrike;

    std::vector<std::shared_ptr<ScreenOverlay>> mOverlays;
    std::shared_ptr<platform::Timer> mSurfaceTimer;
    platform::NotificationCenter::ObserverToken mScreenObserver;
    platform::NotificationCenter::ObserverToken mAbilitiesObserver;
    platform::NotificationCenter::ObserverToken mPictureObserver;
    platform::NotificationCenter::ObserverToken mBackgroundObserver;
    int mSurfaceRefreshes = 0;
};

} // namespace tessaly
