#pragma once

#include "Platform/Windowing/Wayland/CompositorWindowSource.hpp"
#include "Platform/Windowing/WindowInfo.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::platform {

// The windows of every application, as the compositor tells them through its IPC, kept fresh by
// a thread of its own: it reads the list when the compositor says something changed and, while
// someone asks for the list, a few times a second besides (a compositor does not announce every
// move and resize). Asking never waits for the compositor.
class CompositorWindowList {
public:
    // Window numbers start here, far above the numbers of this application's own windows.
    static constexpr std::int64_t kFirstNumber = std::int64_t(1) << 30;

    // The list of the compositor the environment names: sway (SWAYSOCK), else Hyprland
    // (HYPRLAND_INSTANCE_SIGNATURE); null when it names neither.
    static std::unique_ptr<CompositorWindowList> fromEnvironment();

    explicit CompositorWindowList(std::unique_ptr<CompositorWindowSource> source);
    ~CompositorWindowList();
    CompositorWindowList(const CompositorWindowList&) = delete;
    CompositorWindowList& operator=(const CompositorWindowList&) = delete;

    // The last list read, front to back, bounds in the compositor's layout (top-left logical
    // points), each window at its level under a number that stays its own while it lives. None before the first reading and while the compositor does not answer. Any thread.
    std::optional<std::vector<WindowInfo>> windows() const;

private:
    enum class Wake { timeout, changed, asked };
    void run();
    // Waits up to `seconds` (forever when negative) for a change on `descriptor` or a word from
    // another thread.
    Wake wait(double seconds, int descriptor);
    void publish(std::optional<std::vector<CompositorWindow>> read);
    bool recentlyAsked() const;

    std::unique_ptr<CompositorWindowSource> mSource;
    // Written by the thread only.
    std::map<std::string, std::int64_t> mNumbers;
    std::int64_t mNextNumber = kFirstNumber;

    mutable std::mutex mMutex;
    std::optional<std::vector<WindowInfo>> mWindows;

    // Seconds on the steady clock when the list was last asked for.
    mutable std::atomic<double> mLastAsked{-1e9};
    // The thread waits only for changes: a question should wake it to look again.
    mutable std::atomic<bool> mIdle{false};
    std::atomic<bool> mStopping{false};
    int mWake[2] = {-1, -1};
    std::thread mThread;
};

} // namespace tessaly::platform
