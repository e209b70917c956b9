#include "Platform/Media/VideoPlayer.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "Platform/Media/FFmpegLibrary.hpp"
#include "Platform/Media/MediaError.hpp"
#include "tests/Platform/Media/TestVideo.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace tessaly::platform {
namespace {

// Five frames an eighth of a second apart (a step the manual clock adds up exactly), each its own
// grey, so a picture names its frame.
const std::vector<Rgba8> kGreys = {{20, 20, 20, 255},  {70, 70, 70, 255},  {120, 120, 120, 255},
                                   {170, 170, 170, 255}, {220, 220, 220, 255}};

// The frame whose grey a picture shows, or -1.
int frameOf(const Bitmap& picture) {
    if (picture.isEmpty()) return -1;
    const Rgba8 pixel = picture.pixel(picture.width() / 2, picture.height() / 2);
    for (std::size_t i = 0; i < kGreys.size(); ++i)
        if (std::abs(int(pixel.g) - int(kGreys[i].g)) < 12) return static_cast<int>(i);
    return -1;
}

constexpr double kFrameTime = 0.125;

using testing::waitForDecoding;

class VideoPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { testing::writeTestVideo(folder / "loop.mp4", 32, 16, 8, kGreys); }

    // Lets the decoding thread catch up, then moves the manual clock on by one frame.
    void advanceOneFrame(VideoPlayer& player) {
        ASSERT_TRUE(waitForDecoding(scope.loop(), [&] { return player.framesReady() > 0; }));
        scope.loop().advance(kFrameTime);
    }

    ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
};

TEST_F(VideoPlayerTest, ShowsTheFirstFrameBeforePlaying) {
    const auto player = VideoPlayer::open(folder / "loop.mp4", scope.loop());
    EXPECT_EQ(player->width(), 32);
    EXPECT_EQ(player->height(), 16);
    EXPECT_DOUBLE_EQ(player->frameRate(), 8);
    EXPECT_FALSE(player->isPlaying());
    ASSERT_TRUE(waitForDecoding(scope.loop(), [&] { return player->framesShown() == 1; }));
    EXPECT_EQ(frameOf(player->currentFrame()), 0);
    EXPECT_EQ(player->currentFrame().layout(), PixelLayout::bgra);
    EXPECT_EQ(player->currentFrame().pixel(0, 0).a, 255);
    scope.loop().advance(1);
    EXPECT_EQ(player->framesShown(), 1u) << "a paused player stays on its frame";
}

TEST_F(VideoPlayerTest, LoopsWithoutASeamAtTheVideosRate) {
    const auto player = VideoPlayer::open(folder / "loop.mp4", scope.loop());
    std::vector<int> shown;
    player->onFrame = [&](const Bitmap& picture) { shown.push_back(frameOf(picture)); };
    ASSERT_TRUE(waitForDecoding(scope.loop(), [&] { return player->framesReady() > 0; }));
    player->play();
    for (int step = 0; step < 12; ++step) advanceOneFrame(*player);
    // Frame 0 at once, then one frame every eighth of a second; frame 0 follows frame 4 one
    // frame time later.
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2}));
}

TEST_F(VideoPlayerTest, PausingHoldsThePictureAndResumesWhereItStopped) {
    const auto player = VideoPlayer::open(folder / "loop.mp4", scope.loop());
    ASSERT_TRUE(waitForDecoding(scope.loop(), [&] { return player->framesReady() > 0; }));
    player->play();
    advanceOneFrame(*player);
    advanceOneFrame(*player);
    EXPECT_EQ(frameOf(player->currentFrame()), 2);
    player->pause();
    scope.loop().advance(5);
    EXPECT_EQ(frameOf(player->currentFrame()), 2);
    player->play();
    EXPECT_EQ(frameOf(player->currentFrame()), 2);
    advanceOneFrame(*player);
    EXPECT_EQ(frameOf(player->currentFrame()), 3);
}

