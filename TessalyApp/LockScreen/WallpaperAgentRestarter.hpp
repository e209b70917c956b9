#pragma once

#include "Platform/Foundation/MainLoop.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessaly {

// Ends the system's wallpaper agent so that a fresh one reads the store, without hammering it:
// a restart runs at once only when the last one is at least the current back-off old; otherwise
// one restart is scheduled for the end of the back-off, and further requests until then join it.
// The back-off doubles (5 s up to 2 min) with every restart that comes inside it, and falls back
// to 5 s after 2 min without a restart. Main thread only.
class WallpaperAgentRestarter final : public std::enable_shared_from_this<WallpaperAgentRestarter> {
public:
    using Launch = std::function<void()>;

    static constexpr double kShortestBackOff = 5;
    static constexpr double kLongestBackOff = 120;

    // `launch` ends the agent; it is not waited for and its failure is ignored. The back-off runs
    // on `loop`'s clock.
    static std::shared_ptr<WallpaperAgentRestarter> make(Launch launch, platform::MainLoop& loop);
    // A launch of `program` with `arguments`, output to the null device.
    static Launch program(std::filesystem::path program, std::vector<std::string> arguments);

    void restart();
    // How many times the agent was ended.
    int restarts() const { return mRestarts; }
    bool isScheduled() const { return mScheduled && !mScheduled.isFinished(); }

    WallpaperAgentRestarter(Launch launch, platform::MainLoop& loop)
        : mLoop(&loop), mLaunch(std::move(launch)) {}

private:
    void run();

    platform::MainLoop* mLoop;
    Launch mLaunch;
    double mLastRun = -1e300;
    double mBackOff = kShortestBackOff;
    int mRestarts = 0;
    platform::ScheduledWork mScheduled;
};

} // namespace tessaly
