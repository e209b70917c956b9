#include "TessalyApp/LockScreen/NowPlayingHelper.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "tests/TessalyApp/LockScreen/NowPlayingFakeHelper.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace tessaly {
namespace {

using platform::ManualMainLoopScope;

// Collects what a helper hands over; "<NIL>" stands for the "NIL" marker.
struct Lines {
    // Guards the list, since the handler may run on another thread than the test that reads it.
    std::mutex mutex;
    std::vector<std::string> received;
    void attach(NowPlayingHelper& helper) {
        // The handler keeps a pointer to this object, so the helper must have no more lines to
        // deliver when the object goes.
        helper.setOnLine([this](std::optional<std::string> line) {
            std::lock_guard lock(mutex);
            received.push_back(line ? *line : "<NIL>");
            platform::MainLoop::shared().async([] {}); // wakes a waiting runUntil
        });
    }
    // Returns a copy, so the caller can compare it without holding the lock.
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return received;
    }
};

TEST(NowPlayingHelper, LinesSurviveAwkwardSplits) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> expected;
    };
    // Each string is one chunk of output, and its backslash and n reach the program as two
    // characters that stand for a line break. In "a\nb\nc" the c is held back because no break
    // ends it. A carriage return is kept, so "NIL\r" no longer equals the marker and arrives as an
    // ordinary line.
    const Case cases[] = {
        {"NIL split in two reads", {"NI", "L\\n"}, {"<NIL>"}},
        {"two lines and a half", {"a\\nb\\nc"}, {"a", "b"}},
        {"empty lines are skipped", {"\\n\\n", "x\\n"}, {"x"}},
        {"NIL with CR is a line", {"NIL\\r\\n"}, {"NIL\r"}},
        {"one byte at a time", {"{", "\"", "a", "\"", ":", "1", "}", "\\n"}, {"{\"a\":1}"}},
    };
    for (const auto& c : cases) {
        ManualMainLoopScope scope;
        std::vector<std::string> arguments = {"--stay"};
        arguments.insert(arguments.end(), c.chunks.begin(), c.chunks.end());
        auto helper = NowPlayingHelper::make(scope.loop(), testing::fakeNowPlaying(arguments));
        Lines lines;
        lines.attach(*helper);
        ASSERT_TRUE(helper->start()) << c.name;
        // The lines expected, however long a loaded machine takes to start the helper; then a
        // moment more for a line that should not come.
        scope.loop().runUntil([&] { return lines.snapshot().size() >= c.expected.size(); }, 20);
        // The condition is true only for a surplus line, so normally this runs to its limit. The
        // limit grows with the chunks: eight of them give 0.3 + 0.16 = 0.46 s.
        scope.loop().runUntil([&] { return lines.snapshot().size() > c.expected.size(); },
                              0.3 + 0.02 * double(c.chunks.size()));
        EXPECT_EQ(lines.snapshot(), c.expected) << c.name;
        helper->stop();
    }
}

TEST(NowPlayingHelper, StartsOnceSendsCommandsAndStopsQuietly) {
    ManualMainLoopScope scope;
    auto helper = NowPlayingHelper::make(scope.loop(), testing::fakeNowPlaying({"--echo"}));
    Lines lines;
    lines.attach(*helper);
    int exits = 0;
    helper->onExit = [&] { ++exits; };
    helper->stop(); // idle: nothing happens
    ASSERT_TRUE(helper->start());
    EXPECT_FALSE(helper->start()) << "a running helper is never started twice";
    helper->send("set_time 83.250");
    helper->send("next_track");
    ASSERT_TRUE(scope.loop().runUntil([&] { return lines.snapshot().size() >= 2; }));
    EXPECT_EQ(lines.snapshot(),
              (std::vector<std::string>{"ECHO set_time 83.250", "ECHO next_track"}));
    helper->stop();
    // The condition never holds, so the loop runs for the full 0.3 s and a late exit report would
    // still be counted.
    scope.loop().runUntil([] { return false; }, 0.3);
    EXPECT_EQ(exits, 0) << "stop() never reports an exit";
    EXPECT_TRUE(helper->start()) << "a new process after stop()";
    helper->stop();
}

TEST(NowPlayingHelper, ReportsAnExitOfItsOwnAndDropsLaterCommands) {
    ManualMainLoopScope scope;
    auto helper = NowPlayingHelper::make(scope.loop(), testing::fakeNowPlaying({"--status", "1", "NIL\\n"}));
    Lines lines;
    lines.attach(*helper);
    int exits = 0;
    helper->onExit = [&] { ++exits; };
    ASSERT_TRUE(helper->start());
    ASSERT_TRUE(scope.loop().runUntil([&] { return exits == 1; }));
    EXPECT_FALSE(helper->isRunning());
    helper->send("toggle_play_pause"); // nothing to write to: dropped
    // The list is read without another wait once the exit was counted, so the helper has to hand
    // over its last output before it reports the exit.
    EXPECT_EQ(lines.snapshot(), std::vector<std::string>{"<NIL>"});
}

// Covers both ways to have no program: the locator finds none, or it names a file that cannot be
// launched. start() answers false in both cases.
TEST(NowPlayingHelper, MissingProgramDoesNotStart) {
    ManualMainLoopScope scope;
    auto none = NowPlayingHelper::make(scope.loop(), [] { return std::optional<NowPlayingHelper::Program>(); });
    EXPECT_FALSE(none->start());
    auto missing = NowPlayingHelper::make(scope.loop(), [] {
        return std::optional<NowPlayingHelper::Program>({.executable = "/nonexistent/helper"});
    });
    EXPECT_FALSE(missing->start());
    EXPECT_FALSE(missing->isRunning());
}

TEST(NowPlayingHelperFiles, FindsTheProgramBesideTheExecutableOrInTheBuildTree) {
    const std::filesystem::path tools = TESSALY_TOOLS_DIR;
    EXPECT_FALSE(NowPlayingHelperFiles::locate(tools / "nowhere").has_value());
    EXPECT_FALSE(NowPlayingHelperFiles::locate({}).has_value());
    // Starts from a sibling of the tools directory. Only the file name is compared, and the
    // program has to be built already for this to pass.
    const auto found = NowPlayingHelperFiles::locate(tools.parent_path() / "TessalyApp");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->filename(), "tessaly-now-playing");
}

} // namespace
} // namespace tessaly
