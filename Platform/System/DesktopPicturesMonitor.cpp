#include "Platform/System/DesktopPicturesMonitor.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/ProgramAnswer.hpp"

namespace tessaly::platform {

DesktopPicturesMonitor::DesktopPicturesMonitor(ProcessLaunch launch, std::function<bool(const std::string&)> matters,
                                               const MainLoopHandle& loop, std::function<void()> changed)
    : mChanged(std::make_shared<std::function<void()>>(std::move(changed))) {
    // The lines come on the process's watcher thread; the call is made on the loop, and only
    // while this object lives.
    std::weak_ptr<std::function<void()>> weak = mChanged;
    launch.standardOutput = ProcessStream::pipe;
    launch.onOutputLine = [matters = std::move(matters), loop, weak](std::string line) {
        if (!matters(line)) return;
        loop.async([weak] {
            if (const auto call = weak.lock(); call && *call) (*call)();
        });
    };
    try {
        mProcess = Process::launch(std::move(launch));
        // It runs as long as tessaly does: ended with the other helpers as tessaly quits, should
        // this object outlive that.
        ProgramAnswer::endAtQuit(mProcess);
    } catch (const ProcessError&) {
        // No tool: the desktop's picture is read when asked, and changes are not followed.
    }
}

DesktopPicturesMonitor::~DesktopPicturesMonitor() {
    mChanged.reset();
    if (mProcess) mProcess->terminate();
}

} // namespace tessaly::platform
