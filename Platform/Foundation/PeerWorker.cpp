#include "Platform/Foundation/PeerWorker.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace tessaly::platform {

struct DetachedSerialThread::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    bool ownerGone = false;
    bool started = false;
    std::string label;

    // The thread's life: the queue in order, until it is empty and no one can add to it.
    static void run(const std::shared_ptr<State>& state) {
        while (true) {
            std::function<void()> next;
            {
                std::unique_lock lock(state->mutex);
                state->wake.wait(lock, [&] { return state->ownerGone || !state->work.empty(); });
                if (state->work.empty()) return;
                next = std::move(state->work.front());
                state->work.pop_front();
            }
            next();
        }
    }
};

DetachedSerialThread::DetachedSerialThread(std::string label) : mState(std::make_shared<State>()) {
    mState->label = std::move(label);
}

DetachedSerialThread::~DetachedSerialThread() {
    {
        std::lock_guard lock(mState->mutex);
        mState->ownerGone = true;
    }
    mState->wake.notify_all();
}

void DetachedSerialThread::async(std::function<void()> work) {
    bool start = false;
    {
        std::lock_guard lock(mState->mutex);
        mState->work.push_back(std::move(work));
        start = !std::exchange(mState->started, true);
    }
    if (!start) {
        mState->wake.notify_one();
        return;
    }
    // Started with the first work, so an object that never calls its peer costs no thread.
    std::thread thread([state = mState] { State::run(state); });
    pthread_setname_np(thread.native_handle(), mState->label.substr(0, 15).c_str());
    thread.detach();
}

} // namespace tessaly::platform
