/*
 * Observes logging in two ways: through LogCapture, which collects records in memory while it
 * lives, and through a log file, which is read back and matched line by line. The file and the
 * minimum level are settings shared by the Log objects, so the test that changes them puts them
 * back before it checks the contents. That test also silences standard error while eight threads
 * write.
 */
#include "Platform/Foundation/Log.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>
#include <thread>

using namespace tessaly::platform;
using tessaly::testing::TemporaryDirectory;

namespace {

// Sends standard error to /dev/null for the length of a test that logs a lot.
class QuietStandardError {
public:
    // Standard error's target is kept through a duplicate descriptor, so the destructor can point
    // it back; the descriptor from open is no longer needed once dup2 has copied it.
    QuietStandardError() : mSaved(dup(STDERR_FILENO)) {
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietStandardError() {
        dup2(mSaved, STDERR_FILENO);
        close(mSaved);
    }

private:
    int mSaved;
};

} // namespace

TEST(Log, CapturesRecordsWithSubsystemCategoryAndLevel) {
    LogCapture capture;
    Log extension("quaystone.tessaly.wallpaper", "extension");
    Log defaults("tessaly", "defaults");
    extension.notice("surface acquired");
    // The line break inside this message must come out as a space, so the record stays on one
    // line.
    defaults.error("tessaly: could not save\nsecond line");
    extension.debug("frame 12");

    EXPECT_EQ(capture.records(),
              (std::vector<LogRecord>{
                  {LogLevel::notice, "quaystone.tessaly.wallpaper", "extension", "surface acquired"},
                  {LogLevel::error, "tessaly", "defaults", "tessaly: could not save second line"},
                  {LogLevel::debug, "quaystone.tessaly.wallpaper", "extension", "frame 12"}}));
    EXPECT_EQ(capture.lines().front(), "quaystone.tessaly.wallpaper/extension notice: surface acquired");
    capture.clear();
    EXPECT_TRUE(capture.records().empty());
}

TEST(Log, NestedCapturesSeeOnlyTheirOwnTime) {
    Log log("tessaly", "tests");
    LogCapture outer;
    log.info("before");
    {
        LogCapture inner;
        log.info("during");
        EXPECT_EQ(inner.records().size(), 1u);
    }
    log.info("after");
    // The outer capture also holds the record logged while the inner one was alive: 1 before, 1
    // during, 1 after.
    EXPECT_EQ(outer.records().size(), 3u);
}

// Many threads logging at once: every line in the file is whole, time-stamped and present once.
TEST(Log, FileGetsWholeTimeStampedLinesFromManyThreads) {
    TemporaryDirectory folder;
    const auto path = folder / "tessaly.log";
    Log::setFile(path);
    const auto previousLevel = Log::minimumLevel();
    Log::setMinimumLevel(LogLevel::info);
    {
        // Declared first, so destroyed last: standard error comes back after the threads are
        // joined and the capture has ended.
        QuietStandardError quiet;
        LogCapture echoing(LogCapture::Echo::toOutputs);
        std::vector<std::thread> threads;
        for (int thread = 0; thread < 8; ++thread)
            threads.emplace_back([thread] {
                Log log("tessaly", "thread" + std::to_string(thread));
                for (int line = 0; line < 200; ++line)
                    log.info("line " + std::to_string(line) + " " + std::string(100, 'x'));
                log.debug("below the minimum level");
            });
        for (auto& thread : threads) thread.join();
    }
    Log::setFile(std::nullopt);
    Log::setMinimumLevel(previousLevel);

    std::istringstream contents(AtomicFile::read(path));
    const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z tessaly/thread(\d) info: line (\d+) x{100})");
    std::set<std::string> seen;
    std::string line;
    while (std::getline(contents, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        // The key joins thread and line number, such as 3:17; insert reports false if that pair
        // was already written.
        EXPECT_TRUE(seen.insert(match[1].str() + ":" + match[2].str()).second) << line;
    }
    // 8 threads times 200 lines is 1600; a debug line in the file would already have failed the
    // pattern.
    EXPECT_EQ(seen.size(), 8u * 200u);
}
