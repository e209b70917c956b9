#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/ProgramAnswer.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tessaly {
namespace {

using namespace platform;

void writePicture(const std::filesystem::path& path, int width, int height, Color color) {
    Bitmap picture(width, height);
    Canvas(picture).fillRect({0, 0, double(width), double(height)}, color);
    writeImageFile(path, picture, ImageFormat::png);
}

TEST(ThumbnailCacheTest, KeysByPathAndSizeRemembersFailuresAndSeesANewFileAtTheSamePath) {
    testing::TemporaryDirectory folder;
    const WallpaperSource source{.url = folder / "desk.png"};
    writePicture(source.url, 800, 400, Color::rgb(1, 0, 0));
    auto cache = ThumbnailCache::make(nullptr, tessaly::testing::pictureDecoder(), FilePresence::make(MainLoop::shared()));
    const auto first = cache->image(source, 240);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->width(), 240);
    EXPECT_EQ(cache->image(source, 240), first);
    EXPECT_EQ(cache->image(source, 1600)->width(), 800);
    EXPECT_EQ(cache->count(), 2u);

    // A new desktop picture written over the old one is decoded again.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writePicture(source.url, 400, 400, Color::rgb(0, 0, 1));
    const auto replaced = cache->image(source, 240);
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced, first);
    EXPECT_EQ(replaced->height(), 240);

    // A scene folder without its still, and a video: the still is "thumb.jpg", a video's its first frame.
    std::filesystem::create_directories(folder / "scene");
    EXPECT_FALSE(cache->image({.url = folder / "scene", .kind = WallpaperSource::Kind::scene}, 240));
    ASSERT_TRUE(WallpaperCatalog::folder());
    const auto frame = cache->image({.url = *WallpaperCatalog::folder() / "night-rain.mp4", .kind = WallpaperSource::Kind::video}, 320);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 320);
    EXPECT_EQ(frame->height(), 200);
}

TEST(ThumbnailCacheTest, DecodesOffTheMainThreadAndKeepsToItsCostLimit) {
    testing::TemporaryDirectory folder;
    MainLoop loop;
    auto cache = ThumbnailCache::make(&loop, tessaly::testing::pictureDecoder(), FilePresence::make(loop), 300 * 300 * 4 * 2);
    for (const char* name : {"a.png", "b.png", "c.png"}) writePicture(folder / name, 300, 300, Color::white());
    EXPECT_FALSE(cache->image({.url = folder / "a.png"}, 300));
    EXPECT_FALSE(cache->image({.url = folder / "a.png"}, 300)); // one decode while it runs
    ASSERT_TRUE(loop.runUntil([&] { return cache->revision() == 1; }));
    EXPECT_TRUE(cache->image({.url = folder / "a.png"}, 300));
    // Pictures asked for within the working set's time (those on show) stay past the limit; older
    // ones go to make room, least recently used first.
    cache->imageNow({.url = folder / "b.png"}, 300);
    cache->imageNow({.url = folder / "c.png"}, 300);
    EXPECT_EQ(cache->count(), 3u);
    std::this_thread::sleep_for(std::chrono::duration<double>(ThumbnailCache::kWorkingSetSeconds + 0.1));
    cache->imageNow({.url = folder / "b.png"}, 300);
    writePicture(folder / "d.png", 300, 300, Color::white());
    cache->imageNow({.url = folder / "d.png"}, 300);
    EXPECT_LE(cache->totalCost(), 300 * 300 * 4 * 2);
    EXPECT_EQ(cache->count(), 2u);
    EXPECT_TRUE(cache->contains({.url = folder / "b.png"}, 300));
    EXPECT_TRUE(cache->contains({.url = folder / "d.png"}, 300));

    // A picture something else holds (a tile on screen draws it) is not dropped for room, however
    // long ago it was asked for: dropping it would free nothing.
    {
        const auto shown = cache->imageNow({.url = folder / "b.png"}, 300);
        std::this_thread::sleep_for(std::chrono::duration<double>(ThumbnailCache::kWorkingSetSeconds + 0.1));
        writePicture(folder / "e.png", 300, 300, Color::white());
        writePicture(folder / "f.png", 300, 300, Color::white());
        cache->imageNow({.url = folder / "e.png"}, 300);
        cache->imageNow({.url = folder / "f.png"}, 300);
        EXPECT_TRUE(cache->contains({.url = folder / "b.png"}, 300));
        EXPECT_FALSE(cache->contains({.url = folder / "d.png"}, 300));
    }

    // Leaving the gallery: what nothing else holds goes.
    const auto held = cache->imageNow({.url = folder / "b.png"}, 300);
    cache->releaseUnusedSoon();
    loop.runUntil([&] { return cache->count() == 1; }, 2);
    EXPECT_EQ(cache->count(), 1u);
    EXPECT_TRUE(cache->contains({.url = folder / "b.png"}, 300));
}

