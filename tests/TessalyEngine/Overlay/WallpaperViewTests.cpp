#include "TessalyEngine/Overlay/WallpaperView.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Media/VideoPlayer.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "tests/Platform/Media/TestVideo.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessaly {
namespace {

using platform::Bitmap;
using platform::Layer;
using platform::Rgba8;
using Kind = WallpaperSource::Kind;

void writePicture(const std::filesystem::path& path, int width, int height, Rgba8 colour) {
    Bitmap picture(width, height,
                   {.layout = platform::PixelLayout::rgba, .alphaMode = platform::AlphaMode::straight});
    picture.fill(colour);
    platform::writeImageFile(path, picture,
                             path.extension() == ".png" ? platform::ImageFormat::png
                                                        : platform::ImageFormat::jpeg);
}

const Bitmap* picture(const std::shared_ptr<Layer>& layer) {
    const auto* contents = std::get_if<std::shared_ptr<const Bitmap>>(&layer->contents());
    return contents ? contents->get() : nullptr;
}

class WallpaperViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(folder / "Aurora");
        std::ofstream(folder / "Aurora" / "scene.json") << "{}";
        writePicture(folder / "Aurora" / "thumb.jpg", 16, 8, {0, 0, 200, 255});
        writePicture(folder / "dunes.png", 16, 8, {200, 120, 40, 255});
        writePicture(folder / "sea.png", 16, 8, {20, 90, 160, 255});
        testing::writeTestVideo(folder / "drift.mp4", 16, 16, 8,
                                {{200, 200, 200, 255}, {100, 100, 100, 255}});
        view = WallpaperView::make(server, tessaly::testing::pictureDecoder(), {0, 0, 300, 200});
    }

    WallpaperSource source(const char* name, Kind kind) { return {folder / name, kind}; }

    // Waits in real time for a video's decoding thread.
    bool waitFor(const std::function<bool()>& done) { return testing::waitForDecoding(scope.loop(), done); }
    // Waits in real time for the picture being read (on the view's queue) to be shown.
    bool settled() {
        return waitFor([&] { return !view->isReadingPicture(); });
    }

    platform::ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    platform::NotificationCenter centre;
    std::shared_ptr<platform::VirtualWindowServer> server =
        platform::VirtualWindowServer::make(scope.loop(), centre);
    std::shared_ptr<WallpaperView> view;
};

