#pragma once

#include "Platform/Foundation/Process.hpp"

#include <functional>
#include <memory>
#include <string>

namespace tessaly::platform {

class MainLoopHandle;

// A desktop's settings tool run in its monitoring mode (gsettings monitor, xfconf-query -m), which
// prints a line for each setting that changes: each line `matters` takes calls `changed` on the
// loop. The tool is stopped when this object goes, and nothing is called after that; it is ended
// with the other helper programs as the application quits (ProgramAnswer::endAll). A tool that
// cannot be started follows nothing.
class DesktopPicturesMonitor {
public:
    DesktopPicturesMonitor(ProcessLaunch launch, std::function<bool(const std::string&)> matters,
                           const MainLoopHandle& loop, std::function<void()> changed);
    ~DesktopPicturesMonitor();
    DesktopPicturesMonitor(const DesktopPicturesMonitor&) = delete;
    DesktopPicturesMonitor& operator=(const DesktopPicturesMonitor&) = delete;

    bool isRunning() const { return mProcess && mProcess->isRunning(); }

private:
    std::shared_ptr<std::function<void()>> mChanged;
    std::shared_ptr<Process> mProcess;
};

} // namespace tessaly::platform
