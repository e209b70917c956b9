#pragma once

#include <string_view>

namespace tessaly {

// What the energy policy decides for one live scene.
struct EnergyDecision {
    enum class Reason { running, asleep, locked, covered, tooHot, lowMemory, battery, lowPowerMode };

    bool paused = false;
    Reason reason = Reason::running;
    // 0 when paused.
    int maxFPS = 0;
    // The most rendered pixels per point the scene's view may use (the view also limits it by
    // its display's backing scale); 1 when paused.
    double renderScale = 1;
    // Seconds between pausing and releasing the scene's resources.
    double releaseAfter = 5;
    // The share of the pixels per point its plan gives that the view renders with (each way):
    // below 1 only for a scene's own event drawn by a CPU rasteriser while nobody watches closely.
    double detail = 1;
    // Whether the view runs the scene no faster than its motion needs (its leastMotionFrameRate):
    // only, like `detail`, for a scene's own event drawn by a CPU rasteriser nobody watches closely.
    bool motionPaced = false;

    bool operator==(const EnergyDecision&) const = default;
};

// The case name: "running", "asleep", ...
std::string_view rawValue(EnergyDecision::Reason reason);

} // namespace tessaly
