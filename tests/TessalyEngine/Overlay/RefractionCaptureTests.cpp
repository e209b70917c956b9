/*
 * Checks the capture that delivers the screen, without this application's own windows, as textures
 * to onFrame. It runs against a virtual window server and a loop advanced by hand, so captured
 * time passes only when a test moves it on. Starting is asynchronous: start() leaves the capture
 * starting, and the outcome shows once the loop has run. The tests tell the outcomes apart by the
 * capture's state, the number of frames and the exact log lines. Failures, delays and permission
 * are set on the shared ScreenCapture and stay in force until changed.
 */
#include "TessalyEngine/Overlay/RefractionCapture.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tessaly {
namespace {

using namespace platform;

constexpr std::uint32_t kDisplay = VirtualWindowServer::kDefaultDisplayID;

ShareableDisplay display(int width, int height) {
    ShareableDisplay display;
    display.width = width;
    display.height = height;
    return display;
}

CapturedFrame frame(std::shared_ptr<const Bitmap> image) {
    CapturedFrame frame;
    frame.image = std::move(image);
    frame.displayID = kDisplay;
    return frame;
}

// Counts messages equal to the whole text, so a reworded log line counts as none.
int countLines(const LogCapture& log, std::string_view text) {
    const auto records = log.records();
    return int(std::count_if(records.begin(), records.end(),
                             [&](const LogRecord& record) { return record.message == text; }));
}

// The default virtual desktop (one 1512 x 982 screen) with one red window of another
// application and one opaque window of our own over the middle of the screen.
class RefractionCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = GpuDevice::systemDefault();
        // A fatal failure here also keeps the test body from running, so the tests can rely on the
        // device and on the capture made below.
        ASSERT_NE(device, nullptr);
        OtherWindow red;
        red.info.number = 500;
        // A process other than ours: the capture leaves windows out by process, and this one has
        // to remain visible.
        red.info.ownerPID = 4194900;
        red.info.layer = 0;
        red.info.alpha = 1.0;
        red.info.bounds = Rect{0, 0, 1512, 982};
        red.color = Color::rgb8(255, 0, 0);
        server->setOtherWindows({red});
        // This window covers the red one completely and is ordered in front of it. A captured
        // picture can thus be red only if our window was left out.
        ours = std::make_shared<Window>(server, Rect{0, 0, 1512, 982});
        ours->setBackgroundColor(Color::rgb8(0, 0, 255));
        ours->orderFrontRegardless();
        capture = RefractionCapture::make(screenCapture, kDisplay, device);
        capture->onFrame = [this](const std::shared_ptr<Texture>& texture) {
            frames.push_back(texture);
        };
    }

    // Lets the start complete and `seconds` of capturing pass, with every frame handed back.
    // Steps of one frame interval at most, so that no frame is dropped for a full queue.
    void run(double seconds) {
        // The margin of 1e-9 absorbs rounding in the sum of steps, so that run(0.5) takes six
        // steps of 1/12 and not a tiny seventh. run(0) does not touch the loop at all.
        for (double done = 0; done < seconds - 1e-9;) {
            const double step = std::min(1.0 / 12, seconds - done);
            scope.loop().advance(step);
            done += step;
            // Waits until the frames counted by the stream have arrived in `frames`; with no
            // stream there is nothing to wait for. Frames that a test passes to receive() itself
            // are not in the stream's count, so the two numbers would no longer match. Tests that
            // do so drain the loop with runPending() instead.
            scope.loop().runUntil([&] {
                return !capture || !capture->stream() ||
                       capture->stream()->deliveredFrameCount() == frames.size();
            });
        }
    }

    LogCapture log; // first: it also hears the captures stop as the fixture goes
    // The order of these members matters: the server is built from the loop and the centre, and
    // screenCapture from the server. Destruction runs the other way, so the capture goes before
    // the server and the loop.
    ManualMainLoopScope scope;
    NotificationCenter centre;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(scope.loop(), centre);
    std::shared_ptr<ScreenCapture> screenCapture = std::make_shared<ScreenCapture>(*server);
    std::shared_ptr<GpuDevice> device;
    std::shared_ptr<Window> ours;
    std::shared_ptr<RefractionCapture> capture;
    std::vector<std::shared_ptr<Texture>> frames;
};

