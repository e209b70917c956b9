/*
 * Runs the built plug-in as a process of its own and judges it by what it leaves behind. In the
 * first test the agent tool starts it, plays a scripted session and writes pictures and settings
 * that are then compared with the published record. In the second the test itself is the peer and
 * expects to be refused. In both, the record must be in the exchange folder before the plug-in
 * starts.
 */
#include "Platform/Foundation/PropertyList.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "TessalyWallpaperExtension/SettingsViewModels.hpp"
#include "TessalyWallpaperShared/LockScreenExchange.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessaly::extension {
namespace {

namespace Exchange = LockScreenExchange;

// Only standard output is returned, and the exit status is dropped, so callers have to look for
// results in the text. If the pipe cannot be opened the result is empty and their searches fail.
std::string run(const std::string& command) {
    std::string output;
    auto pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 512> buffer{};
    // Each read takes at most 511 characters, so a longer line arrives in pieces and is joined
    // again here.
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        output += buffer.data();
    ::pclose(pipe);
    return output;
}

std::array<int, 3> centre(const std::filesystem::path& file) {
    // Asking for straight RGBA makes the result independent of how the file stores its pixels, so
    // index 0 is red.
    auto picture = platform::decodeImageFile(
        file, {.layout = platform::PixelLayout::rgba, .alphaMode = platform::AlphaMode::straight});
    auto row = picture.row(picture.height() / 2);
    // Halving before multiplying by four keeps the offset on a pixel boundary: a width of 5 gives
    // 8, whereas 5 * 4 / 2 = 10 would start in the middle of a pixel.
    auto x = picture.width() / 2 * 4;
    return {row[x], row[x + 1], row[x + 2]};
}

TEST(WallpaperPlugin, TheAgentSeesTheStillThenTheLiveSceneWhileLockedAndThePluginLeavesWhenIdle) {
    testing::TemporaryDirectory scratch;
    auto folder = scratch / "exchange";
    std::filesystem::create_directories(folder);
    platform::Bitmap still(64, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) {
            auto pixel = still.row(y).subspan(x * 4, 4);
            pixel[0] = 30, pixel[1] = 40, pixel[2] = 200, pixel[3] = 255; // BGRA: a red
        }
    platform::writeImageFile(folder / "still-3.png", still, platform::ImageFormat::png);
    // The values are chosen to be recognised later: the revision returns in the status, the title
    // and the picture's file name in the settings.
    Exchange::Current record{
        .revision = 3,
        .picture = "still-3.png",
        .title = "Red",
        .scene = Exchange::Scene{.id = "waves", .assets = "scene-files", .mode = "automatic"}};
    std::ofstream(folder / "current.json") << Exchange::encode(record);

    auto tools = std::filesystem::path(TESSALY_TOOLS_DIR);
    // A filesystem path is streamed in double quotes, so the shell keeps a folder name with spaces
    // as one word.
    std::ostringstream command;
    // The order of the words is the order of the session: the desk is composited before the lock
    // notice is posted and the lock place after it, with a wait in between for the scene to
    // appear. The shortened delays let the plug-in become idle well within the ten seconds allowed
    // for its exit.
    command << tools / "tessaly-wallpaper-agent"
            << " --plugin " << TESSALY_PLUGIN_PATH << " --kit " << TESSALY_WALLPAPER_KIT_PATH
            << " --exchange " << folder
            << " --env TESSALY_WALLPAPER_TEARDOWN_DELAY=0.2 --env TESSALY_WALLPAPER_IDLE_DELAY=0.3"
            << " acquire desk desktop 320 200 1 acquire lock lock 320 200 1 acquire pre preview "
               "160 100 1"
            << " wait 0.5 composite desk " << scratch / "unlocked.png"
            << " snapshot pre " << scratch / "snapshot.png"
            << " settings " << scratch / "settings.plist"
            << " post "
            << "com.apple.screenIsLocked wait 4"
            << " composite lock " << scratch / "locked.png"
            << " invalidate desk invalidate lock invalidate pre close wait-exit 10 2>/dev/null";
    auto output = run(command.str());

    EXPECT_NE(output.find("acquired desk"), std::string::npos) << output;
    EXPECT_NE(output.find("acquired lock"), std::string::npos) << output;
    EXPECT_NE(output.find("composited desk layers 0"), std::string::npos) << output;
    EXPECT_NE(output.find("composited lock layers 1"), std::string::npos) << output;
    // The snapshot has the size of the still picture, not the 160 x 100 requested for the place.
    EXPECT_NE(output.find("snapshot pre 64x40"), std::string::npos) << output;
    EXPECT_NE(output.find("exited 0"), std::string::npos) << output;

    // Unlocked: the still picture fills the place.
    auto unlocked = centre(scratch / "unlocked.png");
    // The still was written as blue 30, green 40, red 200, so it reads back in the opposite order.
    EXPECT_NEAR(unlocked[0], 200, 6);
    EXPECT_NEAR(unlocked[1], 40, 6);
    EXPECT_NEAR(unlocked[2], 30, 6);
    // Locked: the live scene is drawn on top of it.
    auto locked = centre(scratch / "locked.png");
    // The still alone could differ by at most 18 under the tolerance used above, so more than 60
    // across the three channels means something else was drawn.
    EXPECT_GT(std::abs(locked[0] - 200) + std::abs(locked[1] - 40) + std::abs(locked[2] - 30), 60);

    auto status = Exchange::readStatus(folder);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->revision, 3);
    EXPECT_EQ(status->problem, "");

