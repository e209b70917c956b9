#include "TessalyApp/Wallpaper/FilePresence.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <vector>

namespace tessaly {

namespace fs = std::filesystem;

namespace {
const platform::Log& filesLog() {
    static const platform::Log log("quaystone.tessaly", "files");
    return log;
}
} // namespace

// One look-up: the worker fills `answer` (under the mutex); the rest is the main thread's.
struct FilePresence::Question {
    std::mutex mutex;
    std::condition_variable answeredCondition;
    std::optional<Status> answer;
    fs::path folder; // its worker's
    bool recorded = false;
    bool timedOut = false;
};

struct FilePresence::Worker {
    explicit Worker(std::string label) : thread(std::move(label), platform::SerialWorkerEnd::leaveWork) {}
    platform::SerialWorker thread;
    int outstanding = 0;
};

FilePresence::FilePresence(platform::MainLoop& loop) : mLoop(loop), mLoopHandle(loop.handle()) {}

std::shared_ptr<FilePresence> FilePresence::make(platform::MainLoop& loop) {
    return std::shared_ptr<FilePresence>(new FilePresence(loop));
}

FilePresence::Status FilePresence::lookUp(const fs::path& path) {
    std::error_code error;
    const auto found = fs::status(path, error);
    if (error || !fs::exists(found)) return {};
    Status status{.exists = true};
    if (!fs::is_regular_file(found)) return status;
    const auto size = fs::file_size(path, error);
    if (!error) status.size = static_cast<std::int64_t>(size);
    const auto modified = fs::last_write_time(path, error);
    if (!error) status.modified = static_cast<std::int64_t>(modified.time_since_epoch().count());
    return status;
}

std::optional<FilePresence::Status> FilePresence::knownStatus(const fs::path& path) const {
    if (path.empty()) return Status{};
    const auto found = mKnown.find(path);
    return found == mKnown.end() ? std::nullopt : std::optional<Status>(found->second);
}

std::optional<bool> FilePresence::known(const fs::path& path) const {
    const auto status = knownStatus(path);
    return status ? std::optional<bool>(status->exists) : std::nullopt;
}

std::optional<FilePresence::Status> FilePresence::status(const fs::path& path) {
    if (path.empty()) return Status{};
    if (!platform::MainLoop::isMainThread()) return lookUp(path);
    harvest();
    if (!mAsked.contains(path) && !mWaiting.contains(path)) ask(path);
    return knownStatus(path);
}

std::optional<bool> FilePresence::exists(const fs::path& path) {
    const auto found = status(path);
    return found ? std::optional<bool>(found->exists) : std::nullopt;
}

void FilePresence::changed(const fs::path& path, bool present) {
    // Its size and time are asked again with the next question.
    if (path.empty()) return;
    mKnown[path] = Status{.exists = present};
    mTold.insert(path);
}

FilePresence::Worker* FilePresence::workerFor(const fs::path& folder) {
    if (const auto found = mWorkers.find(folder); found != mWorkers.end()) return found->second.get();
    if (static_cast<int>(mWorkers.size()) >= kWorkers) {
        // A worker with nothing asked of it goes to the new folder; the others may be held.
        const auto idle = std::ranges::find_if(mWorkers, [](const auto& entry) { return entry.second->outstanding == 0; });
        if (idle == mWorkers.end()) return nullptr;
        mWorkers.erase(idle);
    }
    return mWorkers.emplace(folder, std::make_unique<Worker>("tessaly.files")).first->second.get();
}

void FilePresence::ask(const fs::path& path, bool waiting) {
    // Only a worker with nothing before this question can answer within the wait.
    const auto folder = path.parent_path();
    auto* worker = workerFor(folder);
    if (!worker) {
        mWaiting.insert(path);
        return;
    }
    mWaiting.erase(path);
    auto question = std::make_shared<Question>();
    question->folder = folder;
    mAsked[path] = question;
    const bool idle = worker->outstanding == 0;
    ++worker->outstanding;
    // The worker holds only the question, the count and handles: this object may be gone (and its
    // loop ended) by the time a share that hangs answers.
    worker->thread.async([question, path, unrecorded = mUnrecorded, loop = mLoopHandle, weak = weak_from_this()] {
        const auto answer = lookUp(path);
        {
            std::lock_guard lock(question->mutex);
            question->answer = answer;
            unrecorded->fetch_add(1);
        }
        question->answeredCondition.notify_all();
        loop.async([weak, question, path, answer] {
            if (const auto self = weak.lock()) self->answered(path, question, answer, false);
        });
    });
    if (waiting && idle) {
        std::unique_lock lock(question->mutex);
        if (question->answeredCondition.wait_for(lock, std::chrono::duration<double>(kWait),
                                                 [&] { return question->answer.has_value(); })) {
            const auto answer = *question->answer;
            lock.unlock();
            answered(path, question, answer, true);
            return;
        }
    }
    if (!mLoopHandle.isAlive()) return;
    mLoop.after(kLimit, [weak = weak_from_this(), path, question] {
        const auto self = weak.lock();
        if (!self || question->recorded) return;
        question->timedOut = true;
        filesLog().error(path.string() + " did not answer within " + std::to_string(int(kLimit)) +
                         " s: taken as unavailable until it does");
        self->mTold.erase(path);
        if (self->known(path) != false) {
            self->mKnown[path] = Status{};
            self->announce();
        }
    });
}

void FilePresence::answered(const fs::path& path, const std::shared_ptr<Question>& question, Status answer,
                            bool waitedFor) {
    if (question->recorded) return;
    question->recorded = true;
    mUnrecorded->fetch_sub(1);
    if (const auto found = mWorkers.find(question->folder); found != mWorkers.end()) --found->second->outstanding;
    if (const auto found = mAsked.find(path); found != mAsked.end() && found->second == question) mAsked.erase(found);
    if (question->timedOut) filesLog().notice(path.string() + " answered at last");
    // The asker of an answer waited for takes it as it is; others showed a stand-in. What the
    // caller told (changed()) was its own news: an answer that agrees only adds the size and time.
    const auto before = knownStatus(path);
    const bool agreesWithTold = mTold.erase(path) > 0 && before && before->exists == answer.exists;
    const bool news = before != answer && (!waitedFor || before.has_value()) && !agreesWithTold;
    mKnown[path] = answer;
    dispatchWaiting();
    if (news) announce();
}

void FilePresence::announce() {
    // Once for all the answers of a turn, on the loop's next turn: an answer may have come inside
    // a view's build.
    if (mAnnouncing) return;
    // Not posted once its loop has ended: nothing would turn it.
    mAnnouncing = mLoopHandle.async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        self->mAnnouncing = false;
        self->changes.send();
    });
}

void FilePresence::harvest() {
    // Answers whose posting found no loop (one that ended: a test's) are taken here instead.
    if (mUnrecorded->load() == 0) return;
    std::vector<std::pair<fs::path, std::shared_ptr<Question>>> answered;
    for (const auto& [path, question] : mAsked) {
        std::lock_guard lock(question->mutex);
        if (question->answer) answered.emplace_back(path, question);
    }
    for (const auto& [path, question] : answered) this->answered(path, question, *question->answer, false);
}

void FilePresence::dispatchWaiting() {
    const std::vector<fs::path> waiting(mWaiting.begin(), mWaiting.end());
    for (const auto& path : waiting)
        if (!mAsked.contains(path)) ask(path, false);
}

} // namespace tessaly
