#pragma once

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Observation/Cancellable.hpp"
#include "TessalyEngine/Overlay/WallpaperSource.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

namespace platform {
class SerialWorker;
class IsolatedDecoder;
class Layer;
class VideoPlayer;
class Window;
class WindowServer;
} // namespace platform

// Shows one WallpaperSource over its whole area: a picture, a video as a silent endless loop (its
// file opened off the main thread, the layer black until it plays), or
// a scene folder as its still "thumb.jpg" (the live scene is another view laid on top). A change
// of source cross-fades: the new picture fades in over the old one in `crossfade` seconds, then
// the old one is retired. A picture that cannot be read shows the picture `fallbackPicture` names
// (the desktop's own) instead, and says why through `unreadable()`. Honours the system's reduce-motion setting (no fade, videos paused),
// pauses its video while `motion` is false, and lets a scene still go while `isCovered`.
//
// Pictures (the user's files) are read with the picture decoder it is made with, on a queue of the
// view's own (a file on a share that hangs holds that queue, never the main thread): what is shown
// stays (or the view stays black) until the new picture has been read, and then it enters. A
// picture read for a source that was replaced meanwhile is dropped (one asked for before a newer
// one is not read at all). The host places
// `layer()` in its layer tree, gives the view its frame (points) and the window the tree is in
// (for the backing scale and its changes). Everything reads the window server's
// animation context and main loop. Held by std::shared_ptr; main thread only.
class WallpaperView final : public std::enable_shared_from_this<WallpaperView> {
public:
    static constexpr double crossfade = 0.6;

    // A picture source whose file could not be read: the file, why (the decoder's case and its
    // words), and whether the fallback picture shows in its place.
    struct Unreadable {
        std::filesystem::path file;
        platform::ImageError::Case which = platform::ImageError::Case::unreadableFile;
        std::string message;
        bool showsFallback = false;
        bool operator==(const Unreadable&) const = default;
    };

    [[nodiscard]] static std::shared_ptr<WallpaperView> make(
        std::shared_ptr<platform::WindowServer> server, std::shared_ptr<platform::IsolatedDecoder> decoder,
        platform::Rect frame);
    ~WallpaperView();
    WallpaperView(const WallpaperView&) = delete;
    WallpaperView& operator=(const WallpaperView&) = delete;

    // The view's own layer: opaque black, clipping to its bounds, holding the slides.
    const std::shared_ptr<platform::Layer>& layer() const { return mRoot; }
    platform::Rect frame() const { return mFrame; }
    void setFrame(platform::Rect frame);
    void setWindow(const std::shared_ptr<platform::Window>& window);

    // Shows a source, or nothing; with `animated`, by a cross-fade unless reduce motion is on.
    // Showing what is already shown changes nothing. Without animation, every slide that was
    // shown or fading out leaves at once, its video player with it.
    void show(const std::optional<WallpaperSource>& source, bool animated);
    const std::optional<WallpaperSource>& source() const { return mSource; }

    // Whether a video may play (default true). Every write applies the rule at once.
    bool motion() const { return mMotion; }
    void setMotion(bool motion);
    // Set by the owner while a live scene covers the whole view: a scene still then gives up its
    // picture, and reads it again when uncovered. Pictures and videos are not affected.
    bool isCovered() const { return mIsCovered; }
    void setCovered(bool covered);

    // Fits the shown slide to the view's bounds, without animation.
    void layout();
    // The backing scale changed: a shown picture is read again at the new scale.
    void backingPropertiesChanged();
    // The desktop's own picture changed (or became known): a shown picture that cannot be read
    // asks `fallbackPicture` again.
    void desktopPictureChanged();

    // Whether video frames come scaled (on the decoding thread) to just cover the view's pixels,
    // so that drawing them scales nothing (default false: the video's own size). For a view that
    // fills a screen; set before show().
    bool scalesVideoToCover() const { return mScalesVideoToCover; }
    void setScalesVideoToCover(bool scales) { mScalesVideoToCover = scales; }

    // Called after a video frame reached its layer, for an owner that draws the layers itself.
    std::function<void()> onVideoFrame;