TEST_F(WallpaperViewTest, ShowsPicturesAndSceneStillsFillingTheView) {
    EXPECT_TRUE(view->layer()->isOpaque());
    EXPECT_EQ(view->layer()->backgroundColor(), platform::Color::black());
    view->show(std::nullopt, true);
    EXPECT_TRUE(view->layer()->sublayers().empty());

    view->show(source("dunes.png", Kind::image), false);
    EXPECT_EQ(view->currentLayer(), nullptr) << "read within show()";
    ASSERT_TRUE(settled());
    const auto shown = view->currentLayer();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(view->layer()->sublayers(), std::vector<std::shared_ptr<Layer>>{shown});
    EXPECT_EQ(shown->frame(), (platform::Rect{0, 0, 300, 200}));
    EXPECT_EQ(shown->contentsGravity(), platform::ContentsGravity::resizeAspectFill);
    EXPECT_TRUE(shown->masksToBounds());
    EXPECT_EQ(shown->contentsScale(), 2) << "the main screen's scale without a window";
    ASSERT_NE(picture(shown), nullptr);
    EXPECT_EQ(picture(shown)->width(), 16);
    EXPECT_EQ(shown->opacity(), 1);

    view->show(source("dunes.png", Kind::image), true);
    EXPECT_EQ(view->currentLayer(), shown) << "the same source again changes nothing";

    // The picture shown stays until the next one has been read.
    view->show(source("Aurora", Kind::scene), false);
    EXPECT_EQ(view->currentLayer(), shown);
    ASSERT_TRUE(settled());
    ASSERT_NE(picture(view->currentLayer()), nullptr) << "a scene shows its thumb.jpg";
    EXPECT_EQ(view->layer()->sublayers().size(), 1u);

    // Without a fallback picture, unreadable pictures and videos leave a black layer.
    view->show(source("missing.png", Kind::image), false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(picture(view->currentLayer()), nullptr);
    EXPECT_EQ(view->currentLayer()->backgroundColor(), platform::Color::black());
    view->show(source("missing.mov", Kind::video), false);
    EXPECT_EQ(view->currentPlayer(), nullptr);

    view->setFrame({0, 0, 120, 80});
    EXPECT_EQ(view->currentLayer()->frame(), (platform::Rect{0, 0, 120, 80}));
    view->show(std::nullopt, false);
    EXPECT_EQ(view->currentLayer(), nullptr);
    EXPECT_TRUE(view->layer()->sublayers().empty());
}

TEST_F(WallpaperViewTest, ChangesCrossFadeUnlessMotionIsReduced) {
    view->show(source("dunes.png", Kind::image), false);
    ASSERT_TRUE(settled());
    const auto first = view->currentLayer();
    view->show(source("sea.png", Kind::image), true);
    ASSERT_TRUE(settled());
    const auto second = view->currentLayer();
    EXPECT_EQ(view->layer()->sublayers(), (std::vector<std::shared_ptr<Layer>>{first, second}));
    EXPECT_EQ(second->presentationOpacity(), 0);
    scope.loop().advance(0.3);
    EXPECT_GT(second->presentationOpacity(), 0.1);
    EXPECT_LT(second->presentationOpacity(), 0.9);
    EXPECT_EQ(first->presentationOpacity(), 1) << "the old picture is not faded out";
    // A change during the fade fades over the slide then current; each fade retires its own.
    view->show(source("Aurora", Kind::scene), true);
    ASSERT_TRUE(settled());
    const auto third = view->currentLayer();
    scope.loop().advance(0.31);
    EXPECT_EQ(view->layer()->sublayers(), (std::vector<std::shared_ptr<Layer>>{second, third}));
    scope.loop().advance(0.3);
    EXPECT_EQ(view->layer()->sublayers(), std::vector<std::shared_ptr<Layer>>{third});
    EXPECT_EQ(third->presentationOpacity(), 1);

    // Showing nothing with animation removes the picture without a fade.
    view->show(std::nullopt, true);
    scope.loop().runPending();
    scope.loop().advance(0.01);
    EXPECT_TRUE(view->layer()->sublayers().empty());

    server->setReduceMotion(true);
    view->show(source("dunes.png", Kind::image), false);
    ASSERT_TRUE(settled());
    view->show(source("sea.png", Kind::image), true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->layer()->sublayers().size(), 1u);
    EXPECT_EQ(view->currentLayer()->presentationOpacity(), 1);
}

TEST_F(WallpaperViewTest, CoveringOnlyLetsSceneStillsGo) {
    view->show(source("dunes.png", Kind::image), false);
    ASSERT_TRUE(settled());
    const auto pictureLayer = view->currentLayer();
    view->setCovered(true);
    EXPECT_NE(picture(pictureLayer), nullptr) << "pictures stay";
    view->setCovered(false);
    EXPECT_EQ(view->currentLayer(), pictureLayer);

    view->show(source("Aurora", Kind::scene), false);
    ASSERT_TRUE(settled());
    view->setCovered(true);
    EXPECT_EQ(picture(view->currentLayer()), nullptr);
    EXPECT_EQ(view->currentLayer()->backgroundColor(), platform::Color::black());
    const auto covered = view->currentLayer();
    view->setCovered(true);
    EXPECT_EQ(view->currentLayer(), covered) << "setting the same value does nothing";
    // Uncovered, a small copy of the still shows at once (never black) while the still is read.
    view->setCovered(false);
    ASSERT_NE(picture(view->currentLayer()), nullptr);
    EXPECT_LE(picture(view->currentLayer())->width(), 256);
    ASSERT_TRUE(settled());
    ASSERT_NE(picture(view->currentLayer()), nullptr);
    EXPECT_EQ(view->currentLayer()->presentationOpacity(), 1) << "back without a fade";
    EXPECT_EQ(view->layer()->sublayers().size(), 1u);
}

TEST_F(WallpaperViewTest, VideosLoopSilentlyWhileMotionAllows) {
    view->show(source("drift.mp4", Kind::video), false);
    // The file is opened off the main thread; the layer waits black meanwhile.
    ASSERT_TRUE(waitFor([&] { return view->currentPlayer() != nullptr; })) << "the video never opened";
    const auto player = view->currentPlayer();
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(waitFor([&] { return picture(view->currentLayer()) != nullptr; }));
    EXPECT_EQ(picture(view->currentLayer())->width(), 16);

    view->setMotion(false);
    EXPECT_FALSE(player->isPlaying());
    view->setMotion(true);
    EXPECT_TRUE(player->isPlaying());
    server->setReduceMotion(true); // posts the display-options notification
    EXPECT_FALSE(player->isPlaying());
    server->setReduceMotion(false);
    EXPECT_TRUE(player->isPlaying());
    view->setMotion(false);
    server->setReduceMotion(true);
    server->setReduceMotion(false);
    EXPECT_FALSE(player->isPlaying()) << "motion off keeps it paused";

    // A scale change reloads pictures only: the video goes on with the same player.
    view->setMotion(true);
    view->backingPropertiesChanged();
    EXPECT_EQ(view->currentPlayer(), player);
    view->show(source("sea.png", Kind::image), false);
    ASSERT_TRUE(settled());
    EXPECT_FALSE(player->isPlaying()) << "a retired video is paused";

    // Nothing shown without animation in the middle of a fade: the video fading out goes at once.
    view->show(source("drift.mp4", Kind::video), false);
    ASSERT_TRUE(waitFor([&] { return view->currentPlayer() != nullptr; }));
    const std::weak_ptr<platform::VideoPlayer> fading = view->currentPlayer();
    view->show(source("sea.png", Kind::image), true);
    ASSERT_TRUE(settled());
    scope.loop().advance(0.2);
    view->show(std::nullopt, false);
    EXPECT_TRUE(fading.expired());
    EXPECT_TRUE(view->layer()->sublayers().empty());
}

// A video's file is opened off the main thread: show() returns with the layer black, and the
// video takes the layer over once open. What is no regular file (a FIFO nobody writes, which
// would hold its reader for good; a folder) is refused with a line in the log, the layer left
// black; a video replaced before its file opened never plays.
TEST_F(WallpaperViewTest, VideosAreOpenedOffTheMainThread) {
    ASSERT_EQ(::mkfifo((folder / "unwritten.mp4").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder.mov");
    int framesShown = 0;
    view->onVideoFrame = [&] { ++framesShown; };
    platform::LogCapture log;
    const auto refusal = [&](const std::string& name) {
        for (const auto& record : log.records())
            if (record.message.find(name + " is not a regular file") != std::string::npos) return true;
        return false;
    };
    for (const char* name : {"unwritten.mp4", "folder.mov"}) {
        SCOPED_TRACE(name);
        view->show(source(name, Kind::video), false);
        ASSERT_TRUE(waitFor([&] { return refusal(name); })) << "no word of the refusal in the log";
        EXPECT_EQ(view->currentPlayer(), nullptr);
        EXPECT_EQ(picture(view->currentLayer()), nullptr);
        EXPECT_EQ(view->currentLayer()->backgroundColor(), platform::Color::black());
    }

    view->show(source("drift.mp4", Kind::video), false);
    EXPECT_EQ(view->currentPlayer(), nullptr) << "opened within show()";
    EXPECT_EQ(picture(view->currentLayer()), nullptr);
    ASSERT_TRUE(waitFor([&] { return picture(view->currentLayer()) != nullptr; }));
    EXPECT_TRUE(view->currentPlayer()->isPlaying());

    view->show(source("sea.png", Kind::image), false);
    view->show(source("drift.mp4", Kind::video), false);
    const auto waiting = view->currentLayer();
    view->show(source("dunes.png", Kind::image), false);
    framesShown = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        scope.loop().runPending();
        scope.loop().advance(0.05);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(framesShown, 0) << "the replaced video played";
    EXPECT_EQ(picture(waiting), nullptr);
    EXPECT_EQ(view->currentPlayer(), nullptr);
}

// Videos chosen one after another from a share whose opens hang (the test's hook holds every
// open of a "hung" file until it lets them go) add a few workers, not one each; once the share
// answers, the video chosen last plays, and the opens of videos replaced meanwhile are not made.
TEST_F(WallpaperViewTest, VideosWhoseOpenHangsAddABoundedNumberOfWorkers) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int held = 0;
    };
    const auto gate = std::make_shared<Gate>();
    platform::VideoPlayer::setBackgroundOpenHookForTests([gate](const std::filesystem::path& path) {
        if (!path.filename().string().starts_with("hung")) return;
        std::unique_lock lock(gate->mutex);
        ++gate->held;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->open; });
    });
    const auto release = [&] {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
    };
    const auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
    };
    const auto held = [&] {
        std::lock_guard lock(gate->mutex);
        return gate->held;
    };
    constexpr int kChoices = 10;
    for (int i = 0; i < kChoices; ++i)
        std::filesystem::copy_file(folder / "drift.mp4", folder / ("hung-" + std::to_string(i) + ".mp4"));

    const auto before = threads();
    for (int i = 0; i < kChoices; ++i) {
        view->show(source(("hung-" + std::to_string(i) + ".mp4").c_str(), Kind::video), false);
        // The first few each wait until their open hangs, so that every worker is held.
        if (i < 3) {
            EXPECT_TRUE(waitFor([&] { return held() == i + 1; })) << i;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LE(threads() - before, 3) << "a worker for each video whose open hangs";
    EXPECT_EQ(view->currentPlayer(), nullptr);
    // A view (the application quitting) goes at once, whatever its opens wait for.
    auto other = WallpaperView::make(server, tessaly::testing::pictureDecoder(), {0, 0, 300, 200});
    other->show(source("hung-0.mp4", Kind::video), false);
    const auto started = std::chrono::steady_clock::now();
    other.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));

    release();
    EXPECT_TRUE(waitFor([&] { return view->currentPlayer() != nullptr; })) << "the video chosen last never played";
    EXPECT_LT(held(), kChoices) << "the opens of replaced videos were made all the same";
    platform::VideoPlayer::setBackgroundOpenHookForTests(nullptr);
}

