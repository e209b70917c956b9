#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Windowing/Screen.hpp"
#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/Sprite.hpp"
#include "TessalyEngine/Effects/Snowballs.hpp"
#include "TessalyEngine/Overlay/ScreenLayoutKey.hpp"
#include "TessalyEngine/Overlay/WeatherPlacement.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tessaly::platform {
class Bitmap;
class DisplayLink;
class GpuDevice;
class Texture;
class Window;
class WindowServer;
struct DisplayLinkFrame;
} // namespace tessaly::platform

namespace tessaly {

class OverlayView;
class SoftwareSpriteRenderer;
class SpriteRenderer;
class WeatherScene;

// The weather of one screen on that screen: a borderless, transparent, click-through panel
// covering it, whose view shows the sprites of the screen's own weather scene, drawn by its own
// sprite renderer once per display-link tick. The link pauses while the scene is idle (only the
// controller resumes it); the panel takes the mouse only while the pointer is over a snowball or
// snow that can be grabbed; the screen is captured for refracting drops only while drops need
// it. Made with ScreenOverlay::make. Main thread only.
class ScreenOverlay : public std::enable_shared_from_this<ScreenOverlay> {
public:
    // The screen capture that refracting drops see through: one display, frames handed to
    // `onFrame` on the main thread while it runs.
    class Capture {
    public:
        virtual ~Capture() = default;
        // Starting again while starting or running changes nothing.
        virtual void start() = 0;
        virtual void stop() = 0;
        // Running, or a start is under way.
        virtual bool isActive() const = 0;
        std::function<void(const std::shared_ptr<platform::Texture>&)> onFrame;
    };
    // Makes the capture of a display for textures on `device`; null when none can be made.
    using CaptureMaker = std::function<std::shared_ptr<Capture>(
        std::uint32_t displayID, const std::shared_ptr<platform::GpuDevice>& device)>;

    // Seconds the capture keeps running after the last glass drop has gone.
    static constexpr double kDryCaptureSeconds = 3;
    static constexpr std::int32_t kOverWindowsLevel = 23;

    // An overlay of `screen` on `server`, its scene seeded with `seed`. Its sprites are drawn on
    // the CPU where the server prefers CPU frames (see WindowServer::prefersCpuFrames) and no
    // `device` is given, but by the GPU while drops refract the screen; otherwise by the GPU on
    // `device` (the system default device when null). TESSALY_WEATHER_SPRITES=cpu or =gpu
    // chooses for every overlay. Null when the GPU is to draw and no sprite renderer can be made.
    // The panel is shown from the start at `placement` and over `backdrop` (see
    // setDesktopBackdrop), so it never stands anywhere else for a moment.
    [[nodiscard]] static std::shared_ptr<ScreenOverlay>
    make(std::shared_ptr<platform::WindowServer> server, const platform::Screen& screen,
         std::uint64_t seed, std::shared_ptr<platform::GpuDevice> device = nullptr,
         WeatherPlacement placement = WeatherPlacement::overWindows,
         std::shared_ptr<const platform::Bitmap> backdrop = nullptr);

    // Drawn by `renderer`, or on the CPU when it is null (then by the GPU on `device`, the
    // system default when null, only while drops refract).
    ScreenOverlay(std::shared_ptr<platform::WindowServer> server, const platform::Screen& screen,
                  std::uint64_t seed, std::shared_ptr<SpriteRenderer> renderer,
                  std::shared_ptr<platform::GpuDevice> device = nullptr);
    ~ScreenOverlay();
    ScreenOverlay(const ScreenOverlay&) = delete;
    ScreenOverlay& operator=(const ScreenOverlay&) = delete;

    // The screen covered; the controller may replace it by the same display's newer value.
    const platform::Screen& screen() const { return mScreen; }
    void setScreen(platform::Screen screen) { mScreen = std::move(screen); }
    const ScreenLayoutKey& layoutKey() const { return mLayoutKey; }
    const std::shared_ptr<platform::Window>& window() const { return mWindow; }
    const std::shared_ptr<OverlayView>& view() const { return mView; }
    WeatherScene& scene() { return *mScene; }
    const WeatherScene& scene() const { return *mScene; }
    // The GPU renderer: only while the sprites are drawn by the GPU (see drawsOnCpu).
    SpriteRenderer& renderer() { return *mRenderer; }
    // The sprites are drawn on the CPU now: always where CPU frames are preferred, but for
    // while drops refract the screen.
    bool drawsOnCpu() const;
    const std::shared_ptr<platform::DisplayLink>& link() const { return mLink; }
    const std::vector<Sprite>& sprites() const { return mSprites; }