// Frames come scaled (keeping their shape) to just cover the size they are shown at, cut to it, decoded into
// the pixels of a few pictures used again and again rather than new ones each frame.
TEST_F(VideoPlayerTest, DecodesAtTheCoverSizeIntoAFewReusedPictures) {
    const auto player = VideoPlayer::open(folder / "loop.mp4", scope.loop());
    player->setCoverSize(64, 64);
    std::vector<int> shown;
    std::set<const std::uint8_t*> pixels;
    std::pair<int, int> lastSize;
    player->onFrame = [&](const Bitmap& picture) {
        shown.push_back(frameOf(picture));
        pixels.insert(picture.bytes().data());
        lastSize = {picture.width(), picture.height()};
    };
    ASSERT_TRUE(waitForDecoding(scope.loop(), [&] { return player->framesReady() > 0; }));
    player->play();
    for (int step = 0; step < 20; ++step) advanceOneFrame(*player);
    EXPECT_EQ(lastSize, (std::pair{64, 64})) << "32 x 16 scaled by 4 covers 64 x 64, its sides cut";
    EXPECT_EQ(shown.back(), 0);
    EXPECT_EQ(std::vector<int>(shown.end() - 5, shown.end()), (std::vector<int>{1, 2, 3, 4, 0}));
    EXPECT_LE(pixels.size(), 8u) << "21 frames in the pixels of a few pictures";
}

// A frame scaled to cover a size of another shape keeps its middle: what falls outside the size
// is cut off evenly on both sides, and the frame is scaled to exactly that size.
TEST_F(VideoPlayerTest, FramesAreCutToTheMiddleOfTheirCoverSize) {
    // 64 x 32: red, then green from x 16 to 48, then blue.
    const Rgba8 red{230, 30, 30, 255}, green{30, 230, 30, 255}, blue{30, 30, 230, 255};
    testing::writeTestVideo(folder / "stripes.mp4", 64, 32, 8, 2, [&](Bitmap& picture, std::size_t) {
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) picture.setPixel(x, y, x < 16 ? red : x < 48 ? green : blue);
    });
    const auto like = [](Rgba8 pixel, Rgba8 colour) {
        return std::abs(int(pixel.r) - int(colour.r)) < 50 && std::abs(int(pixel.g) - int(colour.g)) < 50 &&
               std::abs(int(pixel.b) - int(colour.b)) < 50;
    };
    struct Case {
        int coverWidth, coverHeight;
        Rgba8 left, middle, right; // at the picture's left edge, its middle and its right edge
    };
    for (const Case c : {Case{128, 64, red, green, blue},    // no cut: twice the size
                         Case{24, 32, green, green, green},   // the middle 24 columns, not scaled
                         Case{48, 12, red, green, blue},      // scaled by 3/4, rows cut
                         Case{0, 0, red, green, blue}}) {     // its own size
        SCOPED_TRACE(std::to_string(c.coverWidth) + " x " + std::to_string(c.coverHeight));
        const auto player = VideoPlayer::open(folder / "stripes.mp4", scope.loop());
        player->setCoverSize(c.coverWidth, c.coverHeight);
        ASSERT_TRUE(waitForDecoding(scope.loop(), [&] { return player->framesShown() == 1; }));
        const Bitmap& picture = player->currentFrame();
        EXPECT_EQ(picture.width(), c.coverWidth > 0 ? c.coverWidth : 64);
        EXPECT_EQ(picture.height(), c.coverHeight > 0 ? c.coverHeight : 32);
        const int y = picture.height() / 2;
        EXPECT_TRUE(like(picture.pixel(1, y), c.left));
        EXPECT_TRUE(like(picture.pixel(picture.width() / 2, y), c.middle));
        EXPECT_TRUE(like(picture.pixel(picture.width() - 2, y), c.right));
    }
}

