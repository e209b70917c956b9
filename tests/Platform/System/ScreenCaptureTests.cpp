/*
 * Exercises screen capture against a virtual window server, from permission and content queries to
 * streams that deliver frames. A manual clock drives starts and frame timing, so a test advances
 * the loop to make things happen and then drains the worker queue before looking at the frames
 * received. Completions arrive through the loop, while frames arrive on the queue, which is why
 * the received frames sit behind a mutex.
 */
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/System/ScreenCapture.hpp"
#include "Platform/System/ScreenCaptureStream.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tessaly::platform {
namespace {

constexpr std::uint32_t kDisplay = VirtualWindowServer::kDefaultDisplayID;
const Color kFrontColour = Color::rgb8(255, 0, 0);
const Color kBackColour = Color::rgb8(0, 0, 255);

// Every window is opaque, on screen and in layer 0, so what shows where two overlap depends on
// their order in the list.
OtherWindow window(std::int64_t number, std::int32_t pid, Rect bounds, Color colour) {
    OtherWindow other;
    other.info = {.number = number, .ownerPID = pid, .layer = 0, .alpha = 1.0,
                  .bounds = bounds, .isOnScreen = true};
    other.color = colour;
    return other;
}

// Frames as the output queue sees them.
struct Received {
    std::mutex mutex;
    std::vector<CapturedFrame> frames;
    // Each frame ands its own result in, so a single frame off the queue leaves this false for
    // good.
    bool allOnQueue = true;

    std::size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
};

class ScreenCaptureTest : public ::testing::Test {
protected:
    // The first window listed is in front. It spans x 100 to 500 and y 100 to 400, the other x 150
    // to 750 and y 150 to 550, so (200, 200) lies in both.
    ScreenCaptureTest() {
        // The front window covers the back one's left part; the point (200, 200) shows both.
        server->setOtherWindows({window(71, 600, {100, 100, 400, 300}, kFrontColour),
                                 window(72, 601, {150, 150, 600, 400}, kBackColour)});
    }

    // The default width of 378 is a quarter of the display's 1512 points, which keeps the
    // conversion from points to pixels simple.
    std::shared_ptr<ScreenCaptureStream> makeStream(ScreenCaptureFilter filter = {.displayID = kDisplay}) {
        auto stream = capture->makeStream(std::move(filter),
                                          {.width = 378, .minimumFrameInterval = 1.0 / 12});
        stream->setOutput(queue, [this](const CapturedFrame& frame) {
            std::lock_guard lock(received.mutex);
            received.allOnQueue = received.allOnQueue && queue->isCurrent();
            received.frames.push_back(frame);
        });
        return stream;
    }

    // Frames still on the queue write into `received`: let them land first.
    ~ScreenCaptureTest() override { drain(); }

    // Lets every frame handed to the queue arrive.
    void drain() { queue->sync([] {}); }

