#pragma once

#include <filesystem>
#include <string>

namespace tessaly {

// What a usage report says about the machine, read from the running system.
namespace SystemFacts {

// The distribution and its version from an os-release file ("debian 12"), else the kernel's name
// and release ("Linux 6.1.0").
std::string os(const std::filesystem::path& osRelease = "/etc/os-release");
// The machine's architecture as the kernel names it ("x86_64", "aarch64").
std::string arch();

} // namespace SystemFacts

} // namespace tessaly