// What is not a regular file is refused before anything reads it: a FIFO nobody writes would
// hold its reader for good.
TEST_F(VideoPlayerTest, FilesWithoutPlayableVideoAreRefused) {
    std::ofstream(folder / "notes.mp4") << "not a video at all";
    testing::writeSilentWav(folder / "silence.mov");
    ASSERT_EQ(::mkfifo((folder / "unwritten.mp4").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder.mov");
    struct Case {
        const char* file;
        MediaError::Case expected;
        const char* saying = "";
    };
    for (const Case c : {Case{"missing.mp4", MediaError::Case::unreadableFile},
                         Case{"notes.mp4", MediaError::Case::unreadableFile},
                         Case{"silence.mov", MediaError::Case::noVideoStream},
                         Case{"unwritten.mp4", MediaError::Case::unreadableFile, "is not a regular file"},
                         Case{"folder.mov", MediaError::Case::unreadableFile, "is not a regular file"}}) {
        SCOPED_TRACE(c.file);
        try {
            (void)VideoPlayer::open(folder / c.file, scope.loop());
            ADD_FAILURE() << "opened";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.which, c.expected) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.saying), std::string::npos) << error.what();
        }
        EXPECT_THROW((void)VideoPlayer::firstFrame(folder / c.file), MediaError);
    }
}

// Opened in the background, a video plays as one opened on the spot; the player (or the error)
// comes at a turn of the loop, never within the call.
TEST_F(VideoPlayerTest, AVideoOpenedInTheBackgroundPlays) {
    std::shared_ptr<VideoPlayer> player;
    std::optional<MediaError> failure;
    bool called = false;
    SerialWorker opener("test.video.open", SerialWorkerEnd::leaveWork);
    VideoPlayer::openInBackground(folder / "loop.mp4", scope.loop(), opener,
                                  [&](std::shared_ptr<VideoPlayer> opened, std::optional<MediaError> error) {
                                      called = true;
                                      player = std::move(opened);
                                      failure = std::move(error);
                                  });
    EXPECT_FALSE(called);
    ASSERT_TRUE(waitForDecoding(scope.loop(), [&] { return called; }));
    ASSERT_NE(player, nullptr) << (failure ? failure->what() : "");
    EXPECT_FALSE(failure);
    EXPECT_EQ(player->width(), 32);
    EXPECT_FALSE(player->isPlaying());
    ASSERT_TRUE(waitForDecoding(scope.loop(), [&] { return player->framesShown() == 1; }));
    EXPECT_EQ(frameOf(player->currentFrame()), 0);
    player->play();
    advanceOneFrame(*player);
    advanceOneFrame(*player);
    EXPECT_EQ(frameOf(player->currentFrame()), 2);

    ASSERT_EQ(::mkfifo((folder / "unwritten.mp4").c_str(), 0600), 0);
    called = false;
    VideoPlayer::openInBackground(folder / "unwritten.mp4", scope.loop(), opener,
                                  [&](std::shared_ptr<VideoPlayer> opened, std::optional<MediaError> error) {
                                      called = true;
                                      player = std::move(opened);
                                      failure = std::move(error);
                                  });
    ASSERT_TRUE(waitForDecoding(scope.loop(), [&] { return called; }));
    EXPECT_EQ(player, nullptr);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->which, MediaError::Case::unreadableFile);
}

// A video's first frame read by the picture decoder program, as the gallery's thumbnails read
// videos from outside: the same pixels as read in this process, and what is no video refused
// with an error instead of a frame.
TEST_F(VideoPlayerTest, TheDecoderProgramReadsAVideosFirstFrameAsThisProcessDoes) {
    IsolatedDecoder decoder({.program = std::filesystem::path(TESSALY_TOOLS_DIR) / IsolatedDecoder::kProgramName});
    for (const int maxPixels : {0, 20})
        EXPECT_EQ(decoder.decodeVideoFrameFile(folder / "loop.mp4", maxPixels),
                  VideoPlayer::firstFrame(folder / "loop.mp4", maxPixels))
            << maxPixels;
    std::ofstream(folder / "notes.mp4") << "not a video at all";
    testing::writeSilentWav(folder / "silence.mov");
    // The program opens the file itself, and refuses a FIFO nobody writes at once.
    ASSERT_EQ(::mkfifo((folder / "unwritten.mp4").c_str(), 0600), 0);
    for (const char* file : {"notes.mp4", "silence.mov", "missing.mp4", "unwritten.mp4"}) {
        SCOPED_TRACE(file);
        EXPECT_THROW((void)decoder.decodeVideoFrameFile(folder / file), ImageError);
    }
}