    // Time moves only through advance(), so frame counts can be exact. The loop and centre are
    // declared before the server built on them and so outlive it.
    MainLoop loop{MainLoop::ClockKind::manual};
    NotificationCenter centre;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(loop, centre);
    std::shared_ptr<ScreenCapture> capture = std::make_shared<ScreenCapture>(*server);
    Received received;
    std::shared_ptr<SerialWorker> queue = std::make_shared<SerialWorker>("tessaly.refraction",
                                                                         SerialWorkerEnd::waitForWork);
    // One entry per finished start, in order; an empty entry means the start succeeded.
    std::vector<std::optional<ScreenCaptureError::Case>> completions;
    ScreenCaptureStream::Completion record = [this](std::optional<ScreenCaptureError> error) {
        completions.push_back(error ? std::optional(error->which) : std::nullopt);
    };
};

// Takes a point on the 1512-point-wide display. In an image 378 wide the scale is 0.25, so (200,
// 200) reads pixel (50, 50).
Rgba8 pixelAtPoint(const Bitmap& image, double x, double y) {
    const double scale = image.width() / 1512.0;
    return image.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
}

TEST_F(ScreenCaptureTest, StartsAfterTheDelayAndDeliversFramesBelowTheWindowOnTheQueue) {
    capture->setStartDelay(0.5);
    const auto stream = makeStream({.displayID = kDisplay, .belowWindowNumber = 71});
    stream->startCapture(record);
    EXPECT_TRUE(stream->isStarting());
    loop.advance(0.45);
    EXPECT_TRUE(completions.empty());
    loop.advance(0.05);
    ASSERT_EQ(completions, (std::vector<std::optional<ScreenCaptureError::Case>>{std::nullopt}));
    EXPECT_TRUE(stream->isCapturing());

    // Frames fall due 1/12, 2/12 and 3/12 of a second after the start; the tiny extra keeps
    // rounding from missing the third.
    loop.advance(0.25 + 1e-9); // three frames at 12 a second
    drain();
    ASSERT_EQ(received.count(), 3u);
    EXPECT_TRUE(received.allOnQueue);
    const auto& frame = received.frames.back();
    EXPECT_EQ(frame.image->width(), 378);
    // 982 points at a quarter scale is 245.5, so rounding either way passes.
    EXPECT_NEAR(frame.image->height(), 245.5, 0.5);
    EXPECT_LT(received.frames[0].timestamp, frame.timestamp);
    const auto seen = pixelAtPoint(*frame.image, 200, 200);
    EXPECT_EQ(seen, (Rgba8{0, 0, 255, 255}))
        << "the window itself and everything above it are left out";

    stream->stopCapture();
    EXPECT_FALSE(stream->isCapturing());
    // Long enough for twelve more frames if the stream were still running.
    loop.advance(1);
    drain();
    EXPECT_EQ(received.count(), 3u);
}

TEST_F(ScreenCaptureTest, LeavesOutExcludedProcesses) {
    const auto stream = makeStream({.displayID = kDisplay, .excludedProcessIDs = {600, 601}});
    stream->startCapture(record);
    loop.advance(0.1);
    drain();
    ASSERT_GE(received.count(), 1u);
    const auto seen = pixelAtPoint(*received.frames.back().image, 200, 200);
    // The same point without exclusions shows the front window's red, which proves the filter, not
    // the chosen point, removed the windows.
    const auto unexcluded = server->composite({.displayID = kDisplay, .pixelWidth = 378});
    ASSERT_TRUE(unexcluded);
    EXPECT_NE(seen, (Rgba8{255, 0, 0, 255}));
    EXPECT_NE(seen, (Rgba8{0, 0, 255, 255})) << "neither window is drawn";
    EXPECT_EQ(pixelAtPoint(*unexcluded, 200, 200), (Rgba8{255, 0, 0, 255}));
}

// A stop at 0.2 s does not cut the start short: the completion still comes at 0.5 s, once, and
// reports the stop instead of success.
TEST_F(ScreenCaptureTest, StopDuringAStartIsHonouredWhenTheStartCompletes) {
    capture->setStartDelay(0.5);
    const auto stream = makeStream();
    stream->startCapture(record);
    loop.advance(0.2);
    stream->stopCapture();
    EXPECT_TRUE(stream->isStarting()) << "the start is still under way";
    loop.advance(0.3);
    EXPECT_EQ(completions, (std::vector<std::optional<ScreenCaptureError::Case>>{
                               ScreenCaptureError::Case::stoppedBeforeStart}));
    EXPECT_FALSE(stream->isCapturing());
    loop.advance(1);
    EXPECT_EQ(stream->deliveredFrameCount(), 0u);

    // The earlier stop must not carry over into this start.
    stream->startCapture(record); // a stopped stream starts again
    loop.advance(0.5);
    EXPECT_EQ(completions.back(), std::nullopt);
    EXPECT_TRUE(stream->isCapturing());
}

TEST_F(ScreenCaptureTest, DestroyingTheStreamStopsIt) {
    auto stream = makeStream();
    stream->startCapture(record);
    loop.advance(0.2);
    ASSERT_TRUE(stream->isCapturing());
    // Frames already handed to the queue have to land before the count is taken, or they would
    // look like frames sent after the destruction.
    drain();
    const auto before = received.count();
    EXPECT_GT(before, 0u);
    stream.reset();
    loop.advance(1);
    drain();
    EXPECT_EQ(received.count(), before);

    capture->setStartDelay(0.5);
    auto starting = makeStream();
    starting->startCapture(record);
    starting.reset();
    loop.advance(1);
    // The single completion is the first stream's successful start.
    EXPECT_EQ(completions.size(), 1u) << "a dropped stream's start reports nothing";
}

// One stream is reused through the refusals, which shows that a failed start leaves it able to
// start again. Each setting is put back before the next case so that only one cause is active.
TEST_F(ScreenCaptureTest, RefusedStarts) {
    using Case = ScreenCaptureError::Case;
    const auto stream = makeStream();

    capture->setPermission(false);
    stream->startCapture(record);
    EXPECT_TRUE(completions.empty()) << "completions never run inside the call";
    // Advancing by zero delivers the pending completion without moving the clock.
    loop.advance(0);
    EXPECT_EQ(completions.back(), Case::noPermission);
    capture->setPermission(true);

    capture->setStartFailure("the compositor is busy");
    // `record` keeps only the error's case, so the message has to be checked here before passing
    // it on.
    stream->startCapture([&](std::optional<ScreenCaptureError> error) {
        ASSERT_TRUE(error);
        EXPECT_STREQ(error->what(), "the compositor is busy");
        record(error);
    });
    loop.advance(0);
    EXPECT_EQ(completions.back(), Case::startFailed);
    capture->setStartFailure(std::nullopt);

    const auto elsewhere = makeStream({.displayID = 99});
    elsewhere->startCapture(record);
    loop.advance(0);
    EXPECT_EQ(completions.back(), Case::displayNotFound);

    stream->startCapture(record);
    stream->startCapture(record);
    loop.advance(0);
    ASSERT_EQ(completions.size(), 5u);
    // Entries 0 to 2 belong to the refusals above. The two starts are counted, not compared in
    // sequence, so the test does not depend on which completion comes first.
    EXPECT_EQ(std::count(completions.begin() + 3, completions.end(), Case::alreadyStarted), 1);
    EXPECT_EQ(std::count(completions.begin() + 3, completions.end(), std::nullopt), 1);
    EXPECT_TRUE(stream->isCapturing());
}

TEST_F(ScreenCaptureTest, DropsFramesBeyondTheQueueDepth) {
    // The handler holds the first frame until the gate opens, so later frames pile up. The gate
    // opens however the test ends, or the queue would never drain.
    struct Gate {
        std::promise<void> promise;
        std::shared_future<void> opened = promise.get_future().share();
        // Atomic because the queue increments it while the test reads it from another thread.
        std::atomic<int> handled{0};
        bool isOpen = false;
        void open() {
            // Both the test and `opener` call this, and setting a promise twice throws, so only
            // the first call gets through.
            if (!std::exchange(isOpen, true)) promise.set_value();
        }
    };
    const auto gate = std::make_shared<Gate>();
    // Owns nothing: its deleter just opens the gate. It runs when the test body ends, even after a
    // failed assertion, and so before the fixture's destructor drains the queue, which would
    // otherwise wait forever.
    const std::unique_ptr<Gate, void (*)(Gate*)> opener(gate.get(), [](Gate* g) { g->open(); });
    auto stream = capture->makeStream({.displayID = kDisplay},
                                      {.width = 64, .minimumFrameInterval = 0.1, .queueDepth = 2});
    stream->setOutput(queue, [gate](const CapturedFrame&) {
        gate->opened.wait();
        ++gate->handled;
    });
    stream->startCapture(record);
    // Ten frames fall due, one every 0.1 s. The blocked one and one waiting fill the depth of 2,
    // so the other eight are dropped.
    loop.advance(1.0 + 1e-9);
    // Frames count as delivered once handed to the queue, since no handler has finished at this
    // point.
    EXPECT_EQ(stream->deliveredFrameCount(), 2u);
    EXPECT_EQ(stream->droppedFrameCount(), 8u);
    gate->open();
    drain();
    EXPECT_EQ(gate->handled.load(), 2);
}

TEST(ScreenCapture, PermissionAndShareableContent) {
    MainLoop loop(MainLoop::ClockKind::manual);
    NotificationCenter centre;
    const auto server = VirtualWindowServer::make(loop, centre);
    const auto capture = std::make_shared<ScreenCapture>(*server);

    std::optional<ShareableContent> content;
    std::optional<ScreenCaptureError::Case> failure;
    // Clears both results first, so an answer left from an earlier call cannot satisfy the next
    // check. The callback has run by the time the loop's advance returns, so callers can check
    // straight away.
    const auto ask = [&] {
        content.reset();
        failure.reset();
        capture->shareableContent([&](auto result, auto error) {
            content = std::move(result);
            if (error) failure = error->which;
        });
        loop.advance(0);
    };
    ask();
    ASSERT_TRUE(content);
    EXPECT_EQ(content->displays, (std::vector<ShareableDisplay>{
                                     {.displayID = kDisplay, .width = 1512, .height = 982,
                                      .frame = {0, 0, 1512, 982}}}));
    // No other windows were added to this server, so its own process is the only application
    // listed.
    EXPECT_EQ(content->applications.size(), 1u);
    EXPECT_EQ(content->applications.front().processIdentifier, server->processIdentifier());

    capture->setContentFailure("no windows to list");
    ask();
    EXPECT_EQ(failure, ScreenCaptureError::Case::contentUnavailable);
    capture->setContentFailure(std::nullopt);

    capture->setPermission(false);
    ask();
    EXPECT_EQ(failure, ScreenCaptureError::Case::noPermission);
    // A refused request still counts, the granted one after it makes two, and the third returns
    // true without adding to the count.
    EXPECT_FALSE(capture->requestPermission());
    capture->setGrantsPermissionOnRequest(true);
    EXPECT_TRUE(capture->requestPermission());
    EXPECT_TRUE(capture->requestPermission());
    EXPECT_EQ(capture->permissionRequestCount(), 2) << "a granted permission is not asked again";
    EXPECT_TRUE(capture->hasPermission());
}

} // namespace
} // namespace tessaly::platform
