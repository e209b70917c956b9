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
// Answers given by workers and not taken on the main thread yet.
std::atomic<int>& unrecordedAnswers() {
    static std::atomic<int> count = 0;
    return count;
}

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

FilePresence::FilePresence() = default;

FilePresence& FilePresence::shared() {
    // Never destroyed: its workers may hold a file that hangs when the process ends.
    static auto* presence = new FilePresence();
    return *presence;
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
    if (!path.empty()) mKnown[path] = Status{.exists = present};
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
    worker->thread.async([question, path, loop = platform::MainLoop::shared().handle()] {
        const auto answer = lookUp(path);
        {
            std::lock_guard lock(question->mutex);
            question->answer = answer;
            unrecordedAnswers().fetch_add(1);
        }
        question->answeredCondition.notify_all();
        loop.async([question, path, answer] { FilePresence::shared().answered(path, question, answer, false); });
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
    platform::MainLoop::shared().after(kLimit, [path, question] {
        auto& self = FilePresence::shared();
        if (question->recorded) return;
        question->timedOut = true;
        filesLog().error(path.string() + " did not answer within " + std::to_string(int(kLimit)) +
                         " s: taken as unavailable until it does");
        if (self.known(path) != false) {
            self.mKnown[path] = Status{};
            self.announce();
        }
    });
}

void FilePresence::answered(const fs::path& path, const std::shared_ptr<Question>& question, Status answer,
                            bool waitedFor) {
    if (question->recorded) return;
    question->recorded = true;
    unrecordedAnswers().fetch_sub(1);
    if (const auto found = mWorkers.find(question->folder); found != mWorkers.end()) --found->second->outstanding;
    if (const auto found = mAsked.find(path); found != mAsked.end() && found->second == question) mAsked.erase(found);
    if (question->timedOut) filesLog().notice(path.string() + " answered at last");
    // The asker of an answer waited for takes it as it is; others showed a stand-in.
    const auto before = knownStatus(path);
    const bool news = before != answer && (!waitedFor || before.has_value());
    mKnown[path] = answer;
    dispatchWaiting();
    if (news) announce();
}

void FilePresence::announce() {
    // Once for all the answers of a turn, on the loop's next turn: an answer may have come inside
    // a view's build.
    auto& loop = platform::MainLoop::shared();
    if (mAnnouncing && mAnnouncingOn == &loop && mAnnouncingLoop.isAlive()) return;
    mAnnouncing = true;
    mAnnouncingOn = &loop;
    mAnnouncingLoop = loop.handle();
    mAnnouncingLoop.async([] {
        auto& self = FilePresence::shared();
        self.mAnnouncing = false;
        self.changes.send();
    });
}

void FilePresence::harvest() {
    // Answers whose posting found no loop (one that ended: a test's) are taken here instead.
    if (unrecordedAnswers().load() == 0) return;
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