TEST(RefractionCaptureConfiguration, TwoThirdsOfTheDisplayAtTwelveFramesASecond) {
    struct Case {
        int points, pixels;
    };
    // Two thirds rounded down, but at least 64: 982 gives 654.67 and so 654, while 90 gives 60 and
    // is raised to 64. The same rule holds for width and height.
    for (const auto [points, pixels] :
         {Case{90, 64}, Case{95, 64}, Case{96, 64}, Case{982, 654}, Case{1512, 1008}}) {
        const auto settings = RefractionCapture::configuration(display(points, points));
        EXPECT_EQ(settings.width, pixels) << points;
        EXPECT_EQ(settings.height, pixels) << points;
    }
    const auto settings = RefractionCapture::configuration(display(1512, 982));
    EXPECT_DOUBLE_EQ(settings.minimumFrameInterval, 1.0 / 12);
    EXPECT_EQ(settings.queueDepth, 3);
}

TEST_F(RefractionCaptureTest, CapturesTheScreenWithoutThisApplicationsWindows) {
    capture->start();
    // A second start while the first is under way must not open another stream; the single
    // "started" line below shows that.
    capture->start();
    EXPECT_TRUE(capture->isStarting());
    // Long enough for the start to complete but shorter than a frame interval of 1/12 second.
    run(0.01);
    ASSERT_TRUE(capture->isCapturing());
    EXPECT_EQ(capture->stream()->filter().excludedProcessIDs,
              std::vector<std::int32_t>{server->processIdentifier()});
    EXPECT_EQ(capture->stream()->configuration().width, 1008);
    EXPECT_EQ(countLines(log, "tessaly: refraction capture started (1008x654)"), 1);
    capture->start(); // running: nothing changes
    run(0.5);
    // Half a second at 12 frames a second makes 6, with one either way for where the first frame
    // falls.
    ASSERT_GE(frames.size(), 5u);
    EXPECT_LE(frames.size(), 7u) << "at most 12 frames a second";
    const auto& texture = frames.back();
    EXPECT_EQ(texture->width(), 1008);
    EXPECT_EQ(texture->height(), 654);
    const auto picture = texture->readBitmap();
    // The picture is two thirds of the screen's size, so this pixel shows the screen near (750,
    // 450), where both windows lie.
    EXPECT_EQ(picture.pixel(500, 300), (Rgba8{255, 0, 0, 255})) << "the other window, not ours";
    EXPECT_EQ(countLines(log, "tessaly: refraction capture started (1008x654)"), 1) << "one stream";

    capture->stop();
    EXPECT_FALSE(capture->isActive());
    EXPECT_EQ(countLines(log, "tessaly: refraction capture stopped"), 1);
    // The count is taken after stop(); a further second and a drained loop must not add to it.
    const auto landed = frames.size();
    scope.loop().advance(1);
    scope.loop().runPending();
    EXPECT_EQ(frames.size(), landed);
}

TEST_F(RefractionCaptureTest, WithoutPermissionSaysSoOnceAndStartsWhenAllowed) {
    screenCapture->setPermission(false);
    // Each try ends inactive, but the message is logged for the first refusal only. The refusals
    // leave nothing behind that would stop the same object from starting later.
    for (int i = 0; i < 3; ++i) {
        capture->start();
        run(0.2);
    }
    EXPECT_FALSE(capture->isActive());
    EXPECT_EQ(
        countLines(
            log, "tessaly: refraction is on but Screen Recording is not allowed for this process"),
        1);
    EXPECT_EQ(screenCapture->permissionRequestCount(), 0) << "no prompt";

    screenCapture->setPermission(true);
    capture->start();
    run(0.01);
    EXPECT_TRUE(capture->isCapturing());
}

