#include "tests/Support/TemporaryDirectory.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Process.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/ScenePreparation.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tessaly::testing {
namespace {

namespace fs = std::filesystem;
using platform::MainLoop;
using platform::PixelFormat;

std::string contents(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stand-in preparer: a script that runs `body`.
fs::path script(const TemporaryDirectory& folder, const std::string& body) {
    const auto path = folder / "preparer";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

class ScenePreparationTest : public ::testing::Test {
protected:
    void TearDown() override {
        ScenePreparation::setProgram(std::nullopt);
        SceneAssets::setResolve(nullptr);
    }
    TemporaryDirectory folder;
};

// The preparer is told the scene, the target and where the scene's files are; the
// scene waits for it to end, and each scene and format is prepared once.
TEST_F(ScenePreparationTest, RunsThePreparerOncePerSceneAndFormatAndWaitsForItsEnd) {
    fs::create_directories(folder / "scenes" / "test-prepared");
    std::ofstream(folder / "scenes" / "test-prepared" / "scene.json") << "{}";
    SceneAssets::setResolve([&](const std::string& scene, const std::string& file) -> std::optional<fs::path> {
        const auto path = folder / "scenes" / scene / file;
        return fs::exists(path) ? std::optional(path) : std::nullopt;
    });
    ScenePreparation::setProgram(
        script(folder, "echo \"$@\" >> \"" + (folder / "calls").string() + "\"; sleep 0.3"));

    int done = 0;
    ASSERT_TRUE(ScenePreparation::prepare("test-prepared", PixelFormat::bgra8Unorm_srgb, 1,
                                          MainLoop::shared(), [&] { ++done; }));
    EXPECT_FALSE(ScenePreparation::prepare("test-prepared", PixelFormat::bgra8Unorm_srgb, 1,
                                           MainLoop::shared(), [&] { ++done; }));
    EXPECT_EQ(done, 0);
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return done == 1; }, 30));
    EXPECT_EQ(contents(folder / "calls"),
              "test-prepared 81 1 --scenes " + (folder / "scenes").string() + "\n");

    ASSERT_TRUE(ScenePreparation::prepare("test-prepared", PixelFormat::rgba16Float, 1,
                                          MainLoop::shared(), [&] { ++done; }));
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return done == 2; }, 30));
    EXPECT_FALSE(ScenePreparation::prepare("test-prepared", PixelFormat::bgra8Unorm_srgb, 1,
                                           MainLoop::shared(), [&] { ++done; }));
    EXPECT_EQ(done, 2);
}

// A preparer that does not end in time is ended, and the scene goes on without it; one that
// cannot be found, or none set, prepares nothing.
TEST_F(ScenePreparationTest, APreparerThatHangsIsEndedAndNoneMeansNoWait) {
    const auto pidFile = folder / "pid";
    ScenePreparation::setProgram(script(folder, "echo $$ > \"" + pidFile.string() + "\"; exec sleep 600"));
    bool done = false;
    ASSERT_TRUE(ScenePreparation::prepare("test-hanging", PixelFormat::bgra8Unorm_srgb, 1,
                                          MainLoop::shared(), [&] { done = true; }, 0.5));
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return done; }, 30));
    ASSERT_FALSE(contents(pidFile).empty());
    const pid_t pid = std::stoi(contents(pidFile));
    // Reaped once killed: no such process is left.
    bool gone = false;
    for (int tries = 0; tries < 300 && !gone; ++tries) {
        gone = ::kill(pid, 0) != 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone);

    ScenePreparation::setProgram(std::nullopt);
    EXPECT_FALSE(ScenePreparation::prepare("test-unprepared", PixelFormat::bgra8Unorm_srgb, 1,
                                           MainLoop::shared(), [] {}));
    EXPECT_EQ(ScenePreparation::locate(folder.path() / "nowhere"), std::nullopt);
}

// A loop that ends while its preparer still runs: once the preparer ends, what the scene was to
// be called with is let go (not kept by the preparation's own bookkeeping), and the loop, gone by
// then, is not touched.
TEST_F(ScenePreparationTest, ALoopEndedFirstIsLeftAloneAndThePreparationLetGo) {
    ScenePreparation::setProgram(script(folder, "sleep 0.5"));
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = held;
    {
        MainLoop loop;
        ASSERT_TRUE(ScenePreparation::prepare("test-outlived", PixelFormat::bgra8Unorm_srgb, 1, loop,
                                              [held] { ADD_FAILURE() << "called after its loop ended"; }));
        held.reset();
    }
    bool released = false;
    for (int tries = 0; tries < 300 && !released; ++tries) {
        released = watched.expired();
        if (!released) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(released) << "the preparation still holds its scene's callback";
}

// The real preparer draws a scene's frames into Mesa's shader cache and ends; what it cannot
// prepare it says so in its exit status.
TEST(ScenePreparer, FillsTheShaderCacheAndRefusesWhatItCannotPrepare) {
    const fs::path program = fs::path(TESSALY_TOOLS_DIR) / ScenePreparation::kProgramName;
    ASSERT_EQ(ScenePreparation::locate(TESSALY_TOOLS_DIR), program.lexically_normal());
    TemporaryDirectory cache;
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    environment["MESA_SHADER_CACHE_DIR"] = cache.path().string();
    environment.erase("MESA_SHADER_CACHE_DISABLE");
    const auto run = [&](std::vector<std::string> arguments) {
        return platform::Process::run({.executable = program,
                                       .arguments = std::move(arguments),
                                       .environment = environment,
                                       .standardError = platform::ProcessStream::null})
            .termination;
    };
    const std::string scenes = (fs::path(TESSALY_RESOURCES_DIR) / "Scenes").string();
    EXPECT_TRUE(run({"dice", "81", "1", "--scenes", scenes}).succeeded());
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(cache.path()))
        files += entry.is_regular_file();
    EXPECT_GT(files, 0u) << "nothing was cached";

    const std::vector<std::pair<std::vector<std::string>, int>> refused = {
        {{"dice", "81"}, 2},
        {{"dice", "81", "0"}, 2},
        {{"dice", "x", "1"}, 2},
        {{"dice", "81", "1", "--colour", "red"}, 2},
        {{"dice", "81", "1", "--scenes"}, 2},
        {{"no-such-scene", "81", "1"}, 1},
        {{"dice", "252", "1"}, 1},
    };
    for (const auto& [arguments, status] : refused)
        EXPECT_EQ(run(arguments), (platform::ProcessTermination{.status = status})) << arguments[0];
}

} // namespace
} // namespace tessaly::testing