// Pictures are read off the main thread: a read that arrives after its source was replaced
// (another picture, nothing, a video) is dropped, and the view ends on what was asked for last.
// An unreadable picture replaced before its read came back neither asks for the fallback nor
// says it is unreadable.
TEST_F(WallpaperViewTest, AReadForAReplacedSourceIsDropped) {
    int fallbacksAsked = 0, unreadableChanges = 0;
    view->fallbackPicture = [&]() -> std::optional<std::filesystem::path> {
        ++fallbacksAsked;
        return folder / "dunes.png";
    };
    view->onUnreadableChange = [&] { ++unreadableChanges; };
    const auto middle = [&] {
        const Bitmap* shown = view->currentLayer() ? picture(view->currentLayer()) : nullptr;
        return shown ? shown->pixel(shown->width() / 2, shown->height() / 2) : Rgba8{};
    };
    const Rgba8 sea = {20, 90, 160, 255};

    view->show(source("missing.png", Kind::image), false);
    view->show(source("sea.png", Kind::image), false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->layer()->sublayers().size(), 1u);
    EXPECT_EQ(middle(), sea);
    // Time for a late read to come back and be taken in wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    scope.loop().runPending();
    EXPECT_EQ(middle(), sea);
    EXPECT_EQ(fallbacksAsked, 0);
    EXPECT_EQ(unreadableChanges, 0);
    EXPECT_EQ(view->unreadable(), std::nullopt);

    // Replaced by nothing and by a video: the picture never enters.
    const Rgba8 dunes = {200, 120, 40, 255};
    for (const auto& next : {std::optional<WallpaperSource>(), std::optional(source("drift.mp4", Kind::video))}) {
        SCOPED_TRACE(next ? "a video" : "nothing");
        view->show(source("dunes.png", Kind::image), false);
        view->show(next, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        scope.loop().runPending();
        EXPECT_FALSE(view->isReadingPicture());
        EXPECT_NE(middle(), dunes);
        EXPECT_EQ(view->layer()->sublayers().size(), next ? 1u : 0u);
        EXPECT_EQ(view->currentLayer() != nullptr, next.has_value());
    }
}

// A picture whose reading never ends (the decoder program stalls, as on a file of a share that
// hangs): show() returns at once, the view stays on what it showed, and the view goes without
// waiting for the read.
TEST_F(WallpaperViewTest, APictureThatNeverReadsHoldsNothingBack) {
    auto stalled = std::make_shared<platform::IsolatedDecoder>(platform::IsolatedDecoder::Options{
        .program = std::filesystem::path(TESSALY_TOOLS_DIR) / platform::IsolatedDecoder::kProgramName,
        .limits = {.wallSeconds = 2},
        .extraArguments = {"--stall-for-tests", "idle"}});
    auto stuck = WallpaperView::make(server, stalled, {0, 0, 300, 200});
    const auto before = std::chrono::steady_clock::now();
    stuck->show(source("dunes.png", Kind::image), false);
    EXPECT_TRUE(stuck->isReadingPicture());
    EXPECT_EQ(stuck->currentLayer(), nullptr) << "black meanwhile";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    scope.loop().runPending();
    EXPECT_TRUE(stuck->isReadingPicture());
    stuck.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "something waited for the read";
    // The decoder's own time limit ends the stalled program; the test waits for that, so that it
    // leaves no program behind.
    EXPECT_TRUE(waitFor([&] { return stalled->programCount() == 0; }));
}

TEST_F(WallpaperViewTest, PicturesAreReadAgainAtANewScale) {
    auto screen = platform::VirtualWindowServer::defaultScreen();
    screen.backingScaleFactor = 1;
    server->setScreens({screen});
    auto window = std::make_shared<platform::Window>(server, platform::Rect{0, 0, 300, 200});
    window->contentLayer()->addSublayer(view->layer());
    view->setWindow(window);
    window->orderFront();
    view->show(source("dunes.png", Kind::image), false);
    ASSERT_TRUE(settled());
    const auto atOne = view->currentLayer();
    EXPECT_EQ(atOne->contentsScale(), 1);

    screen.backingScaleFactor = 2;
    server->setScreens({screen}); // the window's screen changes its scale
    scope.loop().runPending();
    ASSERT_TRUE(settled());
    ASSERT_NE(view->currentLayer(), atOne);
    EXPECT_EQ(view->currentLayer()->contentsScale(), 2);

    // Without a window and without a main screen, slides are made for scale 2.
    view->setWindow(nullptr);
    server->setScreens({});
    view->show(source("sea.png", Kind::image), false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->currentLayer()->contentsScale(), 2);
}

} // namespace
} // namespace tessaly
