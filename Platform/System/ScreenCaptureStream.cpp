/*
 * Composites one display on a repeating main-loop timer and passes the pictures to a handler on a
 * worker queue. startCapture() books completeStart(), which settles the outcome and creates the
 * timer, and each tick runs captureFrame(). The main thread and the queue coordinate through the
 * shared Output: its generation makes queued frames stale, and its inFlight count limits how many
 * may wait. Stopping a running capture and destroying the stream both go through endFrames().
 */
#include "Platform/System/ScreenCaptureStream.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/System/ScreenCapture.hpp"
#include "Platform/Windowing/CompositeRequest.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <algorithm>
#include <atomic>

namespace tessaly::platform {
namespace {

std::string describe(ScreenCaptureError::Case which) {
    switch (which) {
    case ScreenCaptureError::Case::noPermission: return "no permission to record the screen";
    case ScreenCaptureError::Case::displayNotFound: return "the display cannot be captured";
    case ScreenCaptureError::Case::alreadyStarted: return "the capture has already started";
    case ScreenCaptureError::Case::stoppedBeforeStart: return "stopped before it started";
    case ScreenCaptureError::Case::startFailed: return "the capture could not start";
    case ScreenCaptureError::Case::contentUnavailable: return "the screen content is unavailable";
    }
    return "screen capture failed";
}

} // namespace

ScreenCaptureError::ScreenCaptureError(Case which, const std::string& message)
    : std::runtime_error(message.empty() ? describe(which) : message), which(which) {}

// Shared with the frames on their way through the queue. A frame is handed over only while the
// generation it was taken in is current: stopping starts a new one.
struct ScreenCaptureStream::Output {
    std::shared_ptr<SerialWorker> queue;
    FrameHandler handler;
    std::atomic<std::uint64_t> generation{0};
    std::atomic<int> inFlight{0};
};

// Held only by the stream: callbacks on the loop check it to know the stream still exists.
struct ScreenCaptureStream::Life {};

ScreenCaptureStream::ScreenCaptureStream(std::shared_ptr<ScreenCapture> capture,
                                         ScreenCaptureFilter filter,
                                         ScreenCaptureConfiguration configuration)
    : mCapture(std::move(capture)), mFilter(std::move(filter)),
      mConfiguration(std::move(configuration)), mLife(std::make_shared<Life>()) {}

// Ending the frames makes queued ones stale. mLife goes with the members afterwards, so a start
// still pending finds it expired and does nothing.
ScreenCaptureStream::~ScreenCaptureStream() { endFrames(); }

void ScreenCaptureStream::setOutput(std::shared_ptr<SerialWorker> queue, FrameHandler handler) {
    // Frames queued for the former handler turn stale here. Their tasks keep the old Output alive,
    // and the new one begins with its own inFlight of 0.
    if (mOutput) ++mOutput->generation;
    mOutput = std::make_shared<Output>();
    mOutput->queue = std::move(queue);
    mOutput->handler = std::move(handler);
}

void ScreenCaptureStream::startCapture(Completion completion) {
    auto& loop = mCapture->windowServer().mainLoop();
    std::weak_ptr<Life> life = mLife;
    // Moves the completion out, so it can run only once. The state is left alone: refusing a
    // second start does not disturb a running capture.
    const auto refuse = [&](ScreenCaptureError::Case which) {
        loop.async([life, completion = std::move(completion), which] {
            if (life.lock()) completion(ScreenCaptureError(which, {}));
        });
    };
    if (mState != State::idle) return refuse(ScreenCaptureError::Case::alreadyStarted);
    if (!mCapture->hasPermission()) return refuse(ScreenCaptureError::Case::noPermission);
    mState = State::starting;
    mStopRequested = false;
    // The stream owns neither the loop nor the pending start, so the start checks that the
    // stream is still there before touching it.
    [[maybe_unused]] const auto pending =
        loop.after(mCapture->startDelay(), [this, life, completion = std::move(completion)] {
            if (life.lock()) completeStart(completion);
        });
}

// Checks the permission again, since it can change during the delay. The first matching cause
// wins, so a requested stop hides a start failure. The state is idle before the checks, so a
// failed start can be tried again.
void ScreenCaptureStream::completeStart(const Completion& completion) {
    mState = State::idle;
    std::optional<ScreenCaptureError> error;
    if (mStopRequested)
        error = ScreenCaptureError(ScreenCaptureError::Case::stoppedBeforeStart, {});
    else if (mCapture->startFailure())
        error = ScreenCaptureError(ScreenCaptureError::Case::startFailed, *mCapture->startFailure());
    else if (!mCapture->hasPermission())
        error = ScreenCaptureError(ScreenCaptureError::Case::noPermission, {});
    else if (!mCapture->display(mFilter.displayID))
        error = ScreenCaptureError(ScreenCaptureError::Case::displayNotFound, {});
    mStopRequested = false;
    if (!error) {
        mState = State::capturing;
        // Caps the rate at 240 ticks a second: an interval of 0 becomes 1/240 s, while the default
        // 1/60 s is kept.
        const double interval = std::max(mConfiguration.minimumFrameInterval, 1.0 / 240.0);
        // The timer belongs to this stream and is invalidated before it goes, on this thread.
        mTimer = mCapture->windowServer().mainLoop().scheduleTimer(
            interval, true, [this](Timer&) { captureFrame(); });
    }
    // Last: the completion may stop, restart or drop the stream.
    completion(std::move(error));
}

void ScreenCaptureStream::stopCapture() {
    if (mState == State::starting) {
        // The pending start is only marked, not cancelled. Until completeStart() runs the state
        // stays starting, so another startCapture() is refused as alreadyStarted.
        mStopRequested = true;
        return;
    }
    if (mState == State::capturing) endFrames();
    mState = State::idle;
}

void ScreenCaptureStream::endFrames() {
    if (mTimer) mTimer->invalidate();
    mTimer.reset();
    if (mOutput) ++mOutput->generation;
}

void ScreenCaptureStream::captureFrame() {
    const auto output = mOutput;
    if (!output || !output->queue || !output->handler) return;
    // Counts the frames waiting and the one being handled. With a depth of 3, a tick that finds 3
    // is dropped before any compositing; a depth of 0 or less acts as 1.
    if (output->inFlight.load() >= std::max(1, mConfiguration.queueDepth)) {
        ++mDroppedFrames;
        return;
    }
    auto& server = mCapture->windowServer();
    auto picture = server.composite({.displayID = mFilter.displayID,
                                     .belowWindowNumber = mFilter.belowWindowNumber,
                                     .excludedProcessIDs = mFilter.excludedProcessIDs,
                                     .excludedWindowNumbers = mFilter.excludedWindowNumbers,
                                     .pixelWidth = mConfiguration.width,
                                     .pixelHeight = mConfiguration.height});
    if (!picture) return; // the display went away: nothing to show until it is back
    CapturedFrame frame{.image = std::make_shared<const Bitmap>(std::move(*picture)),
                        .displayID = mFilter.displayID,
                        .timestamp = server.mainLoop().now()};
    ++output->inFlight;
    ++mDeliveredFrames;
    // The task holds the Output, not the stream, so it can finish after the stream is gone. If the
    // generation was 4 at queueing and a stop made it 5, the handler is skipped, but inFlight is
    // still lowered to free the place.
    output->queue->async([output, frame = std::move(frame), generation = output->generation.load()] {
        if (output->generation.load() == generation) output->handler(frame);
        --output->inFlight;
    });
}

} // namespace tessaly::platform