    // Timestamp of the previous tick; 0 means none (the next tick then steps 1/60 s).
    double lastTimestamp() const { return mLastTimestamp; }
    void setLastTimestamp(double timestamp) { mLastTimestamp = timestamp; }
    // The transparent frame has been shown since the scene went idle.
    bool clearedWhileIdle() const { return mClearedWhileIdle; }
    double dryFor() const { return mDryFor; }

    // The screen's top-left corner in global top-left coordinates (origin at the top-left of the
    // first screen): window and Dock frames become screen-local with it.
    platform::Point origin() const;

    // Glass drops refract the captured screen (set by the controller). Every change updates the
    // capture at once.
    bool refraction() const { return mRefraction; }
    void setRefraction(bool refraction);
    // How captures are made; without one, no capture is made (as on a screen without a display
    // id) and lens drops keep their faint look.
    void setCaptureMaker(CaptureMaker maker) { mCaptureMaker = std::move(maker); }
    const std::shared_ptr<Capture>& capture() const { return mCapture; }

    // Called when the display link pauses or resumes.
    std::function<void()> onActivityChange;

    WeatherPlacement placement() const { return mPlacement; }
    // Stores the placement and sets the panel's level and collection behaviour for it.
    void setPlacement(WeatherPlacement placement);
    // Where nothing blends the panel with what lies behind it (no compositing manager), the
    // sprites are drawn on the CPU over `backdrop`, the desktop's own picture, so the panel
    // behind the windows looks like the desktop with weather on it; null goes back to clear
    // frames (and to the GPU where it drew before).
    void setDesktopBackdrop(std::shared_ptr<const platform::Bitmap> backdrop);
    bool hasDesktopBackdrop() const { return mHasBackdrop; }
    // Cap on frames per second; every change re-applies the link's rate.
    std::optional<int> frameRateCap() const { return mFrameRateCap; }
    void setFrameRateCap(std::optional<int> cap);

    // A snowball or snow is being dragged.
    bool holding() const { return mHolding; }
    void setHolding(bool holding) { mHolding = holding; }
    // What the pointer was over at the last tick.
    std::optional<Snowballs::Grab> lastGrab() const { return mLastGrab; }
    void setLastGrab(std::optional<Snowballs::Grab> grab) { mLastGrab = grab; }

    // A press at a top-left point of the screen: takes hold of a ball or scoops snow there.
    void pointerDown(Float2 point);
    // One frame: steps the scene and draws it, or clears the panel and pauses while idle.
    void tick(const platform::DisplayLinkFrame& frame);
    // Starts, keeps or stops the capture for refraction (each active tick, and whenever
    // refraction changes).
    void updateCapture();
    // For good: stops the capture, invalidates and drops the link, orders the panel out.
    void retire();

private:
    void setUpWindow();
    void setUpLink();
    void applyFrameRate();
    void updatePointerCapture();
    void setIgnoresMouse(bool ignores);
    void drawFrame(std::span<const Sprite> sprites);

    std::weak_ptr<platform::WindowServer> mServer;
    platform::Screen mScreen;
    ScreenLayoutKey mLayoutKey;
    std::shared_ptr<SpriteRenderer> mRenderer;
    // Set where CPU frames are preferred; the GPU renderer is then made on `mDevice` only when
    // drops refract.
    std::unique_ptr<SoftwareSpriteRenderer> mSoftware;
    // The CPU draws only for the desktop backdrop: the GPU takes over again without it.
    bool mSoftwareForBackdrop = false;
    bool mHasBackdrop = false;
    std::shared_ptr<platform::GpuDevice> mDevice;
    std::unique_ptr<WeatherScene> mScene;
    std::shared_ptr<OverlayView> mView;
    std::shared_ptr<platform::Window> mWindow;
    std::shared_ptr<platform::DisplayLink> mLink;
    std::vector<Sprite> mSprites;
    double mLastTimestamp = 0;
    bool mClearedWhileIdle = false;
    bool mShrunk = false; // the drawable is the idle 1 x 1 one
    bool mRefraction = false;
    CaptureMaker mCaptureMaker;
    std::shared_ptr<Capture> mCapture;
    double mDryFor = 0;
    WeatherPlacement mPlacement = WeatherPlacement::overWindows;
    std::optional<int> mFrameRateCap;
    bool mHolding = false;
    std::optional<Snowballs::Grab> mLastGrab;
};

} // namespace tessaly
