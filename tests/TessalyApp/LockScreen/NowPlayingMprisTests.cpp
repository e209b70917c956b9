#include "TessalyApp/LockScreen/NowPlayingModel.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace tessaly {
namespace {

using namespace platform;

// A private session bus for one test; its address is the session address while it lives.
class PrivateSessionBus {
public:
    // The previous address is copied into a string before setenv() replaces it, because the
    // pointer from getenv() may not outlast that call. The daemon prints its address as the first
    // line on standard output, and --nofork keeps it the direct child, so that terminate() and
    // wait() reach the daemon itself. If no line comes, the address stays empty and the test stops
    // at its first assertion.
    PrivateSessionBus() {
        if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) mPrevious = previous;
        mDaemon = Process::launch({.executable = "/usr/bin/dbus-daemon",
                                   .arguments = {"--session", "--nofork", "--print-address=1"},
                                   .standardOutput = ProcessStream::pipe,
                                   .standardError = ProcessStream::null});
        mAddress = mDaemon->readLine().value_or("");
        setenv("DBUS_SESSION_BUS_ADDRESS", mAddress.c_str(), 1);
    }
    // Puts the environment back for later tests in the same process. A variable that was not set
    // before is removed, not left empty.
    ~PrivateSessionBus() {
        mDaemon->terminate();
        mDaemon->wait();
        if (mPrevious)
            setenv("DBUS_SESSION_BUS_ADDRESS", mPrevious->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    const std::string& address() const { return mAddress; }

private:
    std::shared_ptr<Process> mDaemon;
    std::string mAddress;
    // Empty means the variable was not set, which differs from a variable set to an empty string.
    std::optional<std::string> mPrevious;
};

// The stand-in player; what it was asked to do is collected from its output.
class FakePlayer {
public:
    explicit FakePlayer(const std::filesystem::path& art) {
        mProcess = Process::launch({
            .executable = std::string(TESSALY_TOOLS_DIR) + "/tessaly-fake-media-player",
            .arguments = {"--art", art.string()},
            .standardInput = ProcessStream::pipe,
            .standardOutput = ProcessStream::pipe,
            .standardError = ProcessStream::null,
            .onOutputLine =
                [this](std::string line) {
                    {
                        std::lock_guard lock(mMutex);
                        mLines.push_back(std::move(line));
                    }
                    // An empty job wakes a waiting runUntil() so that it looks at the new line. It
                    // is posted after the lock is released.
                    MainLoop::shared().async([] {});
                },
        });
    }
    // Closing the input tells the player to finish. The wait comes before the members go, because
    // the output callback still writes to the list under the mutex.
    ~FakePlayer() {
        mProcess->closeInput();
        mProcess->wait();
    }
    // Compares whole lines and searches all output since the start, so a line said earlier counts
    // as well.
    bool said(const std::string& line) {
        std::lock_guard lock(mMutex);
        return std::find(mLines.begin(), mLines.end(), line) != mLines.end();
    }

private:
    std::shared_ptr<Process> mProcess;
    std::mutex mMutex;
    std::vector<std::string> mLines;
};

TEST(NowPlayingMpris, FollowsAPlayerOnTheSessionBusAndSendsItCommands) {
    ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    const auto art = folder / "cover.png";
    writeImageFile(art, Bitmap(800, 400), ImageFormat::png);
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty());
    // Declared after the folder and the bus and thus destroyed before them: the player ends while
    // its cover file and its bus still exist.
    FakePlayer player(art);
    ASSERT_TRUE(scope.loop().runUntil([&] { return player.said("READY"); }, 10));

    auto model = NowPlayingModel::make(scope.loop(), NowPlayingHelper::make(scope.loop(), [] {
        return std::optional<NowPlayingHelper::Program>(
            {.executable = std::string(TESSALY_TOOLS_DIR) + "/tessaly-now-playing"});
    }), tessaly::testing::pictureDecoder());
    model->start();
    ASSERT_TRUE(model->isWanted());
    ASSERT_TRUE(scope.loop().runUntil([&] { return model->track.get().has_value(); }, 10));
    EXPECT_EQ(*model->track.get(), (NowPlayingTrack{.title = "First Song",
                                                    .artist = "Fake Artist",
                                                    .album = "Fake Album",
                                                    .bundleIdentifier = "fake"}));
    EXPECT_TRUE(model->clock->isPlaying);
    EXPECT_EQ(model->clock->duration, 200);
    EXPECT_DOUBLE_EQ(model->clock->elapsed, 12);
    // The cover is decoded off the main thread and comes after the track.
    ASSERT_TRUE(scope.loop().runUntil([&] { return model->artwork.get() != nullptr; }, 10));
    EXPECT_EQ(model->artwork.get()->width(), 640);

    model->togglePlayPause();
    ASSERT_TRUE(scope.loop().runUntil([&] { return player.said("CALL PlayPause"); }, 10));
    model->seek(42);
    // MPRIS takes positions in microseconds, so 42 s arrives as 42000000, along with the id of the
    // track it is meant for.
    ASSERT_TRUE(scope.loop().runUntil(
        [&] { return player.said("CALL SetPosition /fake/track/1 42000000"); }, 10));
    ASSERT_TRUE(scope.loop().runUntil([&] { return model->clock->elapsed == 42; }, 10));
    EXPECT_FALSE(model->clock->isPlaying) << "the player reports the pause";

    // Sent through the helper directly as a command word; the new track then has to come back from
    // the player as a report.
    model->helper().send("next_track");
    ASSERT_TRUE(scope.loop().runUntil(
        [&] { return model->track.get() && model->track.get()->title == "Second Song"; }, 10));
    EXPECT_FALSE(model->artwork.get()) << "the second track has no cover";

    // The third track shows its file name until the player has read its tags: the name is
    // never reported as the title.
    model->helper().send("next_track");
    // The condition below doubles as a recorder: each time it is checked it notes the title if it
    // changed. It starts with the second song, still current at that point, and a file name shown
    // in between would appear as a third entry.
    std::vector<std::string> titles;
    ASSERT_TRUE(scope.loop().runUntil(
        [&] {
            const auto track = model->track.get();
            if (track && (titles.empty() || titles.back() != track->title))
                titles.push_back(track->title);
            return track && track->title == "Third Song";
        },
        10));
    EXPECT_EQ(titles, (std::vector<std::string>{"Second Song", "Third Song"}));
    EXPECT_EQ(model->track.get()->artist, "Third Artist");
    // Ends the helper program while the player and the bus are still running.
    model->stop();
}

} // namespace
} // namespace tessaly