TEST_F(VideoPlayerTest, AReleasedPlayerStopsItsDecoder) {
    auto player = VideoPlayer::open(folder / "loop.mp4", scope.loop());
    int frames = 0;
    player->onFrame = [&](const Bitmap&) { ++frames; };
    player->play();
    player.reset(); // stops the decoding thread; nothing is delivered afterwards
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    scope.loop().runPending();
    scope.loop().advance(1);
    EXPECT_LE(frames, 1);
}

// A player whose decoding thread is held in a read that does not return (a file on a network
// share that hangs) is let go at once, and its thread ends by itself once the read returns.
// FFmpeg's av_read_frame is reached through a pointer (FFmpegLibrary): the test puts a read there
// that waits until the test lets it go.
TEST_F(VideoPlayerTest, DroppingAPlayerNeverWaitsForItsDecodingThread) {
    // Reading a first frame loads FFmpeg (on this thread), whose pointers the test then changes.
    (void)VideoPlayer::firstFrame(folder / "loop.mp4");
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int waiting = 0;
        int returned = 0;
    };
    static Gate* gate = nullptr;
    static decltype(ffmpeg::av_read_frame) realRead = nullptr;
    Gate held;
    gate = &held;
    realRead = ffmpeg::av_read_frame;
    ffmpeg::av_read_frame = [](AVFormatContext* format, AVPacket* packet) {
        std::unique_lock lock(gate->mutex);
        ++gate->waiting;
        gate->changed.notify_all();
        gate->changed.wait(lock, [] { return gate->open; });
        ++gate->returned;
        gate->changed.notify_all();
        lock.unlock();
        return realRead(format, packet);
    };
    struct Restore {
        ~Restore() { ffmpeg::av_read_frame = realRead; }
    } restore;

    auto player = VideoPlayer::open(folder / "loop.mp4", scope.loop());
    int frames = 0;
    player->onFrame = [&](const Bitmap&) { ++frames; };
    player->play();
    {
        std::unique_lock lock(held.mutex);
        ASSERT_TRUE(held.changed.wait_for(lock, std::chrono::seconds(5), [&] { return held.waiting == 1; }))
            << "the decoding thread never read";
    }
    // The read is let go after 2 s in any case, so that a drop that waits for it fails the test
    // rather than hanging it.
    const auto letGo = [&] {
        const std::lock_guard lock(held.mutex);
        held.open = true;
        held.changed.notify_all();
    };
    std::thread later([&] {
        std::unique_lock lock(held.mutex);
        if (!held.changed.wait_for(lock, std::chrono::seconds(2), [&] { return held.open; })) {
            held.open = true;
            held.changed.notify_all();
        }
    });
    const auto before = std::chrono::steady_clock::now();
    player.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "dropping the player waited";
    letGo();
    later.join();
    {
        std::unique_lock lock(held.mutex);
        ASSERT_TRUE(held.changed.wait_for(lock, std::chrono::seconds(5), [&] { return held.returned == 1; }));
    }
    // The thread reads no more once it sees it is to stop, and nothing reaches the dropped player.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    scope.loop().runPending();
    scope.loop().advance(1);
    EXPECT_EQ(frames, 0);
    const std::lock_guard lock(held.mutex);
    EXPECT_EQ(held.waiting, 1) << "the thread read on after its player was dropped";
}

} // namespace
} // namespace tessaly::platform
