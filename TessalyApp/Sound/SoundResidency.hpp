#pragma once

#include "TessalyApp/Sound/AmbientMix.hpp"
#include "TessalyApp/Sound/SoundLayer.hpp"

#include <map>
#include <optional>
#include <set>

namespace tessaly {

// Which loops the sound engine must hold in memory and which it may let go. A layer is wanted
// while its target is above 0.001; a loop silent for 30 s may be released.
namespace SoundResidency {

inline constexpr double kWantedThreshold = 0.001;
inline constexpr double kReleaseAfter = 30;

std::set<SoundLayer> wanted(const SoundGains& targets);
std::set<SoundLayer> releasable(const std::map<SoundLayer, double>& silentSince,
                                const SoundGains& targets, double now);
// Seconds until the next layer becomes releasable (0 when one is already); none when no layer is
// marked silent and unwanted.
std::optional<double> nextRelease(const std::map<SoundLayer, double>& silentSince,
                                  const SoundGains& targets, double now);

} // namespace SoundResidency

} // namespace tessaly
