/*
 * Drives MainLoop mostly on a manual clock, which moves when a test calls advance, so due times
 * and order can be compared exactly; a few tests use the real clock and check bounds instead. Work
 * enters through async, after, timers and display links, also from other threads, and runs on the
 * thread that advances or runs the loop. Further tests cover handles that outlive their loop, the
 * process-wide shared loop and its manual replacement, and concurrentPerform, which spreads
 * indices over worker threads.
 */
#include "Platform/Foundation/MainLoop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace tessaly::platform;

namespace {

struct ManualLoop : ::testing::Test {
    MainLoop loop{MainLoop::ClockKind::manual};
    std::vector<std::string> log;

    std::function<void()> record(std::string what) {
        return [this, what] { log.push_back(what + "@" + std::to_string(loop.now())); };
    }
};

using Log = std::vector<std::string>;

} // namespace

TEST_F(ManualLoop, FiresInDueOrderWithTiesInSchedulingOrderAndNowAtEachDueTime) {
    loop.after(2, record("b"));
    auto timer = loop.scheduleTimer(1, true, [&](Timer&) { record("timer")(); });
    loop.after(1, record("a"));  // same due time as the timer's first firing, scheduled after it
    loop.async(record("async"));
    loop.after(0, record("next-turn"));

    loop.advance(2.5);

    EXPECT_EQ(log, (Log{"async@0.000000", "next-turn@0.000000", "timer@1.000000", "a@1.000000",
                        "b@2.000000", "timer@2.000000"}))
        << "the timer's second firing was scheduled when it first fired, after b";
    EXPECT_DOUBLE_EQ(loop.now(), 2.5);
    EXPECT_DOUBLE_EQ(timer->fireDate(), 3.0);
    timer->invalidate();
}

TEST_F(ManualLoop, NothingFiresBeforeItsTime) {
    loop.after(1, record("a"));
    loop.advance(0.999);
    EXPECT_TRUE(log.empty());
    // 0.999 + 0.001 reaches the due time exactly, and work due at the very end of a span still
    // runs.
    loop.advance(0.001);
    EXPECT_EQ(log, (Log{"a@1.000000"}));
}

TEST_F(ManualLoop, WorkScheduledWhileAdvancingFiresInTheSameSpanOnlyIfDue) {
    loop.after(1, [&] {
        record("first")();
        loop.after(0.5, record("inside-span"));
        loop.after(5, record("beyond-span"));
        loop.async(record("async"));
    });

    loop.advance(2);
    EXPECT_EQ(log, (Log{"first@1.000000", "async@1.000000", "inside-span@1.500000"}));

    // The clock goes from 2 to 6. The delay of 5 counts from the callback's own time, 1, and not
    // from the end of the span then being advanced, so the work is due at 6.
    loop.advance(4);
    EXPECT_EQ(log.back(), "beyond-span@6.000000");
}

TEST_F(ManualLoop, CancelledWorkNeverRunsAndReleasesWhatItCaptured) {
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> watch = captured;
    bool ran = false;
    auto work = loop.after(1, [&ran, captured] { ran = true; });
    // The closure now holds the sole reference, so the weak pointer tells when the loop lets go of
    // it, which must be at cancel and not at the due time.
    captured.reset();

    EXPECT_FALSE(work.isFinished());
    work.cancel();
    EXPECT_TRUE(work.isCancelled());
    EXPECT_TRUE(work.isFinished());
    EXPECT_TRUE(watch.expired());

    loop.advance(2);
    EXPECT_FALSE(ran);

    auto done = loop.after(1, [] {});
    loop.advance(1);
    EXPECT_TRUE(done.isFinished());
    done.cancel();
    EXPECT_FALSE(done.isCancelled()) << "cancelling work that already ran changes nothing";
}

TEST_F(ManualLoop, WorkCanCancelLaterWorkDueAtTheSameInstant) {
    // Declared ahead of the first callback, which refers to it, and filled in before the clock
    // moves. Both are due at 1, so the cancel must take effect on work whose time has already
    // come.
    ScheduledWork second;
    loop.after(1, [&] { second.cancel(); });
    second = loop.after(1, record("second"));
    loop.advance(1);
    EXPECT_TRUE(log.empty());
}

TEST_F(ManualLoop, RunPendingRunsOnlyWhatIsDueAndCountsCallbacks) {
    loop.async(record("a"));
    loop.async([&] { loop.async(record("chained")); });
    loop.after(1, record("later"));
    // Counts a, the callback that posts, and the chained work it posts: the run goes on until
    // nothing is due. The clock stays at 0, so the work due at 1 waits.
    EXPECT_EQ(loop.runPending(), 3);
    EXPECT_EQ(log, (Log{"a@0.000000", "chained@0.000000"}));
    EXPECT_EQ(loop.runPending(), 0);
}

