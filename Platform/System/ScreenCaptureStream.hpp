#pragma once

#include "Platform/Graphics/Bitmap.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaly::platform {

class ScreenCapture;
class SerialWorker;
class Timer;

// What a stream captures: one display's composite, leaving out the windows of some processes
// and some windows, and, when `belowWindowNumber` is not 0, everything from that window up.
struct ScreenCaptureFilter {
    std::uint32_t displayID = 0;
    std::vector<std::int32_t> excludedProcessIDs;
    std::vector<std::int64_t> excludedWindowNumbers;
    std::int64_t belowWindowNumber = 0;
    bool operator==(const ScreenCaptureFilter&) const = default;
};

struct ScreenCaptureConfiguration {
    // Frame size in pixels; 0 for the display's own pixel size (one side alone keeps its shape).
    int width = 0;
    int height = 0;
    // Seconds between frames at most as often (1/12 s gives at most 12 frames a second).
    double minimumFrameInterval = 1.0 / 60.0;
    // Frames handed to the queue and not yet taken by the handler; a frame beyond it is dropped.
    int queueDepth = 3;
    bool operator==(const ScreenCaptureConfiguration&) const = default;
};

// One captured picture: premultiplied BGRA, top row first, without the pointer (the compositor
// draws none).
struct CapturedFrame {
    std::shared_ptr<const Bitmap> image;
    std::uint32_t displayID = 0;
    double timestamp = 0; // on the main loop's clock
};

// Why a capture did not start.
struct ScreenCaptureError : std::runtime_error {
    enum class Case {
        noPermission,       // screen recording is not allowed for this process
        displayNotFound,    // the display is not (or no longer) shareable
        alreadyStarted,     // the stream is starting or capturing
        stoppedBeforeStart, // stopCapture() came while the start was under way
        startFailed,        // the capture system refused, with its message
        contentUnavailable, // the shareable content could not be listed
    };
    Case which;
    ScreenCaptureError(Case which, const std::string& message);
};

// A capture of one display, made by ScreenCapture::makeStream. It is idle until startCapture(),
// starts after the capture system's delay, then composites the display at the configured rate on
// the main loop and hands each frame to the output handler on the output queue.
//
// stopCapture() may come at any time: while capturing it ends the frames at once; while a start
// is under way it is honoured when the start completes, which then reports stoppedBeforeStart
// and leaves the stream idle. Destroying the stream stops it; its start completion is then never
// called. A stopped stream can be started again.
//
// Main thread only, except the output handler, which runs on the output queue. A frame whose
// delivery has begun when the stream stops still finishes; no frame is delivered after that.
class ScreenCaptureStream {
public:
    using Completion = std::function<void(std::optional<ScreenCaptureError> error)>;
    using FrameHandler = std::function<void(const CapturedFrame& frame)>;

    ScreenCaptureStream(std::shared_ptr<ScreenCapture> capture, ScreenCaptureFilter filter,
                        ScreenCaptureConfiguration configuration);
    ~ScreenCaptureStream();
    ScreenCaptureStream(const ScreenCaptureStream&) = delete;
    ScreenCaptureStream& operator=(const ScreenCaptureStream&) = delete;

    const ScreenCaptureFilter& filter() const { return mFilter; }
    const ScreenCaptureConfiguration& configuration() const { return mConfiguration; }

    // Where frames go. Set before starting; a later call replaces the output for later frames.
    void setOutput(std::shared_ptr<SerialWorker> queue, FrameHandler handler);

    // The completion runs on the main loop, never inside this call.
    void startCapture(Completion completion);
    void stopCapture();

    bool isStarting() const { return mState == State::starting; }
    bool isCapturing() const { return mState == State::capturing; }
    // Frames composited and handed to the queue so far.
    std::uint64_t deliveredFrameCount() const { return mDeliveredFrames; }
    std::uint64_t droppedFrameCount() const { return mDroppedFrames; }

private:
    enum class State { idle, starting, capturing };
    struct Output;
    struct Life;

    void completeStart(const Completion& completion);
    void captureFrame();
    void endFrames();

    std::shared_ptr<ScreenCapture> mCapture;
    ScreenCaptureFilter mFilter;
    ScreenCaptureConfiguration mConfiguration;
    std::shared_ptr<Output> mOutput;
    std::shared_ptr<Life> mLife;
    std::shared_ptr<Timer> mTimer;
    State mState = State::idle;
    bool mStopRequested = false;
    std::uint64_t mDeliveredFrames = 0;
    std::uint64_t mDroppedFrames = 0;
};

} // namespace tessaly::platform
