/*
 * Grades a scene's measured figures into one of three levels and words them as one translated
 * line.
 */
#include "TessalyEngine/Scenes/SceneConsumption.hpp"

#include <cmath>
#include <cstdio>

namespace tessaly {
namespace {

// One decimal below 10 ("0.4%", with ".0%" shortened to "%"), whole numbers from 10 up.
std::string percent(double p) {
    // The test uses the unrounded value: 9.96 comes here, prints as "10.0%" and is shortened to
    // "10%".
    if (p < 10) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.1f%%", p);
        std::string text = buffer;
        if (const auto at = text.find(".0%"); at != std::string::npos) text.replace(at, 3, "%");
        return text;
    }
    return std::to_string(static_cast<long long>(std::round(p))) + "%";
}

} // namespace

std::string_view rawValue(SceneConsumption::Level level) {
    switch (level) {
    case SceneConsumption::Level::light: return "Light";
    case SceneConsumption::Level::moderate: return "Moderate";
    case SceneConsumption::Level::heavy: return "Heavy";
    }
    return {};
}

SceneConsumption::Level SceneConsumption::level() const {
    // Every figure must keep within its limit, so a single excess moves the scene to a heavier
    // level: 41 MB, 0% at rest and 4.9% moving is light, but 5.1% moving makes it moderate. A GPU
    // figure that was not measured never counts against the scene.
    if (memoryExtra <= 60 && cpuAtRest < 0.5 && cpuMoving <= 5 && (!gpuMoving || *gpuMoving <= 6))
        return Level::light;
    if (memoryExtra <= 150 && cpuAtRest < 2 && cpuMoving <= 15 &&
        (!gpuMoving || *gpuMoving <= 25))
        return Level::moderate;
    return Level::heavy;
}

std::string SceneConsumption::label(const platform::StringTable& strings) const {
    const std::string english(rawValue(level()));
    const std::string key = english + " (energy use)";
    std::string word = strings.localized(key);
    // Getting the key back is taken as having no translation; the plain word is then used, so that
    // "(energy use)" does not show in the label.
    if (word == key) word = english;
    const auto megabytes = static_cast<long long>(std::round(memoryExtra));
    std::string text = strings.localized("%@ · %lld MB · %@ at rest · %@ moving",
                                         {word, megabytes, percent(cpuAtRest), percent(cpuMoving)});
    if (gpuMoving) text += " · " + strings.localized("%@ GPU", {percent(*gpuMoving)});
    return text;
}

} // namespace tessaly
