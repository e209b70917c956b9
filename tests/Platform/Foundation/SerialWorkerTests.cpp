#include "Platform/Foundation/SerialWorker.hpp"

#include "Platform/Foundation/MainLoop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace tessaly::platform;

namespace {

// With either end, work runs in the order given, one item at a time, on the worker's thread, and
// nothing given before the worker is dropped is lost.
TEST(SerialWorker, RunsWorkInOrderOnItsOwnThread) {
    for (const auto end : {SerialWorkerEnd::waitForWork, SerialWorkerEnd::leaveWork}) {
        struct Seen {
            std::mutex mutex;
            std::condition_variable changed;
            std::vector<int> order;
            // The threads the work ran on, and whether the worker said its thread was its own.
            std::set<std::thread::id> threads;
            bool allOnWorker = true;
        };
        const auto seen = std::make_shared<Seen>();
        {
            // The work takes no reference to the worker: one taken there could be the last, and
            // the worker would then be destroyed by its own work.
            auto worker = std::make_shared<SerialWorker>("tessaly.test", end);
            EXPECT_EQ(worker->label(), "tessaly.test");
            EXPECT_FALSE(worker->isCurrent());
            worker->sync([&] {
                seen->allOnWorker = worker->isCurrent();
                seen->threads.insert(std::this_thread::get_id());
            });
            for (int i = 0; i < 100; ++i)
                worker->async([seen, i] {
                    std::lock_guard lock(seen->mutex);
                    seen->threads.insert(std::this_thread::get_id());
                    seen->order.push_back(i);
                    seen->changed.notify_all();
                });
        }
        std::unique_lock lock(seen->mutex);
        if (end == SerialWorkerEnd::waitForWork) {
            EXPECT_EQ(seen->order.size(), 100u) << "the destructor did not wait";
        }
        seen->changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen->order.size() == 100; });
        ASSERT_EQ(seen->order.size(), 100u);
        for (int i = 0; i < 100; ++i) EXPECT_EQ(seen->order[std::size_t(i)], i);
        EXPECT_TRUE(seen->allOnWorker);
        EXPECT_EQ(seen->threads.size(), 1u);
        EXPECT_FALSE(seen->threads.contains(std::this_thread::get_id()));
    }
}

// A worker that leaves its work returns from its destructor while the work under way still
// runs; the work then finishes, with what is queued behind it, and the thread ends by itself.
TEST(SerialWorker, ALeftWorkerDoesNotWaitForTheWorkUnderWay) {
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int finished = 0;
    };
    const auto gate = std::make_shared<Gate>();
    const auto step = [gate] {
        std::unique_lock lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->open; });
        ++gate->finished;
        gate->changed.notify_all();
    };
    const auto started = std::chrono::steady_clock::now();
    {
        SerialWorker worker("tessaly.test", SerialWorkerEnd::leaveWork);
        worker.async(step);
        worker.async(step);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    std::unique_lock lock(gate->mutex);
    EXPECT_EQ(gate->finished, 0);
    gate->open = true;
    gate->changed.notify_all();
    EXPECT_TRUE(gate->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->finished == 2; }));
}

TEST(SerialWorker, SyncWaitsForItsWorkAndRethrows) {
    SerialWorker queue("tessaly.test", SerialWorkerEnd::waitForWork);
    int value = 0;
    queue.async([&] { value = 1; });
    queue.sync([&] { value *= 10; });
    EXPECT_EQ(value, 10);
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("bad"); }), std::runtime_error);
    queue.sync([&] { value = 2; }); // the queue survives a failed item
    EXPECT_EQ(value, 2);
}

// An exception that leaves a piece of work is a fault: the program ends, naming the worker and
// the exception, with either end.
TEST(SerialWorkerDeathTest, AnExceptionLeavingWorkEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto end : {SerialWorkerEnd::waitForWork, SerialWorkerEnd::leaveWork})
        EXPECT_DEATH(
            {
                SerialWorker worker("tessaly.thrower", end);
                worker.async([] { throw std::runtime_error("the disk is on fire"); });
                std::this_thread::sleep_for(std::chrono::seconds(5));
            },
            "tessaly.thrower.*the disk is on fire");
}

TEST(SerialWorker, ResultsGoBackToTheMainLoop) {
    MainLoop loop{MainLoop::ClockKind::manual};
    SerialWorker queue("tessaly.test", SerialWorkerEnd::waitForWork);
    std::thread::id resultOn;
    queue.async([&] {
        const int result = 42;
        loop.async([&, result] {
            EXPECT_EQ(result, 42);
            resultOn = std::this_thread::get_id();
        });
    });
    EXPECT_TRUE(loop.runUntil([&] { return resultOn != std::thread::id(); }, 10));
    EXPECT_EQ(resultOn, std::this_thread::get_id());
}

} // namespace
