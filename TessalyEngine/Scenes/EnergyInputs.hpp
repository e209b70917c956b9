#pragma once

#include "TessalyEngine/Scenes/PerformanceMode.hpp"

#include <optional>

namespace tessaly {

// One snapshot of the Mac's energy situation, as the energy monitor reports it for one screen.
struct EnergyInputs {
    // Ordered by raw value: nominal 0, fair 1, serious 2, critical 3.
    enum class Thermal { nominal = 0, fair = 1, serious = 2, critical = 3 };
    // Ordered by raw value: normal 0, warning 1, critical 2.
    enum class Memory { normal = 0, warning = 1, critical = 2 };

    PerformanceMode mode = PerformanceMode::automatic;
    bool onBattery = false;
    bool lowPowerMode = false;
    Thermal thermal = Thermal::nominal;
    // The last memory-pressure level reported by the system.
    Memory memory = Memory::normal;
    // Every display is asleep.
    bool displayAsleep = false;
    bool screenLocked = false;
    // The thing being decided for is shown on the Lock Screen.
    bool shownOnLockScreen = false;
    // Fraction 0...1 of the display's usable area hidden by windows.
    double covered = 0;
    // The user is interacting with the scene right now.
    bool interacting = false;
    bool pauseOnBattery = false;
    bool pauseInLowPowerMode = false;
    // The display's maximum refresh rate; the monitor never reports less than 60.
    int displayMaximumFPS = 60;
    // The scene is drawn by a CPU rasteriser (Mesa's llvmpipe or softpipe), which pays for every
    // pixel of every frame on the processor.
    bool softwareRenderer = false;
    // The pointer is away from the scene: it has not been over it, or it left.
    bool pointerAway = false;
    // The scene is running an event it started by itself (drops, a gust, a shower, an outing),
    // and nobody has touched it since.
    bool wakingByItself = false;

    bool operator==(const EnergyInputs&) const = default;

    // No value for integers outside the cases.
    static std::optional<Thermal> thermalFromRawValue(int raw) {
        if (raw < 0 || raw > 3) return std::nullopt;
        return static_cast<Thermal>(raw);
    }
    static std::optional<Memory> memoryFromRawValue(int raw) {
        if (raw < 0 || raw > 2) return std::nullopt;
        return static_cast<Memory>(raw);
    }
};

} // namespace tessaly
