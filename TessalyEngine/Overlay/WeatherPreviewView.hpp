#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/UI/Accessibility.hpp"
#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/Sprite.hpp"
#include "TessalyEngine/Effects/LightningLevel.hpp"
#include "TessalyEngine/Effects/RainKind.hpp"
#include "TessalyEngine/Effects/StrikeEvent.hpp"
#include "TessalyEngine/Overlay/MockDesktopView.hpp"
#include "TessalyEngine/Overlay/WeatherPlacement.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tessaly::platform {
class DisplayLink;
class GpuDevice;
class Layer;
class Window;
class WindowServer;
struct DisplayLinkFrame;
struct Event;
} // namespace tessaly::platform

namespace tessaly {

class OverlayView;
class SoftwareSpriteRenderer;
class SpriteRenderer;
class WeatherScene;

// The live weather over a sample desktop, for the settings window, the tour and documentation
// pictures: a sample desktop behind, the weather of the preview's own scene drawn by a sprite
// renderer into an overlay view, and (behind the windows) the sample window and Dock in front.
// It takes the same weather settings as the overlay controller, so one settings model can drive
// either. The user can drag the sample window and, with snowballs on, scoop and throw snow.
//
// The simulation always sees a desktop 1280 logical points wide (height in proportion to the
// view), whatever the view's size; pointer positions are converted the same way.
//
// The host places layer() (three sublayers, bottom to top: desktop, weather, foreground) in a
// window's layer tree, tells the view its size and the window (setWindow); in a window a display
// link paces the frames and pauses once the weather has died away. renderImage() draws the same
// picture off screen. The weather's side (the sprite renderer and the overlay it draws into) is
// set up on first need, the first frame in a window or an off-screen picture: making and laying
// out a preview, as a window's first frame does, loads no GPU driver. Where the window server
// takes CPU pictures for less (a software rasteriser), the sprites are drawn on the CPU, over
// the sample desktop itself where it has the weather's size, so that one picture holds the whole
// preview (wholePicture); refracting drops still take the GPU. Without a usable GPU on the GPU
// path the sample desktop is still drawn and the settings still reach the scene, but no weather
// is drawn and no frames are asked for. Made with make(); main thread only.
class WeatherPreviewView : public std::enable_shared_from_this<WeatherPreviewView> {
public:
    static constexpr float logicalWidth = 1280;
    static constexpr std::uint64_t kSeed = 0x5EED1234;
    // Logical points of the sample window that always stay on the desktop while dragging.
    static constexpr float kKeptVisible = 80;
    static constexpr std::string_view accessibilityLabel =
        "Preview of the weather over a sample desktop. Drag the sample window to move it.";

    // A preview of `size` points on `server`'s screens, drawing on `device` (the system default
    // when null).
    [[nodiscard]] static std::shared_ptr<WeatherPreviewView>
    make(platform::Size size, std::shared_ptr<platform::WindowServer> server,
         std::shared_ptr<platform::GpuDevice> device = nullptr);

    // Private to make().
    struct Token {};
    WeatherPreviewView(Token, platform::Size size, std::shared_ptr<platform::WindowServer> server,
                       std::shared_ptr<platform::GpuDevice> device);
    ~WeatherPreviewView();
    WeatherPreviewView(const WeatherPreviewView&) = delete;
    WeatherPreviewView& operator=(const WeatherPreviewView&) = delete;

    // A whole sample desktop as a picture of `size` pixels; none unless both sides exceed 1.
    [[nodiscard]] static std::optional<platform::Bitmap>
    sampleDesktopImage(platform::Size size, MockDesktopView::Image wallpaper,
                       std::vector<MockDesktopView::Image> dockIcons, bool showsWindow,
                       bool showsChrome);