TEST_F(ManualLoop, RepeatingTimerKeepsItsScheduleAndStopsWhenInvalidated) {
    // Multiples of 0.25 are exact in binary, so the times can be compared without a tolerance.
    std::vector<double> firings;
    auto timer = loop.scheduleTimer(0.25, true, [&](Timer& self) {
        firings.push_back(loop.now());
        if (firings.size() == 3) self.invalidate();
    });
    std::weak_ptr<Timer> watch = timer;
    timer.reset(); // the loop keeps a scheduled timer alive

    loop.advance(2);
    EXPECT_EQ(firings, (std::vector<double>{0.25, 0.5, 0.75}));
    EXPECT_TRUE(watch.expired()) << "an invalidated timer is let go";
}

TEST_F(ManualLoop, OneShotTimerFiresOnceAndIsThenInvalid) {
    int count = 0;
    bool validInCallback = false;
    auto timer = loop.scheduleTimer(1, false, [&](Timer& self) {
        ++count;
        validInCallback = self.isValid();
    });
    loop.advance(5);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(validInCallback);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(ManualLoop, TimerFireDateMovesTheScheduleAndFireRunsNow) {
    std::vector<double> firings;
    auto timer = loop.scheduleTimer(1, true, [&](Timer&) { firings.push_back(loop.now()); });
    // Moves the first firing from 1 to 0.5; later ones follow at whole intervals from there: 1.5,
    // 2.5.
    timer->setFireDate(0.5);
    loop.advance(2.6);
    EXPECT_EQ(firings, (std::vector<double>{0.5, 1.5, 2.5}));

    timer->fire(); // out of schedule: the next firing stays where it was
    EXPECT_EQ(firings.size(), 4u);
    EXPECT_DOUBLE_EQ(timer->fireDate(), 3.5);

    timer->setTolerance(0.2);
    EXPECT_DOUBLE_EQ(timer->tolerance(), 0.2);
    loop.advance(1);
    EXPECT_EQ(firings.back(), 3.5) << "a manual clock fires a tolerant timer on time";

    auto oneShot = loop.scheduleTimer(10, false, [&](Timer&) { firings.push_back(-1); });
    // Firing by hand uses up a one-shot timer, so its own due time at 13.6 passes with nothing
    // more. The repeating timer goes on adding entries, which is why just the -1 entries are
    // counted.
    oneShot->fire();
    EXPECT_FALSE(oneShot->isValid());
    loop.advance(20);
    EXPECT_EQ(std::count(firings.begin(), firings.end(), -1), 1);
    timer->invalidate();
}

TEST_F(ManualLoop, DisplayLinkFramesCarryTheirTimestampsAndRate) {
    std::vector<DisplayLinkFrame> frames;
    auto link = loop.makeDisplayLink(60, [&](const DisplayLinkFrame& frame) {
        frames.push_back(frame);
        EXPECT_DOUBLE_EQ(loop.now(), frame.timestamp);
    });

    loop.advance(1.0);
    // The first frame comes one period in, not at 0, and the sixtieth falls on 1.0, the end of the
    // span, which still belongs to it.
    ASSERT_EQ(frames.size(), 60u);
    EXPECT_DOUBLE_EQ(frames.front().timestamp, 1.0 / 60);
    EXPECT_DOUBLE_EQ(frames.front().duration, 1.0 / 60);
    EXPECT_DOUBLE_EQ(frames.back().timestamp, 1.0);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_DOUBLE_EQ(frames[i].timestamp, frames[i - 1].targetTimestamp) << "frame " << i;

    struct Case { double preferred, expectedRate; };
    // 0 sets no preference and gives the link's own 60 a second; 120 is above that rate and is
    // held to 60.
    for (auto [preferred, expectedRate] : {Case{30, 30}, Case{0, 60}, Case{120, 60}}) {
        frames.clear();
        link->setPreferredFramesPerSecond(preferred);
        loop.advance(1.0);
        EXPECT_EQ(frames.size(), static_cast<size_t>(expectedRate)) << "preferred " << preferred;
        EXPECT_DOUBLE_EQ(frames.back().duration, 1.0 / expectedRate) << "preferred " << preferred;
    }
    link->invalidate();
}

TEST_F(ManualLoop, PausedDisplayLinkSchedulesNothingAndResumesOneFrameLater) {
    int frames = 0;
    double lastTimestamp = 0;
    auto link = loop.makeDisplayLink(10, [&](const DisplayLinkFrame& frame) {
        ++frames;
        lastTimestamp = frame.timestamp;
    });
    loop.advance(0.35);
    EXPECT_EQ(frames, 3);

    link->setPaused(true);
    EXPECT_EQ(loop.runPending(), 0);
    loop.advance(10);
    EXPECT_EQ(frames, 3);

    link->setPaused(false);
    // The clock stood at 0.35 + 10 when the link resumed, so the frame comes one period of 0.1
    // later, at 10.45, rather than on the old grid at 10.4.
    loop.advance(0.1);
    EXPECT_EQ(frames, 4);
    EXPECT_DOUBLE_EQ(lastTimestamp, 10.45);

    link->invalidate();
    loop.advance(1);
    EXPECT_EQ(frames, 4);
    EXPECT_FALSE(link->isValid());
}

TEST_F(ManualLoop, DisplayLinkCanInvalidateItselfAndReleasesItsCallback) {
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    std::shared_ptr<DisplayLink> link;
    // link is captured by reference because it is still empty while the closure is being made. The
    // link object is alive at the final checks, so the expired pointer shows that invalidating
    // drops the callback itself.
    link = loop.makeDisplayLink(60, [&link, captured](const DisplayLinkFrame&) {
        ++*captured;
        link->invalidate();
    });
    captured.reset();
    loop.advance(1);
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(link->isValid());
}

TEST_F(ManualLoop, CalendarDateFollowsTheManualClock) {
    EXPECT_DOUBLE_EQ(loop.date(), 1735689600.0); // 2025-01-01 00:00 UTC
    loop.advance(90);
    EXPECT_DOUBLE_EQ(loop.date(), 1735689690.0);
    loop.setDate(1000);
    loop.advance(5);
    EXPECT_DOUBLE_EQ(loop.date(), 1005);
}

TEST_F(ManualLoop, WorkPostedFromAnotherThreadArrivesThroughRunUntil) {
    std::atomic<bool> ranOnOtherThread = false;
    // Needs no atomic: the posted work writes it on the thread that also runs the predicate. A
    // default id stands for no thread and so marks work that has not run.
    std::thread::id ranOn;
    std::thread poster([&] {
        ranOnOtherThread = true;
        loop.async([&] { ranOn = std::this_thread::get_id(); });
    });
    EXPECT_TRUE(loop.runUntil([&] { return ranOn != std::thread::id(); }, 10));
    poster.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_DOUBLE_EQ(loop.now(), 0) << "runUntil does not move a manual clock";
}

TEST(MainLoopHandle, PostsWhileTheLoopLivesAndDropsWorkOnceItHasEnded) {
    // Declared outside the loop's block, so the thread and the variables it writes outlive the
    // loop. accepted starts as true, so the false checked at the end must come from the refused
    // post.
    std::thread worker;
    std::atomic<bool> posted = false;
    std::atomic<bool> accepted = true;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    bool ranWhileAlive = false;
    {
        MainLoop loop{MainLoop::ClockKind::manual};
        const auto handle = loop.handle();
        EXPECT_TRUE(handle.isAlive());
        EXPECT_TRUE(handle.async([&] { ranWhileAlive = true; }));
        loop.runPending();
        EXPECT_TRUE(ranWhileAlive);

        // Work still waiting in the loop when it ends is let go with it, not run later.
        handle.async([kept = captured] { FAIL() << "ran after the loop ended"; });
        // Moves the test's own reference into the worker, so the watch can expire only if both the
        // waiting work and the refused work are destroyed.
        worker = std::thread([handle, captured = std::move(captured), &posted, &accepted]() mutable {
            while (handle.isAlive()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            accepted = handle.async([kept = std::move(captured)] { FAIL() << "ran on an ended loop"; });
            posted = true;
        });
    }
    worker.join();
    EXPECT_TRUE(posted);
    EXPECT_FALSE(accepted);
    EXPECT_TRUE(watch.expired()) << "work dropped by an ended loop still holds what it captured";
    EXPECT_FALSE(MainLoopHandle().async([] {})) << "an empty handle posts nothing";
}

// Threads that are never joined (the GPU's completion thread, queues kept for the whole process)
// may post to the process's loop while the process exits and its static objects go: the exit
// still ends with its own status.
TEST(MainLoopShared, ThreadsMayPostToItWhileTheProcessExits) {
    // The block runs in a child process. posting can be captured by reference because std::exit
    // does not unwind the stack, so the variable is still there for the detached thread while
    // static objects are destroyed.
    EXPECT_EXIT(
        {
            MainLoop::shared();
            std::atomic<bool> posting = false;
            std::thread([&posting] {
                for (;;) {
                    MainLoop::shared().async([] {});
                    posting = true;
                }
            }).detach();
            while (!posting) std::this_thread::yield();
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(MainLoopRealClock, DelayedWorkAndTolerantTimersRunNoEarlierThanDue) {
    MainLoop loop;
    double ranAt = -1, timerAt = -1;
    // Read before the work is scheduled, so time lost between the two calls can only lengthen the
    // measured delay and cannot make a punctual loop look early.
    const double start = loop.now();
    loop.after(0.03, [&] { ranAt = loop.now(); });
    auto timer = loop.scheduleTimer(0.02, false, [&](Timer&) { timerAt = loop.now(); }, 0.05);
    const double timerDue = timer->fireDate();
    EXPECT_TRUE(loop.runUntil([&] { return ranAt >= 0 && timerAt >= 0; }));
    EXPECT_GE(ranAt - start, 0.03);
    EXPECT_GE(timerAt, timerDue);
}

TEST(MainLoopRealClock, LateRepeatingTimerFiresOnceAndStaysOnItsGrid) {
    MainLoop loop;
    int firings = 0;
    auto timer = loop.scheduleTimer(0.01, true, [&](Timer&) { ++firings; });
    // Works back from the first due time to the start of the grid. Several due times pass during
    // the sleep; the next one must lie a whole number of intervals from here, such as 6, within
    // rounding.
    const double origin = timer->fireDate() - 0.01;
    std::this_thread::sleep_for(std::chrono::milliseconds(55)); // the loop is busy elsewhere
    EXPECT_EQ(loop.runPending(), 1);
    EXPECT_EQ(firings, 1) << "missed firings are coalesced";
    EXPECT_GT(timer->fireDate(), loop.now() - 0.01);
    const double slots = (timer->fireDate() - origin) / 0.01;
    EXPECT_NEAR(slots, std::round(slots), 1e-6);
    timer->invalidate();
}

TEST(MainLoopRealClock, RunStopsWhenAskedAndRunForReturns) {
    MainLoop loop;
    int ticks = 0;
    auto timer = loop.scheduleTimer(0.005, true, [&](Timer&) {
        // Called from inside a callback, stop must make run return before another tick, so the
        // count is exactly 3. The timer stays scheduled and ticks on during runFor.
        if (++ticks == 3) loop.stop();
    });
    loop.run();
    EXPECT_EQ(ticks, 3);

    const auto before = std::chrono::steady_clock::now();
    loop.runFor(0.05);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
    EXPECT_GT(ticks, 3);
    timer->invalidate();
}

TEST(ManualMainLoopScope, MakesTheSharedLoopManualForItsLength) {
    MainLoop* outer = &MainLoop::shared();
    {
        // Scopes nest: each puts its own loop in place and on leaving gives back the one that was
        // shared before, down to the original loop with the real clock.
        ManualMainLoopScope scope;
        EXPECT_EQ(&MainLoop::shared(), &scope.loop());
        EXPECT_EQ(MainLoop::shared().clockKind(), MainLoop::ClockKind::manual);
        {
            ManualMainLoopScope inner;
            EXPECT_EQ(&MainLoop::shared(), &inner.loop());
        }
        EXPECT_EQ(&MainLoop::shared(), &scope.loop());
    }
    EXPECT_EQ(&MainLoop::shared(), outer);
    EXPECT_EQ(MainLoop::shared().clockKind(), MainLoop::ClockKind::real);
}

TEST(ConcurrentPerform, CoversEveryIndexOnceOnAtMostTheAllowedWorkers) {
    struct Case { int iterations, maximumWorkers; };
    // The cases cover no work, one index, an uneven split (37 over 3), a single worker, and a
    // maximum of 32, where the check still allows no more than 8 threads.
    for (auto [iterations, maximumWorkers] : {Case{0, 8}, Case{1, 8}, Case{1000, 8}, Case{37, 3},
                                              Case{64, 1}, Case{64, 32}}) {
        std::vector<std::atomic<int>> hits(static_cast<size_t>(iterations));
        std::mutex mutex;
        std::set<std::thread::id> workers;
        concurrentPerform(
            iterations,
            [&](int index) {
                hits[static_cast<size_t>(index)]++;
                std::lock_guard lock(mutex);
                workers.insert(std::this_thread::get_id());
            },
            maximumWorkers);
        for (int i = 0; i < iterations; ++i)
            EXPECT_EQ(hits[static_cast<size_t>(i)], 1) << "index " << i << " of " << iterations;
        EXPECT_LE(workers.size(), static_cast<size_t>(std::min(maximumWorkers, 8)))
            << iterations << " iterations";
    }
}

TEST(ConcurrentPerform, RethrowsAfterEveryIterationFinished) {
    std::atomic<int> finished = 0;
    EXPECT_THROW(concurrentPerform(50,
                                   [&](int index) {
                                       // Counted before the throw, so the throwing calls are
                                       // included. Indices 3, 13, 23, 33 and 43 throw, yet the
                                       // caller sees one exception and all 50 calls have been
                                       // made.
                                       ++finished;
                                       if (index % 10 == 3) throw std::runtime_error("band failed");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(finished, 50);
}
