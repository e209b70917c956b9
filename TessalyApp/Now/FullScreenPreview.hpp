#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "Platform/UI/AnyView.hpp"
#include "Platform/Windowing/Screen.hpp"
#include "TessalyEngine/Overlay/WallpaperSource.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tessaly::platform {
class SerialWorker;
class HostingWindow;
class IsolatedDecoder;
class NotificationCenter;
class Window;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

class SceneCatalog;
class SoundCenter;
class ThumbnailCache;
class TiltSettings;
class WallpaperSettings;
class WeatherSettings;
struct FullScreenView;

// The desktop's look at full size: what the wallpaper shows (a picture, the video playing in its
// loop, or the live scene to play with), or the user's own desktop picture while the wallpaper is off, with the
// current weather falling over it, in a borderless window over one whole screen, above every
// other window. An exit control fades in while the pointer moves and out 2.2 s after it stops;
// Escape, Control-W, the control and (except over a live scene) a double click close it. The
// backdrop is chosen once when it opens; the weather follows the settings live. Main thread only.
class FullScreenPreview final : public platform::ObservableObject,
                                public std::enable_shared_from_this<FullScreenPreview> {
public:
    using Picture = std::shared_ptr<const platform::Bitmap>;
    static constexpr double kExitHideDelay = 2.2;

    // What fills the screen behind the weather.
    struct Backdrop {
        enum class Kind { picture, video, scene, none };
        Kind kind = Kind::none;
        Picture picture;           // picture: the image
        WallpaperSource video;     // video: played live (its first frame in off-screen pictures)
        std::string sceneID;       // scene
        SceneOptionValues options; // scene: the stored values of every option
        bool operator==(const Backdrop&) const = default;
    };

    struct Inputs {
        std::shared_ptr<platform::WindowServer> server;
        // What the backdrop's pictures (and a picture scene's) are read with; required.
        std::shared_ptr<platform::IsolatedDecoder> pictureDecoder;
        // Descriptors and stored options of the built-in scenes; none: scenes show their still.
        std::shared_ptr<SceneCatalog> catalog;
        // Thunder for the weather's lightning; none: silent.
        std::shared_ptr<SoundCenter> center;
        // The tilt settings the live scene starts its gravity from.
        std::shared_ptr<TiltSettings> tilt;
        // Where a video's first frame comes from in off-screen pictures.
        std::shared_ptr<ThumbnailCache> thumbnails;
    };

    static std::shared_ptr<FullScreenPreview> make(Inputs inputs);
    explicit FullScreenPreview(Inputs inputs); // use make()
    ~FullScreenPreview() override;

    bool isOpen() const { return mIsOpen; }
    const std::shared_ptr<platform::HostingWindow>& hosting() const { return mHosting; }

    // Opens the window on `screen` (the main screen when none); nothing when one is open already
    // or there is no screen. The settings must outlive the open window.
    void show(WeatherSettings& settings, const WallpaperSettings& wallpaper, std::optional<platform::Screen> screen);
    // Closes the window and takes its content down; nothing when closed.
    void close();

    // What the window shows for the wallpaper settings at that many pixels on the longer side.
    // Its pictures are read with `decoder`.
    static Backdrop backdrop(const WallpaperSettings& wallpaper, int pixels, const SceneCatalog* catalog,
                             const platform::WindowServer& server, platform::IsolatedDecoder& decoder);
    // A picture file read with `decoder` at most `pixels` on its longer side, upright; none when
    // it cannot be read.
    static Picture picture(platform::IsolatedDecoder& decoder, const std::filesystem::path& file, int pixels);

private:
    // backdrop() without reading a file: a picture's backdrop comes with no picture, and the file
    // to read for it.
    static std::pair<Backdrop, std::optional<std::filesystem::path>>
    plan(const WallpaperSettings& wallpaper, const SceneCatalog* catalog, const platform::WindowServer& server);

    Inputs mInputs;
    // Reads the backdrop's picture while the window shows (black behind the weather until it
    // comes); never waited for.
    std::shared_ptr<platform::SerialWorker> mPictureQueue;
    platform::Published<bool> mIsOpen{*this, false};
    std::shared_ptr<platform::HostingWindow> mHosting;
    // What the open window shows, kept for the picture that comes later.
    std::shared_ptr<FullScreenView> mShownView;
};

// The content of the full-screen window: black, the backdrop, the weather over it (letting the
// pointer through to the backdrop) and the exit control at the top trailing corner.
struct FullScreenView {
    WeatherSettings& settings;
    FullScreenPreview::Backdrop backdrop;
    std::function<void()> close;
    std::shared_ptr<platform::WindowServer> server;
    std::function<std::shared_ptr<platform::Window>()> window;
    std::shared_ptr<SoundCenter> center;
    std::shared_ptr<TiltSettings> tilt;
    ThumbnailCache* thumbnails = nullptr;
    std::shared_ptr<platform::IsolatedDecoder> pictureDecoder;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
