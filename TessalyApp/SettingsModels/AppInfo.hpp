#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>


namespace tessaly {

// The facts the Info page, the sidebar's version line and the usage report show about this
// build and the machine it runs on. Never empty.
namespace AppInfo {

// The version and build this program was built as ("0.1.0" and "dev" when the build says none).
std::string version();
std::string build();
// The system: os-release's PRETTY_NAME (else NAME and VERSION_ID, else "Linux"), then " · " and
// the kernel's release when it is known.
std::string systemVersion();
// The same from given os-release text and kernel release.
std::string systemVersion(const std::string& osRelease, const std::optional<std::string>& kernel);
// The graphics processor's name as the GPU driver gives it, read once per process; "Unknown"
// without a GPU. Main thread (where it may make the process's GPU context).
const std::string& gpuName();

// The key=value lines of an os-release file, values unquoted.
std::map<std::string, std::string> parseOsRelease(const std::string& text);

} // namespace AppInfo

// The graphics processor's name for a page on screen: looked up on a thread of its own, as the
// first look loads the GPU driver (a tenth of a second or more on a software rasteriser), and
// published on the main loop once known: a moment after it is made, so that the page asking
// appears first. Made with make(); main thread only.
class GpuNameLookup final : public platform::ObservableObject,
                            public std::enable_shared_from_this<GpuNameLookup> {
public:
    // Starts the lookup (or finds the name known already); the name is published on `loop`.
    static std::shared_ptr<GpuNameLookup> make(platform::MainLoop& loop);
    ~GpuNameLookup() override;

    // The name (AppInfo::gpuName()), or none while it is looked up.
    const std::optional<std::string>& name() const { return mName.get(); }

private:
    GpuNameLookup();

    platform::Published<std::optional<std::string>> mName{*this, std::nullopt};
    platform::ScheduledWork mStart;
    std::unique_ptr<platform::SerialWorker> mQueue;
};

} // namespace tessaly
