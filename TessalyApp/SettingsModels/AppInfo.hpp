#pragma once

#include <map>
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
// without a GPU.
const std::string& gpuName();

// The key=value lines of an os-release file, values unquoted.
std::map<std::string, std::string> parseOsRelease(const std::string& text);

} // namespace AppInfo

} // namespace tessaly
