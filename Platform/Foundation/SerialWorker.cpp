/*
 * Runs queued work in order on one thread, which the first async() starts. The object and the
 * thread share a State, whose mutex guards the queue and the flags; label and end are set before
 * any thread exists and do not change. The destructor sets ownerGone, after which the thread
 * empties the queue and ends. sync() is an async() whose caller waits for a signal.
 */
#include "Platform/Foundation/SerialWorker.hpp"

#include "Platform/Foundation/Verify.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

namespace tessaly::platform {

struct SerialWorker::State {
    std::string label;
    SerialWorkerEnd end = SerialWorkerEnd::waitForWork;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    bool ownerGone = false;
    bool started = false;
    std::thread::id threadId;
    std::thread thread; // joinable only for waitForWork

    // The thread's life: the queue in order, until it is empty and no one can add to it. The
    // thread holds the state, so a left worker's thread outlives the object.
    static void run(const std::shared_ptr<State>& state) {
        while (true) {
            std::function<void()> next;
            {
                std::unique_lock lock(state->mutex);
                state->wake.wait(lock, [&] { return state->ownerGone || !state->work.empty(); });
                // Reached with an empty queue only once the owner is gone, so work already queued
                // still runs.
                if (state->work.empty()) return;
                next = std::move(state->work.front());
                state->work.pop_front();
            }
            try {
                // Runs without the lock, so the work may itself call async() or isCurrent() on
                // this worker.
                next();
            } catch (const std::exception& error) {
                failed(*state, error.what());
            } catch (...) {
                failed(*state, "an exception of an unknown type");
            }
        }
    }

    [[noreturn]] static void failed(const State& state, std::string_view what) {
        const std::string message = "work on the worker \"" + state.label + "\" threw: " + std::string(what);
        verifyFailed(message, std::source_location::current());
    }
};

SerialWorker::SerialWorker(std::string label, SerialWorkerEnd end) : mState(std::make_shared<State>()) {
    mState->label = std::move(label);
    mState->end = end;
}

SerialWorker::~SerialWorker() {
    // The thread would otherwise be joining itself.
    verify(mState->end == SerialWorkerEnd::leaveWork || !isCurrent(),
           "a serial worker that waits for its work cannot be destroyed by that work");
    std::thread thread;
    {
        std::lock_guard lock(mState->mutex);
        mState->ownerGone = true;
        thread = std::move(mState->thread);
    }
    mState->wake.notify_all();
    // Joined outside the lock, because the thread needs the mutex to take its remaining work. A
    // detached or never started thread is not joinable.
    if (thread.joinable()) thread.join();
}

const std::string& SerialWorker::label() const { return mState->label; }

void SerialWorker::async(std::function<void()> work) {
    std::lock_guard lock(mState->mutex);
    mState->work.push_back(std::move(work));
    if (std::exchange(mState->started, true)) {
        mState->wake.notify_one();
        return;
    }
    // The lock is still held, so the new thread cannot take its first work until threadId is set,
    // and isCurrent() is right from the start.
    std::thread thread([state = mState] { State::run(state); });
    // Linux allows thread names of 15 bytes plus the NUL and rejects longer ones.
    pthread_setname_np(thread.native_handle(), mState->label.substr(0, 15).c_str());
    mState->threadId = thread.get_id();
    if (mState->end == SerialWorkerEnd::waitForWork)
        mState->thread = std::move(thread);
    else
        thread.detach();
}

void SerialWorker::sync(const std::function<void()>& work) {
    verify(!isCurrent(), "sync() on a serial worker from its own work would wait forever");
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr failure;
    // The captured locals live on the caller's stack, which is sound because sync() does not
    // return before done is set. Catching here keeps the exception from reaching run(), which
    // would end the program.
    async([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(doneMutex);
        done = true;
        // Signalled under the lock, so the waiter cannot return and destroy doneSignal while it is
        // still in use.
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
    if (failure) std::rethrow_exception(failure);
}

bool SerialWorker::isCurrent() const {
    std::lock_guard lock(mState->mutex);
    return mState->started && mState->threadId == std::this_thread::get_id();
}

} // namespace tessaly::platform
