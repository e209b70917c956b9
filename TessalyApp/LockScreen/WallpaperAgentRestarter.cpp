/*
 * Runs the launch callback at once or through one delayed call on the main loop, with run()
 * stamping the time that the next restart() measures from.
 */
#include "TessalyApp/LockScreen/WallpaperAgentRestarter.hpp"

#include "Platform/Foundation/Process.hpp"

#include <algorithm>

namespace tessaly {

std::shared_ptr<WallpaperAgentRestarter> WallpaperAgentRestarter::make(Launch launch,
                                                                       platform::MainLoop& loop) {
    return std::make_shared<WallpaperAgentRestarter>(std::move(launch), loop);
}

WallpaperAgentRestarter::Launch
WallpaperAgentRestarter::program(std::filesystem::path program,
                                 std::vector<std::string> arguments) {
    return [program = std::move(program), arguments = std::move(arguments)] {
        try {
            (void)platform::Process::launch({.executable = program,
                                             .arguments = arguments,
                                             .standardOutput = platform::ProcessStream::null,
                                             .standardError = platform::ProcessStream::null});
        } catch (const platform::ProcessError&) {
            // No agent to end: the store change takes effect whenever one next reads it.
        }
    };
}

void WallpaperAgentRestarter::restart() {
    if (isScheduled()) return;
    const double now = mLoop->now();
    const double since = now - mLastRun;
    // mLastRun starts at -1e300, so the first request runs at once.
    if (since >= mBackOff) {
        if (since > kLongestBackOff) mBackOff = kShortestBackOff;
        run();
        return;
    }
    // After a run at 0 s, a request at 1 s waits 4 s here, and the back-off becomes 10 s for
    // requests after that second run. The weak pointer keeps a pending call from holding the
    // object alive.
    mScheduled = mLoop->after(mBackOff - since, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->run();
    });
    // Doubled only after the delay above was worked out from the old value.
    mBackOff = std::min(mBackOff * 2, kLongestBackOff);
}

void WallpaperAgentRestarter::run() {
    mLastRun = mLoop->now();
    ++mRestarts;
    if (mLaunch) mLaunch();
}

} // namespace tessaly
