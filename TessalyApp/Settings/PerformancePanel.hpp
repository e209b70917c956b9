#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/Binding.hpp"
#include "TessalyEngine/Scenes/PerformanceMode.hpp"

namespace tessaly {

// The General page's "Performance" panel: the performance mode with a note for each, and the two
// pause switches of the energy settings. It only edits the values it is bound to.
struct PerformancePanel {
    platform::Binding<PerformanceMode> mode;
    platform::Binding<bool> pauseOnBattery;
    platform::Binding<bool> pauseInLowPowerMode;

    // The note under "Mode" for a mode.
    static std::string modeNote(PerformanceMode mode);

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
