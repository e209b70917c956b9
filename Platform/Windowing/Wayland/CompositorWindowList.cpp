/*
 * Keeps a copy of the compositor's window list fresh on a background thread, so that callers get
 * an answer at once. The thread loops in run(): connect the source, read it, publish() the result
 * under mMutex, then wait for a change, a question or the next look. windows() copies the last
 * published list and notes the time of asking, which decides how long the thread may sleep. A pipe
 * carries wake-ups to the thread, from windows() and from the destructor.
 */
#include "Platform/Windowing/Wayland/CompositorWindowList.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Windowing/Wayland/HyprlandWindowList.hpp"
#include "Platform/Windowing/Wayland/SwayWindowList.hpp"
#include "Platform/Windowing/WindowLevel.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace tessaly::platform {

namespace {

// While the list is asked for, it is read this often even without a change announced; asked for
// last longer ago than kAskedLately, it waits for announced changes only.
constexpr double kLookInterval = 0.25;
constexpr double kAskedLately = 2.0;
// Changes come in bursts (a window opens: new, focus, layout): they are read together.
constexpr double kSettle = 0.02;
// A compositor that does not answer is asked again this much later.
constexpr double kRetry = 2.0;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const Log& log() {
    static const Log instance("quaystone.tessaly", "wayland");
    return instance;
}

} // namespace

std::unique_ptr<CompositorWindowList> CompositorWindowList::fromEnvironment() {
    if (const char* sway = std::getenv("SWAYSOCK"); sway && *sway)
        return std::make_unique<CompositorWindowList>(std::make_unique<SwayWindowList>(sway));
    if (const char* signature = std::getenv("HYPRLAND_INSTANCE_SIGNATURE"); signature && *signature)
        if (auto folder = HyprlandWindowList::socketFolder(signature); !folder.empty())
            return std::make_unique<CompositorWindowList>(
                std::make_unique<HyprlandWindowList>(std::move(folder)));
    return nullptr;
}

CompositorWindowList::CompositorWindowList(std::unique_ptr<CompositorWindowSource> source)
    : mSource(std::move(source)) {
    // Non-blocking at both ends: wait() can read until the pipe is empty, and a full pipe cannot
    // hold up a caller of windows().
    if (pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0) mWake[0] = mWake[1] = -1;
    mThread = std::thread([this] { run(); });
}

CompositorWindowList::~CompositorWindowList() {
    // Set before the byte is written, so the woken thread finds it in its loop condition. The pipe
    // is closed only after the join, because the thread polls it until then.
    mStopping = true;
    const char byte = 1;
    if (mWake[1] >= 0) [[maybe_unused]] auto written = ::write(mWake[1], &byte, 1);
    if (mThread.joinable()) mThread.join();
    for (int descriptor : mWake)
        if (descriptor >= 0) ::close(descriptor);
}

std::optional<std::vector<WindowInfo>> CompositorWindowList::windows() const {
    // Stored before the wake-up, so that the woken thread's recentlyAsked() sees this question.
    // The exchange lets one caller per idle wait write the byte.
    mLastAsked = steadySeconds();
    if (mIdle.exchange(false) && mWake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(mWake[1], &byte, 1);
    }
    std::lock_guard lock(mMutex);
    return mWindows;
}

bool CompositorWindowList::recentlyAsked() const {
    return steadySeconds() - mLastAsked < kAskedLately;
}

CompositorWindowList::Wake CompositorWindowList::wait(double seconds, int descriptor) {
    pollfd watched[2] = {{mWake[0], POLLIN, 0}, {descriptor, POLLIN, 0}};
    const int count = descriptor >= 0 ? 2 : 1;
    const int timeout = seconds < 0 ? -1 : int(std::lround(seconds * 1000));
    // A failed poll, such as one a signal interrupts, counts as a timeout: the thread merely goes
    // on early.
    if (::poll(watched, nfds_t(count), timeout) <= 0) return Wake::timeout;
    // The pipe goes first. If both are readable, the change stays unread on its descriptor and
    // ends the next wait that watches it.
    if (watched[0].revents) {
        char bytes[64];
        while (::read(mWake[0], bytes, sizeof bytes) > 0) {
        }
        return Wake::asked;
    }
    return Wake::changed;
}

void CompositorWindowList::run() {
    bool connected = false;
    bool said = false; // whether the log has heard that the compositor does not answer
    while (!mStopping) {
        if (!connected) connected = mSource->connect();
        auto read = connected ? mSource->read() : std::nullopt;
        if (!read) {
            if (!said) log().notice(mSource->name() + " does not tell its windows");
            said = true;
            connected = false;
            // Clears the old list, so callers get none instead of stale windows during an outage.
            publish(std::nullopt);
            wait(kRetry, -1);
            continue;
        }
        said = false;
        publish(std::move(read));
        // Until something changes, or it is time to look again.
        const bool looking = recentlyAsked();
        mIdle = !looking;
        const auto woke = wait(looking ? kLookInterval : -1, mSource->changeDescriptor());
        mIdle = false;
        if (woke != Wake::changed) continue;
        // Draining after the pause discards the whole burst at once, so it costs one reading. A
        // lost connection is opened again at the top of the loop.
        wait(kSettle, -1);
        if (!mSource->drainChanges()) connected = false;
    }
}

void CompositorWindowList::publish(std::optional<std::vector<CompositorWindow>> read) {
    if (!read) {
        std::lock_guard lock(mMutex);
        mWindows.reset();
        return;
    }
    std::vector<WindowInfo> windows;
    std::map<std::string, std::int64_t> numbers;
    for (auto& window : *read) {
        auto number = mNumbers.find(window.key);
        // With keys a and b numbered 2^30 and 2^30+1, if a closes and c opens, b keeps its number
        // and c gets 2^30+2. A failed reading returns earlier and leaves mNumbers alone, so
        // numbers survive an outage.
        const std::int64_t assigned = number != mNumbers.end() ? number->second : mNextNumber++;
        numbers[window.key] = assigned;
        windows.push_back({.number = assigned,
                           .ownerPID = window.pid,
                           .ownerName = std::move(window.application),
                           .name = std::move(window.title),
                           .layer = window.level,
                           .bounds = window.frame,
                           .isOnScreen = window.isOnScreen});
    }
    // Windows gone keep their numbers no longer; new windows never take an old one.
    mNumbers = std::move(numbers);
    std::lock_guard lock(mMutex);
    mWindows = std::move(windows);
}

} // namespace tessaly::platform
