#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/StallWatchdog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::testing {
namespace {

using namespace std::chrono_literals;
using platform::LogCapture;
using platform::MainLoop;
using platform::StallWatchdog;

// The stalls a capture holds, each with the stack lines logged after it.
std::vector<std::string> stallReports(const LogCapture& capture) {
    std::vector<std::string> reports;
    for (const auto& record : capture.records()) {
        if (record.category != "watchdog") continue;
        if (record.message.starts_with(StallWatchdog::kStallMessage)) reports.emplace_back();
        if (!reports.empty()) reports.back() += record.message + "\n";
    }
    return reports;
}

// Short turns and time spent waiting, however long, are no stall. A turn that goes on past the
// limit is reported once however long it lasts, with the stack of the watched thread (asleep
// here, where the watcher never is), and then how long it lasted; the next one is reported again.
TEST(StallWatchdog, ReportsEachLongTurnOnceWithTheWatchedThreadsStack) {
    LogCapture capture;
    StallWatchdog watchdog(0.5);
    for (int turn = 0; turn < 20; ++turn) {
        watchdog.busy();
        std::this_thread::sleep_for(10ms);
        watchdog.idle();
    }
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(stallReports(capture).empty());

    watchdog.busy();
    std::this_thread::sleep_for(2500ms);
    watchdog.idle();
    std::this_thread::sleep_for(500ms);
    auto reports = stallReports(capture);
    ASSERT_EQ(reports.size(), 1u);
    // Once over, how long it lasted: the 2.5 s less at most the quarter limit before it was seen.
    const auto over = reports[0].find(StallWatchdog::kStallOverMessage);
    ASSERT_NE(over, std::string::npos) << reports[0];
    EXPECT_GE(std::stod(reports[0].substr(over + StallWatchdog::kStallOverMessage.size() + 7)), 2.3) << reports[0];
    EXPECT_TRUE(reports[0].starts_with(StallWatchdog::kWaitingStallMessage)) << reports[0];
    EXPECT_NE(reports[0].find("#0 "), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("nanosleep"), std::string::npos) << reports[0];

    watchdog.busy();
    std::this_thread::sleep_for(1500ms);
    watchdog.idle();
    EXPECT_EQ(stallReports(capture).size(), 2u);
}

// On a loop: a turn that holds the thread is a stall; a turn that runs a nested loop (a menu's)
// which waits for work is not, and neither is the rest of that turn once it is short.
TEST(StallWatchdog, ALoopsStallsAreItsHeldTurnsNotItsWaits) {
    LogCapture capture;
    MainLoop loop;
    loop.watchStalls(0.5);
    bool done = false;
    loop.async([&] {
        loop.runUntil([] { return false; }, 1.5);
        done = true;
    });
    ASSERT_TRUE(loop.runUntil([&] { return done; }, 10));
    loop.runFor(1.0);
    EXPECT_TRUE(stallReports(capture).empty());

    done = false;
    loop.async([&] {
        loop.runUntil([] { return false; }, 0.1);
        std::this_thread::sleep_for(1500ms); // held after the nested loop
        done = true;
    });
    ASSERT_TRUE(loop.runUntil([&] { return done; }, 10));
    EXPECT_EQ(stallReports(capture).size(), 1u);
}

} // namespace
} // namespace tessaly::testing
