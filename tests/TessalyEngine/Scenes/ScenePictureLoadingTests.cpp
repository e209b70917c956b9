#include "TessalyEngine/Scenes/Picture/ScenePictureCache.hpp"
#include "TessalyEngine/Scenes/Picture/ScenePictureMaking.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyEngine/Scenes/FlatScene.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

namespace tessaly::testing {
namespace {

using platform::Bitmap;
using platform::Rgba8;

// A picture whose top half is red and bottom half blue, written as a file.
std::filesystem::path writeHalves(const std::filesystem::path& path, int width, int height,
                                  platform::ImageFormat format = platform::ImageFormat::png) {
    Bitmap bitmap(width, height, {platform::PixelLayout::rgba, platform::AlphaMode::straight});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.setPixel(x, y, y < height / 2 ? Rgba8{250, 0, 0, 255} : Rgba8{0, 0, 250, 255});
    platform::writeImageFile(path, bitmap, format);
    return path;
}

// The same JPEG with an EXIF block saying it is to be turned a quarter clockwise for showing.
std::filesystem::path withOrientation(const std::filesystem::path& jpeg, int orientation) {
    std::ifstream in(jpeg, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const unsigned char exif[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
                                  'M',  'M',  0x00, 0x2A, 0,   0,   0,   8,   0, 1,
                                  0x01, 0x12, 0x00, 0x03, 0,   0,   0,   1,   0,
                                  static_cast<unsigned char>(orientation), 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.begin() + 2, reinterpret_cast<const char*>(exif),
                 reinterpret_cast<const char*>(exif) + sizeof(exif));
    const auto path = jpeg.parent_path() / ("turned-" + jpeg.filename().string());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

TEST(ScenePictureMaking, KeysAndDecodingSizes) {
    EXPECT_EQ(ScenePictureMaking::key("desktop", 2880.9, 1800), "desktop#2880x1800");
    TemporaryDirectory folder;
    const auto big = writeHalves(folder / "big.png", 400, 300);
    // Covering 288 x 180 needs the larger scale, 0.72: the longest side becomes 288.
    auto decoded = ScenePictureMaking::decode(*tessaly::testing::pictureDecoder(), big, 288, 180);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 288);
    EXPECT_EQ(decoded->height(), 216);
    // Never decoded larger than the file.
    decoded = ScenePictureMaking::decode(*tessaly::testing::pictureDecoder(), big, 1000, 1000);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width(), 400);
    EXPECT_FALSE(ScenePictureMaking::decode(*tessaly::testing::pictureDecoder(), folder / "missing.png", 10, 10));
    std::ofstream(folder / "junk.png") << "junk";
    EXPECT_FALSE(ScenePictureMaking::decode(*tessaly::testing::pictureDecoder(), folder / "junk.png", 10, 10));
}

TEST(ScenePictureMaking, CoverCentresAndCuts) {
    TemporaryDirectory folder;
    const auto big = writeHalves(folder / "big.png", 400, 300);
    // Drawn at 288 x 216 and centred: 18 pixels are cut off the top and the bottom.
    auto covered = ScenePictureMaking::cover(*tessaly::testing::pictureDecoder(), big, 288, 180, {}, {});
    ASSERT_TRUE(covered);
    EXPECT_EQ(covered->width(), 288);
    EXPECT_EQ(covered->height(), 180);
    EXPECT_EQ(covered->pixel(10, 2).r, 250);
    EXPECT_EQ(covered->pixel(10, 177).b, 250);
    EXPECT_EQ(covered->pixel(10, 85).r, 250); // the middle moved up by the cut, not scaled
    EXPECT_EQ(covered->pixel(10, 95).b, 250);
    // A small picture is enlarged to cover.
    const auto small = writeHalves(folder / "small.png", 8, 8);
    covered = ScenePictureMaking::cover(*tessaly::testing::pictureDecoder(), small, 64, 32, {}, {});
    ASSERT_TRUE(covered);
    // Drawn 64 x 64 with 16 rows cut at the top and the bottom: half red, half blue.
    EXPECT_EQ(covered->pixel(32, 4).r, 250);
    EXPECT_EQ(covered->pixel(32, 28).b, 250);
    // Without a file: the gradient from top to bottom; nothing for an empty size.
    auto gradient = ScenePictureMaking::cover(*tessaly::testing::pictureDecoder(), std::nullopt, 4, 11, {1, 0, 0}, {0, 0, 1});
    ASSERT_TRUE(gradient);
    EXPECT_EQ(gradient->pixel(0, 0), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(gradient->pixel(3, 10), (Rgba8{0, 0, 255, 255}));
    EXPECT_FALSE(ScenePictureMaking::cover(*tessaly::testing::pictureDecoder(), std::nullopt, 0, 10, {}, {}));
}

TEST(ScenePictureMaking, ARotatedPhotoIsSizedAsItIsShown) {
    TemporaryDirectory folder;
    // Stored 400 x 300 (landscape), shown 300 x 400 (portrait) after the quarter turn.
    const auto stored = writeHalves(folder / "photo.jpg", 400, 300, platform::ImageFormat::jpeg);
    const auto turned = withOrientation(stored, 6);
    auto decoded = ScenePictureMaking::decode(*tessaly::testing::pictureDecoder(), turned, 240, 160);
    ASSERT_TRUE(decoded);
    // The cover scale of the upright picture is max(240 / 300, 160 / 400) = 0.8: 240 x 320.
    EXPECT_EQ(decoded->width(), 240);
    EXPECT_EQ(decoded->height(), 320);
    // Turned: the red top half is now on the right.
    EXPECT_GT(decoded->pixel(220, 160).r, 200);
    EXPECT_GT(decoded->pixel(20, 160).b, 200);
}

TEST(ScenePictureMaking, BoxBlurAveragesWithRepeatedEnds) {
    std::vector<std::uint8_t> line = {0, 0, 0, 0, 0, 0, 0, 0, 90, 90, 90, 90, 0, 0, 0, 0, 0, 0, 0, 0};
    ScenePictureMaking::boxBlur(line.data(), 5, 1, 20, 1, 1);
    EXPECT_EQ(line[4], 30);
    EXPECT_EQ(line[8], 30);
    EXPECT_EQ(line[12], 30);
    EXPECT_EQ(line[0], 0);
}

// The shared load cache with a decode the test controls.
class ScenePictureCacheTest : public ::testing::Test {
protected:
    using Cache = ScenePictureCache<int, int>;

    ScenePictureCacheTest()
        : cache(std::make_shared<Cache>(queue, [this](int&& value) -> std::optional<int> {
              if (value < 0) return std::nullopt;
              return value;
          })) {
        a.setHost(loop.loop(), notifications);
        b.setHost(loop.loop(), notifications);
    }

    // The decode of the next loads gives this.
    Cache::Prepare prepare(int result) {
        return [this, result](const std::string&, int width, int height) {
            ++loads;
            lastSize = {width, height};
            return [result]() -> std::optional<int> {
                if (result == 0) return std::nullopt;
                return result;
            };
        };
    }
    void finishLoads() {
        queue.sync([] {});
        loop.loop().runUntil([&] { return cache->loading().empty(); });
    }

    platform::ManualMainLoopScope loop;
    platform::NotificationCenter notifications;
    platform::SerialWorker queue{"test.picture", platform::SerialWorkerEnd::waitForWork};
    std::shared_ptr<Cache> cache;
    FlatScene a{1, 1, {}, 1};
    FlatScene b{1, 1, {}, 2};
    int loads = 0;
    std::pair<int, int> lastSize;
};

TEST_F(ScenePictureCacheTest, OneLoadPerKeySharedByScenesAndPruned) {
    int redraws = 0;
    auto token = notifications.addObserver(std::string(sceneNeedsDrawing), &a,
                                           [&](const platform::Notification&) { ++redraws; });
    EXPECT_TRUE(cache->isComplete(a)); // never drawn
    EXPECT_EQ(cache->lookup(a, "desktop", {20.7, 10}, prepare(5)), nullptr);
    EXPECT_EQ(cache->lookup(b, "desktop", {20, 10}, prepare(5)), nullptr);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(lastSize, (std::pair{20, 10}));
    EXPECT_FALSE(cache->isComplete(a));
    finishLoads();
    EXPECT_EQ(redraws, 1);
    ASSERT_NE(cache->lookup(a, "desktop", {20, 10}, prepare(5)), nullptr);
    EXPECT_EQ(*cache->lookup(b, "desktop", {20, 10}, prepare(5)), 5);
    // A resize: the old picture stays while b still wants it.
    cache->lookup(a, "desktop", {40, 20}, prepare(6));
    EXPECT_EQ(cache->pictures().size(), 1u);
    cache->release(b);
    EXPECT_TRUE(cache->pictures().empty());
    finishLoads();
    EXPECT_EQ(cache->pictures().size(), 1u);
    token.remove();
}

// A view drawing fewer pixels for a while keeps the picture it has: up to half its size each way
// the scene's picture serves, with no load; smaller than that, or larger, it gets its own.
TEST_F(ScenePictureCacheTest, APictureServesSizesDownToHalfOfItsOwn) {
    cache->lookup(a, "desktop", {40, 20}, prepare(5));
    finishLoads();
    ASSERT_EQ(loads, 1);
    for (const platform::Size smaller : {platform::Size{20, 10}, platform::Size{30.5, 19.9}}) {
        const int* picture = cache->lookup(a, "desktop", smaller, prepare(6));
        ASSERT_NE(picture, nullptr) << smaller.width << " x " << smaller.height;
        EXPECT_EQ(*picture, 5);
    }
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(cache->keyOf(a), "desktop#40x20");
    ASSERT_NE(cache->lookup(a, "desktop", {40, 20}, prepare(6)), nullptr) << "and back in full";
    EXPECT_EQ(loads, 1);

    EXPECT_EQ(cache->lookup(a, "desktop", {19, 10}, prepare(7)), nullptr);
    EXPECT_EQ(cache->lookup(b, "desktop", {41, 20}, prepare(8)), nullptr);
    EXPECT_EQ(cache->lookup(b, "golden-train", {20, 10}, prepare(9)), nullptr);
    EXPECT_EQ(loads, 4);
}

TEST_F(ScenePictureCacheTest, FailuresAreRememberedAndUnwantedResultsDropped) {
    cache->lookup(a, "desktop", {8, 8}, prepare(0));
    finishLoads();
    EXPECT_TRUE(cache->isComplete(a));
    EXPECT_TRUE(cache->failed().contains("desktop#8x8"));
    cache->lookup(a, "desktop", {8, 8}, prepare(3));
    EXPECT_EQ(loads, 1); // not decoded again
    // A picture that cannot be finished (uploaded) counts as failed too.
    cache->lookup(a, "desktop", {9, 9}, prepare(-1));
    finishLoads();
    EXPECT_TRUE(cache->failed().contains("desktop#9x9"));

    // A load that finishes after its scene moved on caches nothing.
    cache->lookup(b, "golden-train", {8, 8}, prepare(4));
    cache->lookup(b, "desktop", {8, 8}, prepare(4));
    finishLoads();
    EXPECT_FALSE(cache->pictures().contains("golden-train#8x8"));
    EXPECT_FALSE(cache->failed().contains("golden-train#8x8"));
}

// A scene's host loop can end while its picture still decodes on the loader queue (the queues
// outlive every loop): the finished load is dropped with what it decoded, and nothing runs.
TEST(ScenePictureCacheLifetime, ALoadInFlightWhenItsLoopEndsDeliversNothing) {
    using Held = std::shared_ptr<int>;
    platform::SerialWorker queue{"test.picture.lifetime", platform::SerialWorkerEnd::waitForWork};
    platform::NotificationCenter notifications;
    bool finished = false;
    const auto cache = std::make_shared<ScenePictureCache<int, Held>>(queue, [&](Held&&) -> std::optional<int> {
        finished = true;
        return 1;
    });
    FlatScene scene{1, 1, {}, 1};
    std::promise<void> release;
    std::weak_ptr<int> decoded;
    {
        platform::MainLoop hostLoop{platform::MainLoop::ClockKind::manual};
        scene.setHost(hostLoop, notifications);
        cache->lookup(scene, "desktop", {8, 8}, [&](const std::string&, int, int) {
            return [&, gate = release.get_future().share()]() -> std::optional<Held> {
                gate.wait();
                auto value = std::make_shared<int>(7);
                decoded = value;
                return value;
            };
        });
        ASSERT_FALSE(cache->loading().empty());
    }
    release.set_value();
    queue.sync([] {});
    EXPECT_FALSE(finished);
    EXPECT_EQ(cache->loading().size(), 1u) << "no result reached the cache";
    EXPECT_TRUE(decoded.expired()) << "the dropped result is still held";
}

} // namespace
} // namespace tessaly::testing
