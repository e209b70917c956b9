#pragma once

#include <string>

namespace tessaly {

// What a usage report says about the machine besides AppInfo's system line.
namespace SystemFacts {

// The machine's architecture as the kernel names it ("x86_64", "aarch64").
std::string arch();

} // namespace SystemFacts

} // namespace tessaly