    std::ifstream file(scratch / "settings.plist");
    std::stringstream bytes;
    bytes << file.rdbuf();
    auto models = decodeViewModels(platform::PropertyList::parse(bytes.str()));
    // Both must be present before they are dereferenced below.
    ASSERT_TRUE(models.desktop && models.screenSaver);
    EXPECT_EQ(models.desktop, models.screenSaver);
    ASSERT_EQ(models.desktop->groups.size(), 1u);
    // Unlike an index, at() throws on an empty list, which fails the test instead of reading past
    // the end.
    auto& item = models.desktop->groups[0].items.at(0);
    EXPECT_EQ(item.localizedName, "Red");
    ASSERT_EQ(item.choice.id.descriptor.files.size(), 1u);
    // Only the end of the path is compared, since the scratch folder changes from run to run.
    EXPECT_TRUE(item.choice.id.descriptor.files[0].ends_with("/exchange/still-3.png"));
}

// A peer that is not the agent is refused: the plug-in ends with status 1, and it ends in order
// (its store's queue was still reading the record and posting to the main loop when main
// returned, which crashed about one refusal in ten).
TEST(WallpaperPlugin, ARefusedPeerEndsThePluginInOrder) {
    testing::TemporaryDirectory scratch;
    auto folder = scratch / "exchange";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "current.json")
        << Exchange::encode({.revision = 1, .scene = Exchange::Scene{.id = "waves"}});
    // These strings are built before the fork and outlive it, because the child's environment
    // points into them.
    const std::string exchange = "TESSALY_WALLPAPER_EXCHANGE=" + folder.string();
    const std::string kit = std::string("TESSALY_WALLPAPER_KIT=") + TESSALY_WALLPAPER_KIT_PATH;
    const std::string home = "HOME=" + scratch.path().string();
    // One run proves little: a crash in one run out of ten would still slip through twenty
    // attempts about 12 % of the time, but through a single one 90 %.
    for (int attempt = 0; attempt < 20; ++attempt) {
        int pair[2];
        // Both descriptors close themselves on exec. The copy the child makes on 3 does not
        // inherit that flag, so it is the end the plug-in keeps.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // If exec fails, the child leaves with 127, which cannot be mistaken for the expected 1.
        // Using _exit keeps it from running the test program's own exit handlers.
        if (child == 0) {
            ::dup2(pair[1], 3);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 2);
            char* argv[] = {const_cast<char*>(TESSALY_PLUGIN_PATH),
                            const_cast<char*>("--connection-fd"), const_cast<char*>("3"), nullptr};
            // The plug-in sees these three variables and nothing of the test's own environment,
            // and its home is the scratch folder.
            char* envp[] = {const_cast<char*>(exchange.c_str()), const_cast<char*>(kit.c_str()),
                            const_cast<char*>(home.c_str()), nullptr};
            ::execve(TESSALY_PLUGIN_PATH, argv, envp);
            ::_exit(127);
        }
        ::close(pair[1]);
        int status = 0;
        // The test's end of the socket stays open until the child is gone, so the plug-in has to
        // end because of the refusal and not because its peer hung up.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(pair[0]);
        // A crash ends the process by signal and leaves no exit status, so this is checked before
        // the status is read.
        ASSERT_TRUE(WIFEXITED(status)) << "attempt " << attempt << " ended by signal "
                                       << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        ASSERT_EQ(WEXITSTATUS(status), 1) << "attempt " << attempt;
    }
}

} // namespace
} // namespace tessaly::extension