    // The picture file shown in place of a picture that cannot be read, asked each time one
    // cannot; none (or none set) leaves the view black.
    std::function<std::optional<std::filesystem::path>()> fallbackPicture;
    // The shown picture source when its file could not be read; none while it reads, and for
    // videos and scenes.
    std::optional<Unreadable> unreadable() const;
    // Called when unreadable() changes: a source shown or read again that cannot be read, or
    // one that can after one that could not.
    std::function<void()> onUnreadableChange;

    // The layer of the slide shown now, and its video player; null when there is none (for a video,
    // also while its file is being opened, and for good when it cannot be played). While a
    // picture is read, the slide shown before it.
    std::shared_ptr<platform::Layer> currentLayer() const;
    // Whether a picture is being read for the source shown.
    bool isReadingPicture() const { return mIncoming != nullptr; }
    std::shared_ptr<platform::VideoPlayer> currentPlayer() const;

    struct Slide;
    WallpaperView(std::shared_ptr<platform::WindowServer> server,
                  std::shared_ptr<platform::IsolatedDecoder> decoder);

private:
    double scale() const;
    // show() without telling onUnreadableChange.
    void present(const std::optional<WallpaperSource>& source, bool animated);
    // Makes `slide` (or none) the one shown, fading it in over the one shown before when animated
    // (unless reduce motion is on).
    void enter(std::shared_ptr<Slide> slide, bool animated);
    std::shared_ptr<Slide> makeSlide(const WallpaperSource& source, double scale);
    // A video's player, opened in the background, takes over its slide's layer if the slide is
    // still the one shown.
    void attachPlayer(const std::shared_ptr<Slide>& slide, std::shared_ptr<platform::VideoPlayer> player);
    // Reads `file` on the picture queue for `slide`, and takes the result in on the main loop
    // (pictureArrived). `instead`: the file is the fallback read in place of that unreadable one.
    void readInBackground(const std::shared_ptr<Slide>& slide, const std::filesystem::path& file,
                          std::optional<Unreadable> instead);
    struct PictureRead;
    void pictureArrived(const std::shared_ptr<Slide>& slide, PictureRead read, std::optional<Unreadable> instead);
    void applyMotion(const std::shared_ptr<Slide>& slide) const;
    void retire(const std::shared_ptr<Slide>& slide) const;
    platform::Rect bounds() const { return {0, 0, mFrame.width, mFrame.height}; }

    std::weak_ptr<platform::WindowServer> mServer;
    std::shared_ptr<platform::IsolatedDecoder> mDecoder;
    std::shared_ptr<platform::Layer> mRoot;
    platform::Rect mFrame;
    std::weak_ptr<platform::Window> mWindow;
    platform::Cancellable mScreenChange;
    std::optional<WallpaperSource> mSource;
    std::shared_ptr<Slide> mCurrent;
    // The slide of the source shown while its picture is read; it enters when that arrives.
    std::shared_ptr<Slide> mIncoming;
    // Slides fading out under mCurrent; each leaves when its fade ends.
    std::vector<std::shared_ptr<Slide>> mFading;
    platform::NotificationCenter::ObserverToken mDisplayOptions;
    bool mMotion = true;
    bool mIsCovered = false;
    bool mScalesVideoToCover = false;
    // Reads pictures one at a time; never waited for (a read may hang), not even when the view goes.
    std::unique_ptr<platform::SerialWorker> mPictureQueue;
    // The number of the latest picture read asked for: one that is not the latest is skipped.
    std::shared_ptr<std::atomic<std::uint64_t>> mLatestRead = std::make_shared<std::atomic<std::uint64_t>>(0);    // The workers that open videos, never waited for either. An open goes to a worker with no
    // open left unanswered, else to a new worker (a file that hangs holds only its own), up to
    // kMaxVideoOpeners; past that it waits behind the newest, and an open whose slide has gone
    // by its turn is skipped. Choosing video after video on a share that hangs adds no threads.
    struct VideoOpener {
        std::unique_ptr<platform::SerialWorker> thread;
        // Opens asked of it and not answered yet; main thread.
        std::shared_ptr<int> unanswered = std::make_shared<int>(0);
    };
    static constexpr std::size_t kMaxVideoOpeners = 3;
    std::vector<VideoOpener> mVideoOpeners;
    VideoOpener& videoOpener();
};

} // namespace tessaly
