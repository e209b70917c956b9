#pragma once

#include "Platform/System/ScreenCapture.hpp"
#include "Platform/System/ScreenCaptureStream.hpp"
#include "TessalyEngine/Overlay/ScreenOverlay.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace tessaly::platform {
class GpuDevice;
class SerialWorker;
class Texture;
} // namespace tessaly::platform

namespace tessaly {

// Records one display continuously for refracting glass drops: everything on it but this
// application's own windows (so never the weather itself), at two thirds of its size and at most
// 12 frames a second, each frame handed to `onFrame` as a texture on the main thread.
//
// Starting is asynchronous (the shareable content is asked for, then the stream starts); a
// second start while one is under way or the stream runs changes nothing. A stop that comes while
// a start is under way is remembered and honoured when the start completes, and destroying the
// capture stops its stream, so the screen is never recorded after the owner has let go.
//
// Main thread only, except receive(), which the stream calls on the queue "tessaly.refraction".
class RefractionCapture final : public ScreenOverlay::Capture,
                                public std::enable_shared_from_this<RefractionCapture> {
public:
    // A capture of `displayID` on `screenCapture`, its textures made on `device`.
    [[nodiscard]] static std::shared_ptr<RefractionCapture>
    make(std::shared_ptr<platform::ScreenCapture> screenCapture, std::uint32_t displayID,
         std::shared_ptr<platform::GpuDevice> device);

    // Private to make().
    struct Token {};
    RefractionCapture(Token, std::shared_ptr<platform::ScreenCapture> screenCapture,
                      std::uint32_t displayID, std::shared_ptr<platform::GpuDevice> device);
    ~RefractionCapture() override;
    RefractionCapture(const RefractionCapture&) = delete;
    RefractionCapture& operator=(const RefractionCapture&) = delete;

    // The stream settings for a display: two thirds of its size in whole pixels (64 for a side
    // below 96 points), at most 12 frames a second, three frames queued at most.
    static platform::ScreenCaptureConfiguration
    configuration(const platform::ShareableDisplay& display);

    std::uint32_t displayID() const { return mDisplayID; }

    // Without the permission to record the screen, logs that once (for the life of the capture)
    // and stays idle; a later start asks again.
    void start() override;
    // Ends a running stream at once; during a start, makes that start end without a stream.
    void stop() override;
    bool isActive() const override { return mStarting || mStream != nullptr; }
    bool isStarting() const { return mStarting; }
    bool isCapturing() const { return mStream != nullptr; }
    const std::shared_ptr<platform::ScreenCaptureStream>& stream() const { return mStream; }
    // The texture of the last frame handed to onFrame; null before the first.
    const std::shared_ptr<platform::Texture>& texture() const { return mTexture; }

    // The stream's output: a captured frame arriving on the capture queue. Frames without a
    // picture are ignored; the rest go to the main thread, where they are dropped if the capture
    // is gone or no longer running by then.
    void receive(const platform::CapturedFrame& frame);

private:
    void contentArrived(const std::optional<platform::ShareableContent>& content,
                        const std::optional<platform::ScreenCaptureError>& error);
    void startCompleted(const std::optional<platform::ScreenCaptureError>& error);
    void startFailed(const std::string& reason);
    void deliver(const std::shared_ptr<const platform::Bitmap>& picture);

    std::shared_ptr<platform::ScreenCapture> mScreenCapture;
    std::uint32_t mDisplayID;
    std::shared_ptr<platform::GpuDevice> mDevice;
    std::shared_ptr<platform::SerialWorker> mQueue;
    std::shared_ptr<platform::ScreenCaptureStream> mStream;
    // The stream whose start is under way.
    std::shared_ptr<platform::ScreenCaptureStream> mPending;
    bool mStarting = false;
    bool mStopRequested = false;
    bool mWarnedNoPermission = false;
    std::shared_ptr<platform::Texture> mTexture;
};

} // namespace tessaly
