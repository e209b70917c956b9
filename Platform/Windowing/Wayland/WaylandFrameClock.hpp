#pragma once

#include "Platform/Foundation/MainLoop.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace tessaly::platform::wayland {

// The display links of one output, ticked by the compositor: each time it shows a frame of a
// surface of ours on the output (a wl_surface.frame callback), the links whose next frame is due
// tick. The server keeps a frame callback asked of one of the output's surfaces while a link runs
// (committing nothing new when nothing was drawn); where the output has no surface of ours that
// the compositor shows, a timer at the output's rate stands in. While every link is paused
// nothing runs at all. Main thread only.
class FrameClock : public std::enable_shared_from_this<FrameClock> {
public:
    // `wake` is called (on the main loop) whenever a link runs and wants its next frame asked
    // for: when it starts, and after every tick that leaves a link running.
    FrameClock(MainLoop& loop, double framesPerSecond, std::function<void()> wake);
    ~FrameClock();
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    std::shared_ptr<DisplayLink> makeLink(double maximumFramesPerSecond,
                                          std::function<void(const DisplayLinkFrame&)> callback);
    // Whether any link runs.
    bool wantsFrames() const;
    // The compositor showed a frame of a surface on the output (a frame callback came): the
    // links tick soon, those whose frame is due.
    void frameShown();
    // Whether ticks come from the timer (no surface of ours on the output is shown) rather than
    // from frame callbacks.
    void setUsesTimer(bool usesTimer);
    bool usesTimer() const { return mUsesTimer; }

    class Link;

private:
    void linkChanged();
    void tick();
    void updateTimer();

    MainLoop& mLoop;
    double mFramesPerSecond;
    std::function<void()> mWake;
    std::vector<std::weak_ptr<Link>> mLinks;
    std::shared_ptr<DisplayLink> mTimer;
    bool mUsesTimer = false;
    bool mTickPosted = false;
};

} // namespace tessaly::platform::wayland
