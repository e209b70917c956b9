/*
 * Turns one snapshot of machine state into a frame budget for a scene and a simpler verdict for
 * the weather, and works out how much of a display windows hide. Nothing is kept between calls, so
 * equal inputs give equal answers. A decision first looks for a reason to pause; only when there
 * is none does it pick a cap and scale from the mode, which later conditions can lower but not
 * raise. The weather runs the same decision first, so it suspends whenever a scene with those
 * inputs would pause.
 */
#include "TessalyEngine/Scenes/EnergyPolicy.hpp"

#include "Platform/Foundation/Verify.hpp"

#include <algorithm>

namespace tessaly::EnergyPolicy {
namespace {

using Reason = EnergyDecision::Reason;
using Thermal = EnergyInputs::Thermal;
using Memory = EnergyInputs::Memory;

bool isConstrained(const EnergyInputs& inputs) { return inputs.onBattery || inputs.lowPowerMode; }

// The comparison relies on the thermal levels being declared in rising order of severity.
bool isStrained(const EnergyInputs& inputs) {
    return inputs.thermal >= Thermal::serious || inputs.memory != Memory::normal;
}

// A wake nobody is looking at closely, on a rasteriser that pays for it on the processor.
bool isUnwatchedSoftwareWake(const EnergyInputs& inputs) {
    return inputs.softwareRenderer && inputs.pointerAway && inputs.wakingByItself &&
           !inputs.interacting;
}

// The first condition that pauses a scene, if any. `coverage` may be set to 0 on the way: a scene
// shown on the Lock Screen is never hidden by windows.
std::optional<Reason> pauseReason(const EnergyInputs& inputs, double& coverage) {
    // Order matters: the first match is the reason reported, so a sleeping display on battery
    // reads as asleep, not battery.
    if (inputs.displayAsleep) return Reason::asleep;
    if (inputs.screenLocked) {
        if (!inputs.shownOnLockScreen) return Reason::locked;
        // This writes to decide()'s own copy, so coverage cannot trigger the 30 fps cap there
        // either.
        coverage = 0;
    } else if (coverage >= fullyCovered) {
        return Reason::covered;
    }
    if (inputs.thermal == Thermal::critical) return Reason::tooHot;
    if (inputs.memory == Memory::critical) return Reason::lowMemory;
    if (inputs.onBattery && inputs.pauseOnBattery) return Reason::battery;
    if (inputs.lowPowerMode && inputs.pauseInLowPowerMode) return Reason::lowPowerMode;
    return std::nullopt;
}

} // namespace

EnergyDecision decide(const EnergyInputs& inputs) {
    const bool constrained = isConstrained(inputs);
    // Worked out before the pause check because paused and running results both carry it.
    const double releaseAfter = constrained ? 2 : 5;
    double coverage = inputs.covered;
    if (const auto reason = pauseReason(inputs, coverage))
        return {.paused = true, .reason = *reason, .maxFPS = 0, .renderScale = 1,
                .releaseAfter = releaseAfter};

    int cap = 60;
    double scale = 1.5;
    switch (inputs.mode) {
    case PerformanceMode::automatic:
        cap = constrained ? 30 : 60;
        scale = 1.5;
        break;
    case PerformanceMode::maximum:
        // Only this branch can exceed 60: a 120 fps display gets 120 while the user interacts on
        // unconstrained power. Serious heat then still cuts that to 30, and the scale from 2 to 1.
        cap = (inputs.interacting && !constrained) ? inputs.displayMaximumFPS : 60;
        scale = 2;
        break;
    case PerformanceMode::efficient:
        cap = 30;
        scale = 1;
        break;
    }
    if (constrained || isStrained(inputs) || coverage >= mostlyCovered) cap = std::min(cap, 30);
    // Heat and memory also lower the scale; battery and coverage only the frame rate.
    if (isStrained(inputs)) scale = std::min(scale, 1.0);
    double detail = 1;
    bool motionPaced = false;
    if (isUnwatchedSoftwareWake(inputs)) {
        cap = std::min(cap, softwareWakeFPS);
        detail = softwareWakeDetail;
        motionPaced = true;
    }
    // The floor of 1 keeps a running scene apart from a paused one, whose cap is 0, even if the
    // display reports 0.
    return {.paused = false,
            .reason = Reason::running,
            .maxFPS = std::max(1, std::min(inputs.displayMaximumFPS, cap)),
            .renderScale = scale,
            .releaseAfter = releaseAfter,
            .detail = detail,
            .motionPaced = motionPaced};
}

WeatherVerdict weather(const EnergyInputs& inputs) {
    if (decide(inputs).paused) return {.suspend = true, .cap = std::nullopt};
    // The input coverage itself, even where decide() ignored it on the Lock Screen.
    if (isConstrained(inputs) || isStrained(inputs) || inputs.covered >= mostlyCovered ||
        inputs.mode == PerformanceMode::efficient)
        return {.suspend = false, .cap = 30};
    return {.suspend = false, .cap = std::nullopt};
}

// A scene paused by cover must keep the sampling on, or nothing would notice that the windows had
// moved away.
bool watchesWindows(bool enabled, bool animating, bool othersAnimate, bool pausedByCover,
                    bool awake) {
    return awake && (othersAnimate || (enabled && (animating || pausedByCover)));
}

platform::Rect usableArea(const platform::Rect& display, const platform::Rect& screenFrame,
                          const platform::Rect& visibleFrame) {
    const bool framesUsable = screenFrame.width > 0 && screenFrame.height > 0 &&
                              visibleFrame.width > 0 && visibleFrame.height > 0;
    if (!framesUsable) return display;
    // The vertical axis flips, so the top gap is the difference of the upper edges: a 900-point
    // screen whose visible frame spans 50 to 875 gives an offset of 25.
    const platform::Rect moved{display.minX() + (visibleFrame.minX() - screenFrame.minX()),
                               display.minY() + (screenFrame.maxY() - visibleFrame.maxY()),
                               visibleFrame.width, visibleFrame.height};
    const double x0 = std::max(moved.minX(), display.minX());
    const double y0 = std::max(moved.minY(), display.minY());
    const double x1 = std::min(moved.maxX(), display.maxX());
    const double y1 = std::min(moved.maxY(), display.maxY());
    if (!(x1 > x0) || !(y1 > y0)) return display;
    return {x0, y0, x1 - x0, y1 - y0};
}

// Samples sit at cell centres, and overlapping windows count a point once. With a grid of 48 there
// are 2304 points, so at most 11 may stay visible for the result to reach 0.995.
double covered(platform::Size display, std::span<const platform::Rect> windows, int grid) {
    platform::verify(grid > 0, "coverage needs a positive grid");
    if (!(display.width > 0) || !(display.height > 0) || windows.empty()) return 0;
    int count = 0;
    for (int j = 0; j < grid; ++j) {
        const double y = display.height * (j + 0.5) / grid;
        for (int i = 0; i < grid; ++i) {
            const double x = display.width * (i + 0.5) / grid;
            const bool hidden = std::any_of(windows.begin(), windows.end(), [&](const auto& r) {
                return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
            });
            if (hidden) ++count;
        }
    }
    return static_cast<double>(count) / (static_cast<double>(grid) * grid);
}

} // namespace tessaly::EnergyPolicy