TEST_F(RefractionCaptureTest, FailedStartsAreReportedAndCanBeRetried) {
    screenCapture->setStartFailure("the compositor is busy");
    capture->start();
    run(0.01);
    EXPECT_FALSE(capture->isActive());
    EXPECT_EQ(
        countLines(log, "tessaly: refraction capture could not start: the compositor is busy"), 1);

    // Cleared so that the next try meets the content failure alone. Both kinds of failure end up
    // behind the same "could not start" prefix.
    screenCapture->setStartFailure(std::nullopt);
    screenCapture->setContentFailure("no content");
    capture->start();
    run(0.01);
    EXPECT_FALSE(capture->isActive());
    EXPECT_EQ(countLines(log, "tessaly: refraction capture could not start: no content"), 1);

    // A display that cannot be captured ends the start without a word.
    screenCapture->setContentFailure(std::nullopt);
    const auto elsewhere = RefractionCapture::make(screenCapture, 42, device);
    const auto before = log.records().size();
    elsewhere->start();
    run(0.01);
    EXPECT_FALSE(elsewhere->isActive());
    EXPECT_EQ(log.records().size(), before);

    capture->start();
    run(0.01);
    EXPECT_TRUE(capture->isCapturing());
}

// A stop that comes while the start is under way, at either stage of the start, ends it without
// a stream; a start after such a stop wins again.
TEST_F(RefractionCaptureTest, StopDuringStartIsHonoured) {
    // Holds the start open for half a second, so that a stop can fall inside it.
    screenCapture->setStartDelay(0.5);
    // With 0.0 the loop has not turned at all when the stop comes; with 0.1 the start is waiting
    // out its delay. The run(1) afterwards outlasts the delay, so a start that ignored the stop
    // would show up as capturing.
    for (const double stopAfter : {0.0, 0.1}) {
        capture->start();
        run(stopAfter);
        ASSERT_TRUE(capture->isStarting()) << stopAfter;
        capture->stop();
        run(1);
        EXPECT_FALSE(capture->isActive()) << stopAfter;
        EXPECT_TRUE(frames.empty()) << stopAfter;
    }
    EXPECT_EQ(countLines(log, "tessaly: refraction capture started (1008x654)"), 0);

    capture->start();
    run(0.1);
    // The first start is still pending here. Its cancellation must not take the second start along
    // with it.
    capture->stop();
    capture->start();
    run(1);
    EXPECT_TRUE(capture->isCapturing()) << "the last wish was to capture";
}

TEST_F(RefractionCaptureTest, LettingGoStopsTheStreamAndDropsLateFrames) {
    capture->start();
    run(0.3);
    ASSERT_TRUE(capture->isCapturing());
    // Held separately so that the stream can still be examined after the capture is gone.
    const auto stream = capture->stream();
    // A frame on its way to the main thread when the capture goes is dropped there.
    capture->receive(frame(std::make_shared<Bitmap>(8, 8)));
    // receive() has queued its frame but not delivered it. Had the 8 x 8 frame reached `frames`
    // already, this count would be one more than the stream's own, and the last check would fail.
    const auto landed = frames.size();
    capture.reset();
    EXPECT_FALSE(stream->isCapturing()) << "no recording after the owner let go";
    scope.loop().advance(0.5);
    scope.loop().runPending();
    EXPECT_EQ(frames.size(), landed);
    EXPECT_EQ(stream->deliveredFrameCount(), landed);
}

TEST_F(RefractionCaptureTest, EmptyFramesAreIgnored) {
    capture->start();
    run(0.01);
    // Both kinds of empty frame are tried, one with no image and one whose bitmap has no pixels;
    // neither may reach onFrame.
    capture->receive(frame(nullptr));
    capture->receive(frame(std::make_shared<Bitmap>()));
    scope.loop().runPending();
    EXPECT_TRUE(frames.empty());
    auto small = std::make_shared<Bitmap>(4, 2);
    small->fill(Rgba8{0, 255, 0, 255});
    capture->receive(frame(small));
    scope.loop().runPending();
    ASSERT_EQ(frames.size(), 1u);
    // The texture takes its size from the image and not from the stream's configuration. Pixel (3,
    // 1) is the last one, so the image arrived to its far corner.
    EXPECT_EQ(frames[0]->width(), 4);
    EXPECT_EQ(frames[0]->readBitmap().pixel(3, 1), (Rgba8{0, 255, 0, 255}));
}

} // namespace
} // namespace tessaly