    // Hosting.
    const std::shared_ptr<platform::Layer>& layer() const { return mRoot; }
    platform::Size size() const { return mSize; }
    // The preview as assistive technology sees it: one picture element with accessibilityLabel
    // over the whole view (view coordinates, points).
    platform::AccessibilityElement accessibilityElement() const;
    // Lays out again for the new size; the sample window keeps a position the user gave it.
    void setSize(platform::Size size);
    // Hosts the preview as the whole content of `window`: its layers at the content's top-left
    // corner, the window's presses, drags and releases, and the pointer's moves over it while
    // the window is key; then setWindow(window).
    void install(const std::shared_ptr<platform::Window>& window);
    std::shared_ptr<platform::Window> window() const { return mWindow.lock(); }
    // Moving into a window (or out of one) rebuilds the display link.
    void setWindow(const std::shared_ptr<platform::Window>& window);
    // The simulated desktop: 1280 points wide.
    Float2 logicalSize() const;

    // Weather settings.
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
    // Called from inside the frame step once per strike of the preview's lightning.
    void setOnStrike(std::function<void(const StrikeEvent&)> callback);
    bool glassDrops() const { return mGlassDrops; }
    void setGlassDrops(bool value);
    bool snowman() const { return mSnowman; }
    void setSnowman(bool value);
    WeatherPlacement placement() const { return mPlacement; }
    void setPlacement(WeatherPlacement value);
    std::optional<int> frameRateCap() const { return mFrameRateCap; }
    void setFrameRateCap(std::optional<int> value);
    bool snowballs() const { return mSnowballs; }
    void setSnowballs(bool value);
    // Lens drops show the sample desktop behind them.
    bool refraction() const { return mRefraction; }
    void setRefraction(bool value);
    float rainDropSize() const { return mRainDropSize; }
    void setRainDropSize(float value);

    // Sample desktop settings.
    const MockDesktopView::Image& wallpaper() const { return mWallpaper; }
    // Only a different picture object counts as a change.
    void setWallpaper(MockDesktopView::Image wallpaper);
    bool showsSampleWindow() const { return mShowsSampleWindow; }
    void setShowsSampleWindow(bool value);
    bool showsDesktopChrome() const { return mShowsDesktopChrome; }
    void setShowsDesktopChrome(bool value);
    const std::vector<MockDesktopView::Image>& dockIcons() const { return mDockIcons; }
    // A null item is a separator; an equal list (same picture objects) changes nothing.
    void setDockIcons(std::vector<MockDesktopView::Image> icons);
    // Off: weather over transparency only (the sample window and Dock go off too, and stay off
    // when it comes back on).
    bool showsDesktop() const { return mShowsDesktop; }
    void setShowsDesktop(bool value);
    // Kept paused while the page showing it is hidden; the scene keeps its state.
    bool isPaused() const { return mPaused; }
    void setPaused(bool value);

    // Measured over windows of at least 0.5 s; 0 while paused, idle or without weather.
    double framesPerSecond() const { return mFramesPerSecond; }
    int particleCount() const;

    // Pointer input at points in the view (top-left origin); `timestamp` is the event's time on
    // the main loop's clock, so a throw takes the speed the pointer really had.
    void mouseMoved(platform::Point point);
    void mouseDown(platform::Point point, double timestamp);
    void mouseDragged(platform::Point point, double timestamp);
    void mouseUp(platform::Point point, double timestamp);

    // The preview as it looks now, drawn off screen at `scale` pixels per point: the desktop, the
    // weather's current sprites and the foreground. None for a size under one pixel.
    [[nodiscard]] std::optional<platform::Bitmap> renderImage(double scale);
    // The whole preview as shown now, when one picture holds it (the weather drawn on the CPU
    // over the sample desktop, nothing in front): a copy of that picture, at the window's scale;
    // the desktop's own picture while nothing is drawn over it. Null otherwise: the layers are
    // to be drawn.
    [[nodiscard]] std::shared_ptr<const platform::Bitmap> wholePicture();
    // Whether the weather is drawn on the CPU now (false before it is set up).
    bool drawsOnCpu() const;

