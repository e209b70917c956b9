#pragma once

#include "Platform/Foundation/StringTable.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The measured energy use of one native scene, shown on its gallery tile.
struct SceneConsumption {
    // Raw values "Light", "Moderate", "Heavy".
    enum class Level { light, moderate, heavy };

    double memoryExtra = 0; // megabytes of memory the scene adds
    double cpuAtRest = 0;   // percent CPU while the scene is still
    double cpuMoving = 0;   // percent CPU while it moves
    std::string measuredOn; // the machine and conditions of the measurement
    std::optional<double> gpuMoving; // percent GPU while it moves; absent when not measured

    bool operator==(const SceneConsumption&) const = default;

    Level level() const;
    // One line such as "Light · 41 MB · 0% at rest · 4.9% moving · 0.6% GPU", in the language of
    // `strings` (the application's texts); English where a text has no translation.
    std::string label(const platform::StringTable& strings = {}) const;
};

std::string_view rawValue(SceneConsumption::Level level);

} // namespace tessaly
