#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tessaly {

// Where a scene's gravity comes from: fixed as on a table seen from above, fixed falling down
// the screen, or following the machine's own tilt. Raw values are the case names.
enum class TiltMode { table, fall, followMac };

inline constexpr std::array<TiltMode, 3> allTiltModes = {TiltMode::table, TiltMode::fall,
                                                         TiltMode::followMac};

std::string_view rawValue(TiltMode mode);
// No value for any text but the three raw values.
std::optional<TiltMode> tiltModeFromRawValue(std::string_view text);
// "Table", "Fall", "Follow the computer".
std::string_view title(TiltMode mode);

} // namespace tessaly
