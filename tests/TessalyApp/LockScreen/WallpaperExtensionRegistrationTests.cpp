/*
 * Checks how the plug-in's registration is judged and, where needed, made, by running a fake
 * registry tool that keeps its list in one file and logs its calls in another. A test writes the
 * registry, calls ensured, which turns a real main loop until the judgement arrives, and then
 * compares the state and the logged calls. The last test feeds listing text to the parser without
 * running a tool.
 */
#include "TessalyApp/LockScreen/WallpaperExtensionRegistration.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/ProgramAnswer.hpp"
#include "Platform/System/SystemWallpaperHost.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

namespace tessaly {
namespace {

namespace Registration = WallpaperExtensionRegistration;
using State = Registration::State;

struct RegistrationFixture : ::testing::Test {
    testing::TemporaryDirectory root;
    platform::SystemWallpaperHost host;
    RegistrationFixture() {
        host.registryTool =
            std::filesystem::path(TESSALY_TOOLS_DIR) / "tessaly-fake-plugin-registry";
        std::filesystem::create_directories(root / "app");
        platform::AtomicFile::write(root / "app/TessalyWallpaper", "");
        host.ownPlugIn = root / "app/TessalyWallpaper";
        // The tool is a separate process, so it learns its file paths through the environment.
        // These must be set before the first call.
        setenv("TESSALY_FAKE_REGISTRY", (root / "registry").c_str(), 1);
        setenv("TESSALY_FAKE_REGISTRY_LOG", (root / "log").c_str(), 1);
        // The environment outlives a test, so a refusal switched on by an earlier one has to be
        // taken back here.
        unsetenv("TESSALY_FAKE_REGISTRY_REFUSE");
    }
    void registry(const std::string& lines) {
        platform::AtomicFile::write(root / "registry", lines);
    }
    std::string log() {
        std::error_code error;
        return std::filesystem::exists(root / "log", error)
                   ? platform::AtomicFile::read(root / "log")
                   : "";
    }
    std::string own() const { return host.ownPlugIn->string(); }
    // The judgement, with the tool's calls each given `limit` seconds; none when none came.
    std::optional<State> ensured(const std::string& provider, double limit = 20) {
        platform::MainLoop loop;
        platform::ProgramAnswer::CallSequence tools(loop, limit);
        std::optional<State> judged;
        Registration::ensureRegistered(tools, host, provider, [&](State state) { judged = state; });
        // The longest sequence is list, register and list again. Three calls of at most limit
        // seconds each fit in 3 * limit, which is 60 seconds by default.
        loop.runUntil([&] { return judged.has_value(); }, 3 * limit);
        return judged;
    }
};

const std::string kList = "-m -A -D -v -i quaystone.tessaly.wallpaper\n";

TEST_F(RegistrationFixture, RegisteredOwnCopyNeedsNothing) {
    // The listed path is normalised before it is compared: app/./sub/../TessalyWallpaper becomes
    // app/TessalyWallpaper, although no folder sub exists.
    registry(root.path().string() + "/app/./sub/../TessalyWallpaper\n");
    EXPECT_EQ(ensured("quaystone.tessaly.wallpaper"), State::ready);
    EXPECT_EQ(log(), kList);
}

TEST_F(RegistrationFixture, AnotherCopyIsReported) {
    // The own copy is listed too, yet a second path is enough for otherCopies, and no registration
    // is attempted.
    registry(own() + "\n/opt/other/TessalyWallpaper\n");
    EXPECT_EQ(ensured("quaystone.tessaly.wallpaper"),
              State::otherCopies);
    EXPECT_EQ(log(), kList);
}

TEST_F(RegistrationFixture, TheOwnCopyIsRegisteredWhenMissing) {
    registry("");
    EXPECT_EQ(ensured("quaystone.tessaly.wallpaper"), State::ready);
    // The second listing matters: the state is judged from what the registry says after the
    // registration, not from the call having been made.
    EXPECT_EQ(log(), kList + "-a " + own() + "\n" + kList);
    EXPECT_EQ(platform::AtomicFile::read(root / "registry"), own() + "\n");

    // With the registration refused, the second listing still shows just the foreign copy.
    setenv("TESSALY_FAKE_REGISTRY_REFUSE", "1", 1);
    registry("/opt/other/TessalyWallpaper\n");
    EXPECT_EQ(ensured("quaystone.tessaly.wallpaper"),
              State::otherCopies);
}

TEST_F(RegistrationFixture, WithoutAnOwnCopyNothingIsRegistered) {
    // No file exists at this path, so there is nothing to register. An empty list is then missing,
    // while a copy elsewhere counts as ready because there is no own copy for it to compete with.
    host.ownPlugIn = root / "app/Missing";
    registry("");
    EXPECT_EQ(ensured("p"), State::missing);
    registry("/opt/other/TessalyWallpaper\n");
    EXPECT_EQ(ensured("p"), State::ready);
    EXPECT_EQ(log().find("-a"), std::string::npos);

    // A tool that cannot be started gives no listing; with an own copy on disk the state is ready,
    // as with the tool that times out below.
    host.registryTool = root / "no-such-tool";
    host.ownPlugIn = root / "app/TessalyWallpaper";
    EXPECT_EQ(ensured("p"), State::ready);
}

// A registry tool that never answers holds nothing: it is ended at its time limit and read as
// one that lists nothing.
TEST_F(RegistrationFixture, ATimedOutToolListsNothing) {
    host.registryTool = root / "hangs";
    // The exec replaces the shell with sleep, so ending the process at its limit leaves no
    // sleeping child behind.
    platform::AtomicFile::write(host.registryTool, "#!/bin/sh\nexec sleep 60\n");
    std::filesystem::permissions(host.registryTool, std::filesystem::perms::owner_all);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ensured("p", 0.5), State::ready);
    // Well under the script's 60 seconds, so the calls were cut off and not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(WallpaperExtensionRegistration, ListingLines) {
    // A path counts when it ends its line, after trailing spaces are dropped, and its file name
    // matches in full. The leading plus sign is not required, the shortened /c name fails, and the
    // last line ends in /e, so its /d path is passed over.
    const std::string listing = "+    id(1.0)\tUUID\tdate\t/a/TessalyWallpaper  \n"
                                "     id(1.0) /b/TessalyWallpaper\n"
                                "error: something failed\n"
                                "+    id(1.0)\tUUID\tdate\t/c/TessalyWallpa\n"
                                "\n"
                                "tab\t/d/Tessaly Wallpaper/TessalyWallpaper\tmore\t/e\n";
    EXPECT_EQ(Registration::registered(listing, "TessalyWallpaper"),
              (std::vector<std::string>{"/a/TessalyWallpaper", "/b/TessalyWallpaper"}));
}

} // namespace
} // namespace tessaly
