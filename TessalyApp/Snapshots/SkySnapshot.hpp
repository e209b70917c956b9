#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::platform {
class AnimationContext;
}

namespace tessaly {

// The desktop sky at seven moments of one fixed day at one fixed place, dawn to night.
namespace SkySnapshot {

// The seed the desktop sky gives its first screen.
inline constexpr std::uint64_t kSeed = 0x5EED0F57A125;

std::vector<std::string> names();

// Writes the seven pictures (1440 x 900 pixels) into `folder` (which must exist); returns their
// paths in order. The sky views make their layers on `context`.
std::vector<std::string> render(const std::string& folder, const std::shared_ptr<platform::AnimationContext>& context);

} // namespace SkySnapshot

} // namespace tessaly
