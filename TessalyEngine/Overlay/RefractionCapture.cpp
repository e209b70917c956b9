#include "TessalyEngine/Overlay/RefractionCapture.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <string>

namespace tessaly {

using namespace platform;

namespace {

const Log& captureLog() {
    static const Log log("tessaly", "refraction");
    return log;
}

// A side of the captured picture: two thirds of the display's, but never a sliver.
int capturedLength(int points) {
    return points < 96 ? 64 : points * 2 / 3;
}

// Runs on the capture queue: only hands the picture to the main loop. Nothing here may hold
// the capture, or its last reference could be let go on its own queue; the loop is reached
// through a handle, since the queue's last frame may come after the loop has ended.
void handOver(const MainLoopHandle& loop, std::weak_ptr<RefractionCapture> weak, const CapturedFrame& frame,
              void (RefractionCapture::*deliver)(const std::shared_ptr<const Bitmap>&)) {
    if (!frame.image || frame.image->isEmpty()) return;
    loop.async([weak = std::move(weak), image = frame.image, deliver] {
        if (auto self = weak.lock()) (self.get()->*deliver)(image);
    });
}

} // namespace

std::shared_ptr<RefractionCapture>
RefractionCapture::make(std::shared_ptr<ScreenCapture> screenCapture, std::uint32_t displayID,
                        std::shared_ptr<GpuDevice> device) {
    return std::make_shared<RefractionCapture>(Token{}, std::move(screenCapture), displayID,
                                               std::move(device));
}

RefractionCapture::RefractionCapture(Token, std::shared_ptr<ScreenCapture> screenCapture,
                                     std::uint32_t displayID, std::shared_ptr<GpuDevice> device)
    : mScreenCapture(std::move(screenCapture)), mDisplayID(displayID), mDevice(std::move(device)),
      mQueue(std::make_shared<SerialWorker>("tessaly.refraction", SerialWorkerEnd::waitForWork)) {}

RefractionCapture::~RefractionCapture() {
    if (mStream) {
        mStream->stopCapture();
        captureLog().notice("tessaly: refraction capture stopped");
    }
    // Dropping a stream whose start is under way means its start never completes.
    mStream.reset();
    mPending.reset();
    // Frames already on the queue hold the stream's output, and with it the queue: let them
    // finish here, so the queue is never released by its own work.
    mQueue->sync([] {});
}

ScreenCaptureConfiguration RefractionCapture::configuration(const ShareableDisplay& display) {
    return {.width = capturedLength(display.width),
            .height = capturedLength(display.height),
            .minimumFrameInterval = 1.0 / 12.0,
            .queueDepth = 3};
}

void RefractionCapture::start() {
    if (mStarting) {
        // The latest wish wins: a start after a stop that is still pending keeps the capture.
        mStopRequested = false;
        return;
    }
    if (mStream) return;
    if (!mScreenCapture->hasPermission()) {
        if (!mWarnedNoPermission)
            captureLog().error(
                "tessaly: refraction is on but Screen Recording is not allowed for this process");
        mWarnedNoPermission = true;
        return;
    }
    mStarting = true;
    mStopRequested = false;
    mScreenCapture->shareableContent(
        [weak = weak_from_this()](std::optional<ShareableContent> content,
                                  std::optional<ScreenCaptureError> error) {
            if (auto self = weak.lock()) self->contentArrived(content, error);
        });
}

void RefractionCapture::contentArrived(const std::optional<ShareableContent>& content,
                                       const std::optional<ScreenCaptureError>& error) {
    if (error || !content) return startFailed(error ? error->what() : "no shareable content");
    const ShareableDisplay* display = nullptr;
    for (const auto& candidate : content->displays)
        if (candidate.displayID == mDisplayID) display = &candidate;
    if (!display || mStopRequested) {
        // The display is gone (nothing to say), or the owner no longer wants the capture.
        mStarting = false;
        mStopRequested = false;
        return;
    }
    ScreenCaptureFilter filter;
    filter.displayID = mDisplayID;
    const auto ownProcess = mScreenCapture->windowServer().processIdentifier();
    for (const auto& application : content->applications)
        if (application.processIdentifier == ownProcess)
            filter.excludedProcessIDs.push_back(application.processIdentifier);

    mPending = mScreenCapture->makeStream(std::move(filter), configuration(*display));
    std::weak_ptr<RefractionCapture> weak = weak_from_this();
    mPending->setOutput(mQueue, [loop = mScreenCapture->windowServer().mainLoop().handle(), weak](const CapturedFrame& frame) {
        handOver(loop, weak, frame, &RefractionCapture::deliver);
    });
    mPending->startCapture([weak](std::optional<ScreenCaptureError> failure) {
        if (auto self = weak.lock()) self->startCompleted(failure);
    });
}

void RefractionCapture::startCompleted(const std::optional<ScreenCaptureError>& error) {
    auto stream = std::move(mPending);
    mStarting = false;
    if (error && error->which == ScreenCaptureError::Case::stoppedBeforeStart) {
        // The stop was honoured; a start asked for since then begins afresh.
        if (!mStopRequested) start();
        mStopRequested = false;
        return;
    }
    mStopRequested = false;
    if (error) return startFailed(error->what());
    mStream = std::move(stream);
    const auto& settings = mStream->configuration();
    captureLog().notice("tessaly: refraction capture started (" + std::to_string(settings.width) +
                        "x" + std::to_string(settings.height) + ")");
}

void RefractionCapture::startFailed(const std::string& reason) {
    captureLog().error("tessaly: refraction capture could not start: " + reason);
    mPending.reset();
    mStarting = false;
    mStopRequested = false;
}

void RefractionCapture::stop() {
    if (mStarting) {
        mStopRequested = true;
        if (mPending) mPending->stopCapture();
        return;
    }
    if (!mStream) return;
    const auto stream = std::move(mStream);
    mStream.reset();
    captureLog().notice("tessaly: refraction capture stopped");
    stream->stopCapture();
}

void RefractionCapture::receive(const CapturedFrame& frame) {
    handOver(mScreenCapture->windowServer().mainLoop().handle(), weak_from_this(), frame,
             &RefractionCapture::deliver);
}

// On the main thread: the picture becomes the texels of the backdrop texture, made anew only
// when the size changes. Uploads are ordered with the GPU work of the one context, so a frame
// being drawn with the previous picture is not disturbed.
void RefractionCapture::deliver(const std::shared_ptr<const Bitmap>& picture) {
    if (!mStream) return; // stopped since the frame was taken
    const Bitmap bgra = picture->layout() == PixelLayout::bgra
                            ? Bitmap()
                            : picture->converted(PixelLayout::bgra, AlphaMode::premultiplied);
    const Bitmap& pixels = bgra.isEmpty() ? *picture : bgra;
    if (!mTexture || mTexture->width() != pixels.width() || mTexture->height() != pixels.height()) {
        mTexture = mDevice->makeTexture(TextureDescriptor::texture2D(
            PixelFormat::bgra8Unorm, pixels.width(), pixels.height(), false));
        if (!mTexture) return;
    }
    mTexture->replaceRegion(GpuRegion::make2D(0, 0, pixels.width(), pixels.height()), 0,
                            pixels.bytes().data(), pixels.bytesPerRow());
    if (onFrame) onFrame(mTexture);
}

} // namespace tessaly
