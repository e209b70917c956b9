#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Media/MediaError.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace tessaly::platform {

class SerialWorker;
class MainLoop;
class Timer;

// Plays a video file as an endless, silent loop of pictures. A worker thread decodes a few frames
// ahead into BGRA bitmaps, converted and scaled there in one pass to the size they are shown at,
// into the pixels of frames that nothing holds any more (each frame is still a picture of its
// own, which never changes while held); the main loop shows each one when its time comes, at the
// video's own rate on the loop's clock (a frame that is late is dropped for the latest one due),
// and after the last frame the first follows one frame time later, so
// the loop has no seam. Sound is never decoded or played.
//
// A new player is paused. The first frame is shown as soon as it is decoded, also while paused.
// Only regular files are read: what is not one (a FIFO, a device, a folder) is refused before
// FFmpeg sees it, as its reading could wait for ever.
// Dropping a player never waits for its decoding thread (which may be held in a read of a file
// that hangs): the thread is told to stop and ends by itself, freeing what it decoded with.
// Held by std::shared_ptr; main thread only, except framesReady() and openInBackground().
class VideoPlayer : public std::enable_shared_from_this<VideoPlayer> {
public:
    // Opens the file and starts decoding. Throws MediaError when the file cannot be read or holds
    // no video that can be decoded. Opening waits for the file system: a file on a network share
    // that hangs holds the calling thread as long; the main thread opens with openInBackground().
    [[nodiscard]] static std::shared_ptr<VideoPlayer> open(const std::filesystem::path& path,
                                                           MainLoop& loop);
    // The player of a file opened in the background, or why it could not be (the player is then
    // null).
    using OpenCompletion = std::function<void(std::shared_ptr<VideoPlayer> player, std::optional<MediaError> failure)>;
    // Opens and probes the file on `opener`, the caller's worker (after what it was given before),
    // then hands the new player (paused, as from open()) or the MediaError to `done` on `loop`'s
    // thread, at a turn of the loop. The worker is never joined and the work holds nothing of the
    // caller's but `done`: an open stuck in the file system keeps no one waiting, nor the process
    // from ending (a caller that must not wait behind it gives the next open a new worker). When
    // the loop has ended by the time the file is open, nothing is called. Copies of `done` are
    // also released on the worker, so what it holds must allow that (weak pointers do). When its
    // turn comes on the worker, an open that `stillWanted` (if given; called on the worker)
    // answers false for is not made: `done` gets an unreadableFile error without the file being
    // touched. Any thread.
    static void openInBackground(const std::filesystem::path& path, MainLoop& loop, SerialWorker& opener,
                                 OpenCompletion done, std::function<bool()> stillWanted = {});
    // For tests: `hook` runs on the worker before each open of openInBackground (null: none), as
    // a file that hangs in its open would hold it. Any thread.
    static void setBackgroundOpenHookForTests(std::function<void(const std::filesystem::path&)> hook);
    // The first picture of the file, decoded on the calling thread and scaled (keeping its
    // shape, never enlarged) so that its longer side is at most `maxPixels` (0: its own size).
    // Throws MediaError when the file cannot be read or no frame decodes. Any thread.
    [[nodiscard]] static Bitmap firstFrame(const std::filesystem::path& path, int maxPixels = 0);
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    // The size of the pictures in pixels.
    int width() const;
    int height() const;
    // Frames per second, as the file gives it (30 when it gives none).
    double frameRate() const;

    // Makes the frames decoded from now on `width` x `height` pixels: the video scaled, keeping
    // its shape, to just cover that area, with what falls outside it cut off on both sides (only
    // the middle part of each frame is converted). The one who shows them then draws them as they
    // are. 0 x 0 (the default) keeps the video's own size.
    void setCoverSize(int width, int height);

    void play();
    void pause();
    bool isPlaying() const { return mPlaying; }

    // The picture shown now (BGRA, opaque); empty before the first frame has been decoded. The
    // shared picture stays as it is while it is held.
    const Bitmap& currentFrame() const;
    const std::shared_ptr<const Bitmap>& currentPicture() const { return mCurrent; }
    // How many frames have been shown since the player was made.
    std::size_t framesShown() const { return mFramesShown; }
    // Called on the main thread each time another picture is shown.
    std::function<void(const Bitmap&)> onFrame;

    // Decoded frames waiting to be shown. Any thread.
    std::size_t framesReady() const;

    struct Impl;
    explicit VideoPlayer(std::unique_ptr<Impl> impl);

private:
    void start();
    void tick();
    void show(std::shared_ptr<const Bitmap> frame);
    double playbackTime() const;

    // Shared with the decoding thread, which is never joined: the last of the two to let go
    // frees it.
    std::shared_ptr<Impl> mImpl;
    // The decoding thread, which this player owns and never waits for.
    std::unique_ptr<SerialWorker> mDecoding;
    bool mPlaying = false;
    // Seconds of the video played, counted across loops, up to mResumedAt.
    double mPlayedBefore = 0;
    double mResumedAt = 0;
    std::shared_ptr<Timer> mTimer;
    std::shared_ptr<const Bitmap> mCurrent;
    std::size_t mFramesShown = 0;
};

} // namespace tessaly::platform