// A tile that went out of reach cancels its picture: a decode still waiting its turn is skipped,
// unless the picture is asked for again before then.
TEST(ThumbnailCacheTest, ACancelledDecodeIsSkippedUnlessAskedForAgain) {
    testing::TemporaryDirectory folder;
    MainLoop loop;
    auto cache = ThumbnailCache::make(&loop, tessaly::testing::pictureDecoder(), FilePresence::make(loop));
    // A large picture first, so that the others wait behind it.
    writePicture(folder / "large.png", 3000, 3000, Color::white());
    for (const char* name : {"gone.png", "back.png"}) writePicture(folder / name, 300, 300, Color::white());
    const WallpaperSource large{.url = folder / "large.png"}, gone{.url = folder / "gone.png"}, back{.url = folder / "back.png"};
    EXPECT_FALSE(cache->image(large, 300));
    EXPECT_FALSE(cache->image(gone, 300));
    EXPECT_FALSE(cache->image(back, 300));
    cache->cancel(gone, 300);
    cache->cancel(back, 300);
    EXPECT_FALSE(cache->image(back, 300));
    ASSERT_TRUE(loop.runUntil([&] { return cache->contains(large, 300) && cache->contains(back, 300); }, 20));
    loop.runFor(0.3);
    EXPECT_FALSE(cache->contains(gone, 300));
    EXPECT_EQ(cache->count(), 2u);
    // Asked for once more later, it is decoded.
    EXPECT_FALSE(cache->image(gone, 300));
    EXPECT_TRUE(loop.runUntil([&] { return cache->contains(gone, 300); }, 20));
}

// A video's thumbnail whose reading hangs (here the decoder program stalls on every file, as on a
// share that stops answering) keeps no one waiting: the cache goes at once, as the application
// quits, and what was queued behind the stuck decode is not read for a cache that has gone.
TEST(ThumbnailCacheTest, GoesWithoutWaitingForADecodeThatHangs) {
    testing::TemporaryDirectory folder;
    MainLoop loop;
    auto decoder = std::make_shared<IsolatedDecoder>(IsolatedDecoder::Options{
        .program = std::filesystem::path(TESSALY_TOOLS_DIR) / IsolatedDecoder::kProgramName,
        .limits = {.wallSeconds = 60},
        .extraArguments = {"--stall-for-tests", "idle"}});
    auto cache = ThumbnailCache::make(&loop, decoder, FilePresence::make(loop));
    ASSERT_TRUE(WallpaperCatalog::folder());
    writePicture(folder / "behind.png", 300, 300, Color::white());
    EXPECT_FALSE(cache->image({.url = *WallpaperCatalog::folder() / "night-rain.mp4", .kind = WallpaperSource::Kind::video}, 320));
    EXPECT_FALSE(cache->image({.url = folder / "behind.png"}, 300));
    const auto eventually = [](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    ASSERT_TRUE(eventually([&] { return decoder->programCount() == 1; })) << "the video was never sent to the decoder";

    const auto started = std::chrono::steady_clock::now();
    cache.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500)) << "the cache waited for its queue";
    // The application's end ends the stuck program; the picture behind it is not decoded then.
    // (The program is counted as it starts and is known to the application's end a moment later,
    // once started: on a loaded machine the end is asked for again until it has reached it.)
    ASSERT_TRUE(eventually([&] {
        ProgramAnswer::endAll();
        return decoder->programCount() == 0;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(decoder->programCount(), 0) << "a decode was started for a cache that had gone";
}

// A picture asked for at a tile's size in pixels comes back at exactly that size, cut to its
// centre as the tile fills it, decoded and resampled on the cache's queue; each size is its own
// entry.
TEST(ThumbnailCacheTest, HandsAPictureAlreadyCutAndSizedToTheAskedFill) {
    testing::TemporaryDirectory folder;
    MainLoop loop;
    auto cache = ThumbnailCache::make(&loop, tessaly::testing::pictureDecoder(), FilePresence::make(loop));
    // Red ends around a blue middle: only a cut to the centre is all blue.
    Bitmap banded(400, 100);
    Canvas canvas(banded);
    canvas.fillRect({0, 0, 400, 100}, Color::rgb(1, 0, 0));
    canvas.fillRect({120, 0, 160, 100}, Color::rgb(0, 0, 1));
    writeImageFile(folder / "banded.png", banded, ImageFormat::png);
    const WallpaperSource source{.url = folder / "banded.png"};
    struct Case {
        ThumbnailCache::Fill fill;
        bool redCorners; // the whole width is shown
    };
    for (const Case& c : {Case{{80, 50}, false}, Case{{50, 80}, false}, Case{{801, 200}, true}, Case{{33, 7}, true}}) {
        const auto where = ::testing::Message() << c.fill.width << "x" << c.fill.height;
        EXPECT_FALSE(cache->image(source, 640, c.fill)) << where;
        ASSERT_TRUE(loop.runUntil([&] { return cache->contains(source, 640, c.fill); }, 20)) << where;
        const auto picture = cache->image(source, 640, c.fill);
        ASSERT_TRUE(picture) << where;
        EXPECT_EQ(picture->width(), c.fill.width) << where;
        EXPECT_EQ(picture->height(), c.fill.height) << where;
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{c.fill.width - 1, c.fill.height - 1}}) {
            const Rgba8 corner = picture->pixel(x, y);
            EXPECT_EQ(corner.r > 200, c.redCorners) << where << " at " << x << "," << y;
            EXPECT_EQ(corner.b > 200, !c.redCorners) << where << " at " << x << "," << y;
        }
        const Rgba8 middle = picture->pixel(c.fill.width / 2, c.fill.height / 2);
        EXPECT_GT(middle.b, 200) << where;
    }
    EXPECT_EQ(cache->count(), 4u);
    EXPECT_FALSE(cache->contains(source, 640));
    EXPECT_TRUE(cache->containsAnyFill(source, 640));
    EXPECT_FALSE(cache->containsAnyFill(source, 320));
}

} // namespace
} // namespace tessaly