    // Parts, for the host and for tests.
    WeatherScene& scene() { return *mScene; }
    const WeatherScene& scene() const { return *mScene; }
    // The GPU renderer, set up by this call when it was not yet; none without a usable GPU or
    // while the sprites are drawn on the CPU.
    const std::shared_ptr<SpriteRenderer>& renderer() {
        makeRenderer();
        return mRenderer;
    }
    const std::shared_ptr<OverlayView>& overlay() {
        makeRenderer();
        return mOverlay;
    }
    const MockDesktopView& desktop() const { return mDesktop; }
    const MockDesktopView& foreground() const { return mForeground; }
    const std::shared_ptr<platform::Layer>& desktopLayer() const { return mDesktopLayer; }
    const std::shared_ptr<platform::Layer>& overlayLayer() const { return mOverlayLayer; }
    const std::shared_ptr<platform::Layer>& foregroundLayer() const { return mForegroundLayer; }
    const std::shared_ptr<platform::DisplayLink>& link() const { return mLink; }
    bool clearedWhileIdle() const { return mClearedWhileIdle; }

private:
    // Sets up the renderer and the overlay once; whether there is one.
    bool makeRenderer();
    // Draws a frame of `sprites` into the overlay on the path in use.
    void drawWeather(std::span<const Sprite> sprites);
    // The sprites of the frame on show: none while the weather is idle.
    std::span<const Sprite> spritesOnShow() const;
    // Refracting drops need the GPU: it draws them while refraction is on, the CPU otherwise.
    void chooseDrawing();
    void setUpLayers();
    void layout();
    void wake();
    void applyPlacementRules();
    void updateSurfaces();
    void updateBackdrop();
    void redrawDesktop();
    void desktopChanged();
    void applyFrameRate();
    void reevaluateLink();
    void step(const platform::DisplayLinkFrame& frame);
    Float2 logicalPoint(platform::Point point) const;
    void handle(const platform::Event& event);
    platform::Point pointInView(const platform::Event& event) const;
    double pixelScale() const;
    bool reduceMotion() const;

    std::weak_ptr<platform::WindowServer> mServer;
    platform::Size mSize;
    std::weak_ptr<platform::Window> mWindow;

    float mRain = 0;
    float mSnow = 0;
    float mFireflies = 0;
    float mWind = 0.18f;
    bool mRainLandsOnWindows = true;
    bool mSnowLandsOnWindows = true;
    RainKind mRainKind = RainKind::steady;
    LightningLevel mLightningLevel = LightningLevel::off;
    std::function<void(const StrikeEvent&)> mOnStrike;
    bool mGlassDrops = false;
    bool mSnowman = false;
    WeatherPlacement mPlacement = WeatherPlacement::overWindows;
    std::optional<int> mFrameRateCap;
    bool mSnowballs = false;
    bool mRefraction = false;
    float mRainDropSize = 0.5f;
    MockDesktopView::Image mWallpaper;
    bool mShowsSampleWindow = true;
    bool mShowsDesktopChrome = true;
    std::vector<MockDesktopView::Image> mDockIcons;
    bool mShowsDesktop = true;
    bool mPaused = false;
    double mFramesPerSecond = 0;

    std::unique_ptr<WeatherScene> mScene;
    std::shared_ptr<platform::GpuDevice> mDevice; // until the renderer is made
    bool mRendererTried = false;
    std::shared_ptr<SpriteRenderer> mRenderer;
    std::unique_ptr<SoftwareSpriteRenderer> mSoftware; // where sprites are drawn on the CPU
    // Copies of the whole picture handed out; one nobody holds any more is filled again.
    std::vector<std::shared_ptr<platform::Bitmap>> mWholeCopies;
    MockDesktopView mDesktop;
    std::shared_ptr<OverlayView> mOverlay;
    MockDesktopView mForeground;
    std::shared_ptr<platform::Layer> mRoot;
    std::shared_ptr<platform::Layer> mDesktopLayer;
    std::shared_ptr<platform::Layer> mOverlayLayer;
    std::shared_ptr<platform::Layer> mForegroundLayer;
    // The back desktop as drawn last: the desktop layer's picture and the refraction backdrop.
    std::shared_ptr<const platform::Bitmap> mDesktopPicture;
    double mDesktopScale = 0; // the pixels per point both pictures were drawn at
    std::shared_ptr<platform::DisplayLink> mLink;
    std::vector<Sprite> mSprites;
    double mLastTimestamp = 0;
    double mFrameWindowStart = 0;
    int mFrameCount = 0;
    bool mClearedWhileIdle = false;
    std::optional<Float2> mDragOffset;
    bool mRollingBall = false;
    double mLastPointerTime = 0;
};

} // namespace tessaly
