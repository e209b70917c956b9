#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tessaly {

// The one-line text of a usage sample: "CPU 2.5% · 212 MB".
namespace ResourceMeter {
std::string text(std::optional<double> cpu, std::uint64_t memory);
} // namespace ResourceMeter

} // namespace tessaly
