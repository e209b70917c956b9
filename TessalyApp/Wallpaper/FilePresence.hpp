#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Observation/Signal.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tessaly {

// Whether a file or folder exists at a path (and a file's size and time of change), asked of the
// file system on worker threads: a file on a network share or a disk that stops answering holds a
// worker, never the main thread.
//
// On the main thread the question goes to a worker, and when that worker has nothing else to do
// the answer is waited for a moment (`kWait`): a disk that answers gives it then, as a plain
// look-up would. A question not answered in that moment, or behind another, is answered later;
// meanwhile the last answer known for the path (none at first) stands in. A folder that stops
// answering so costs the main thread one wait of `kWait` (its worker stays busy), at most
// `kWorkers` of them while that many folders hang, and the main thread never waits on the file
// system itself. A question unanswered
// after `kLimit` seconds counts as "absent", said once in the log. Every answer that changes what
// was known is announced on `changes`, on the main loop, for whoever showed the stand-in.
//
// The workers are bounded: one per folder (files in one folder share a disk's or a share's fate),
// at most `kWorkers`; a path is asked again only once its earlier question is answered, so a file
// that hangs holds one worker and one question, however often it is asked about.
//
// Off the main thread, exists() looks the path up itself.
//
// The application makes one and hands it to every model and view that asks; a test makes its
// own, and two know nothing of each other. Its workers hold only what they share with it and a
// weak reference to it: dropping it waits for no worker, even one that a share that hangs holds,
// and an answer that comes after it has gone is dropped. Main thread only, but for the look-ups
// off it above.
class FilePresence : public std::enable_shared_from_this<FilePresence> {
public:
    static constexpr double kWait = 0.2;
    static constexpr double kLimit = 3;
    static constexpr int kWorkers = 6;

    struct Status {
        bool exists = false;
        // A regular file's; 0 for anything else.
        std::int64_t size = 0;
        std::int64_t modified = 0; // the file clock's ticks
        bool operator==(const Status&) const = default;
    };

    // Announces `changes` on `loop`, and counts the limit on its clock.
    [[nodiscard]] static std::shared_ptr<FilePresence> make(platform::MainLoop& loop);
    FilePresence(const FilePresence&) = delete;
    FilePresence& operator=(const FilePresence&) = delete;

    // True, false, or (on the main thread) none while the answer has not come.
    std::optional<bool> exists(const std::filesystem::path& path);
    // The same with the size and time of change.
    std::optional<Status> status(const std::filesystem::path& path);
    // What is known of the path from earlier answers, without asking.
    std::optional<bool> known(const std::filesystem::path& path) const;
    // The file system's answer, looked up on the calling thread.
    static Status lookUp(const std::filesystem::path& path);
    // The caller changed the file (wrote, moved or removed it): the next question asks again, and
    // until it is answered `present` stands in. An answer that agrees with `present` is not
    // announced: the caller tells its own followers of its change.
    void changed(const std::filesystem::path& path, bool present);

    platform::Signal changes;

private:
    explicit FilePresence(platform::MainLoop& loop);
    struct Question;
    struct Worker;
    void ask(const std::filesystem::path& path, bool waiting = true);
    void dispatchWaiting();
    void harvest();
    void answered(const std::filesystem::path& path, const std::shared_ptr<Question>& question, Status answer,
                  bool waitedFor);
    std::optional<Status> knownStatus(const std::filesystem::path& path) const;
    void announce();
    Worker* workerFor(const std::filesystem::path& folder);

    std::map<std::filesystem::path, Status> mKnown;
    // Paths whose known state changed() set and no answer has replaced yet.
    std::set<std::filesystem::path> mTold;
    // Questions asked and not answered yet, by path.
    std::map<std::filesystem::path, std::shared_ptr<Question>> mAsked;
    // Paths whose folder found no worker free: asked once one is.
    std::set<std::filesystem::path> mWaiting;
    std::map<std::filesystem::path, std::unique_ptr<Worker>> mWorkers;
    // Answers the workers gave that the main thread has not taken yet; shared with the workers,
    // which may outlive this object.
    std::shared_ptr<std::atomic<int>> mUnrecorded = std::make_shared<std::atomic<int>>(0);
    bool mAnnouncing = false;
    // The loop it was made with: its timers are set there while it runs (the handle tells), and
    // the workers post their answers through the handle.
    platform::MainLoop& mLoop;
    platform::MainLoopHandle mLoopHandle;
};

} // namespace tessaly
