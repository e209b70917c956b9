#pragma once

// A folder on a network share that stops answering, for a test: the tests' FUSE file system (tools/tessaly-hanging-share) shows the files put in `source()` at `mount()` and never
// answers the look-up, opening or reading of the ones named, until the caller is interrupted.
// It is unmounted when the share is dropped, whatever happened, and ends with the test process.
// Header-only.

#include "Platform/Foundation/Process.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tessaly::testing {

// How many shares that hang are mounted in this process: the desktop tests' stall watchdog fails
// a main loop held in a file-system call meanwhile (SanitizedChild.hpp).
inline std::atomic<int>& hangingSharesMounted() {
    static std::atomic<int> count = 0;
    return count;
}

// The program's path found on PATH; empty when it is not there.
inline std::filesystem::path programOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0)
            return std::filesystem::path(folder) / program;
    return {};
}

class HangingShare {
public:
    struct Options {
        std::vector<std::string> hangGetattr, hangOpen, hangRead;
        // Where to mount it; a folder of its own when empty.
        std::filesystem::path at;
    };

    explicit HangingShare(Options options) : mMount(options.at.empty() ? mFolder / "mount" : options.at) {
        std::filesystem::create_directories(source());
        std::filesystem::create_directories(mMount);
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            mFailure = "/dev/fuse cannot be opened";
            return;
        }
        if (programOnPath("fusermount3").empty()) {
            mFailure = "fusermount3 is not installed (scripts/setup installs fuse3)";
            return;
        }
        std::vector<std::string> arguments{"--source", source().string(), "--mount", mMount.string()};
        for (const auto& [option, names] : {std::pair{"--hang-getattr", &options.hangGetattr},
                                            std::pair{"--hang-open", &options.hangOpen},
                                            std::pair{"--hang-read", &options.hangRead}})
            for (const auto& name : *names) arguments.insert(arguments.end(), {option, name});
        try {
            mProcess = platform::Process::launch({
                .executable = std::string(TESSALY_TOOLS_DIR) + "/tessaly-hanging-share",
                .arguments = arguments,
                .standardOutput = platform::ProcessStream::pipe,
                .standardError = platform::ProcessStream::pipe,
                .onOutputLine = [this](std::string line) { note(line == "ready" ? "" : line, line == "ready"); },
                .onErrorLine = [this](std::string line) { note(line, false); },
            });
        } catch (const platform::ProcessError& error) {
            mFailure = error.what();
            return;
        }
        std::unique_lock lock(mMutex);
        mChanged.wait_for(lock, std::chrono::seconds(10), [&] { return mReady || mProcess->termination(); });
        if (!mReady) {
            mFailure = "the FUSE file system could not be mounted: " + mSaid;
            return;
        }
        ++hangingSharesMounted();
    }

    ~HangingShare() {
        if (mProcess && !mProcess->termination()) {
            mProcess->sendSignal(SIGTERM);
            if (!mProcess->waitFor(3)) mProcess->kill();
        }
        // Whatever the file system did, nothing stays mounted (a lazy unmount also detaches a
        // mount that a process still uses).
        if (mProcess) {
            (void)platform::Process::run({.executable = programOnPath("fusermount3"),
                                    .arguments = {"-u", "-z", "-q", mMount.string()},
                                    .standardError = platform::ProcessStream::null});
        }
        if (mReady) --hangingSharesMounted();
    }

    bool isMounted() const { return mReady; }
    const std::string& failure() const { return mFailure; }
    std::filesystem::path source() const { return mFolder / "source"; }
    const std::filesystem::path& mount() const { return mMount; }

    // Whether the thread `tid` has made a call the share holds (a process's main thread has its
    // process's id).
    bool held(int tid) {
        std::lock_guard lock(mMutex);
        return mHolders.contains(tid);
    }
    // How many calls it has held.
    int holds() {
        std::lock_guard lock(mMutex);
        return mHolds;
    }
    // Whether any call is held, within `seconds`.
    bool holdsWithin(double seconds) {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !mHolders.empty(); });
    }
    // What it said.
    std::string said() {
        std::lock_guard lock(mMutex);
        return mSaid;
    }

private:
    void note(const std::string& line, bool ready) {
        std::lock_guard lock(mMutex);
        if (ready) mReady = true;
        if (!line.empty()) mSaid += line + "\n";
        // "holding getattr NAME for TID"
        if (line.rfind("holding ", 0) == 0) {
            const auto tid = line.rfind(" for ");
            if (tid != std::string::npos) mHolders.insert(std::atoi(line.c_str() + tid + 5));
            ++mHolds;
        }
        mChanged.notify_all();
    }

    TemporaryDirectory mFolder;
    std::filesystem::path mMount;
    std::string mFailure;
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mReady = false;
    std::string mSaid;
    std::set<int> mHolders;
    int mHolds = 0;
    std::shared_ptr<platform::Process> mProcess;
};

} // namespace tessaly::testing
