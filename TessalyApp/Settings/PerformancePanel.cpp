/*
 * Builds the performance settings panel from three bindings and keeps no state of its own. The
 * mode binding is wrapped in an index binding for the segmented control, whose options follow the
 * order of allPerformanceModes, and the note in the same row is chosen by modeNote from the
 * current mode. The two pause bindings go straight to their toggles.
 */
#include "TessalyApp/Settings/PerformancePanel.hpp"

#include "Platform/UI/Stacks.hpp"
#include "TessalyApp/Glass/GlassPanel.hpp"
#include "TessalyApp/Glass/GlassSection.hpp"
#include "TessalyApp/Glass/GlassSegmented.hpp"
#include "TessalyApp/Glass/GlassToggle.hpp"
#include "TessalyApp/Settings/SettingRow.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

// The English sentence doubles as the localisation key: SettingRow looks it up when it draws the
// note.
std::string PerformancePanel::modeNote(PerformanceMode mode) {
    switch (mode) {
    case PerformanceMode::automatic:
        return "Interactive wallpapers: 60 frames a second on power, 30 on battery. Eases off when the computer is "
               "warm or busy.";
    case PerformanceMode::maximum:
        return "Interactive wallpapers: the display's full rate while you play, and full sharpness. Uses the most "
               "energy.";
    case PerformanceMode::efficient:
        return "Interactive wallpapers: 30 frames a second with fewer pixels, the lightest on the battery.";
    }
    return "";
}

AnyView PerformancePanel::body(ViewContext&) const {
    std::vector<std::string> options;
    // Labels are built in the order of allPerformanceModes, because the index binding below uses
    // positions in that same array.
    for (const auto m : allPerformanceModes) options.emplace_back(title(m));
    // A copy for the lambdas, so that they do not hold `this`, which may be gone when the control
    // calls them.
    const auto mode = this->mode;
    const Binding<int> index(
        [mode] {
            const auto found = std::find(allPerformanceModes.begin(), allPerformanceModes.end(), mode.get());
            // A mode missing from the list selects the first segment.
            return found == allPerformanceModes.end() ? 0 : int(found - allPerformanceModes.begin());
        },
        [mode](const int& i) {
            // An index outside the list is dropped, and the mode keeps its value.
            if (i >= 0 && i < int(allPerformanceModes.size())) mode.set(allPerformanceModes[std::size_t(i)]);
        });
    // The -16 side padding cancels the 16 pt that SettingRow adds, so the row texts line up with
    // the section's content edge.
    const AnyView rows =
        VStack(HAlign::leading, 0,
               {
                   SettingRow{.title = "Mode",
                              .note = modeNote(mode.get()),
                              .control = GlassSegmented{.label = "Performance mode",
                                                        .options = options,
                                                        .selection = index,
                                                        .fills = false,
                                                        .height = 24}},
                   SettingRowDivider{},
                   SettingRow{.title = "Pause on battery",
                              .note = "Wallpapers and weather stop moving while the computer is not plugged in.",
                              .control = GlassToggle{.isOn = pauseOnBattery, .label = "Pause on battery"}},
                   SettingRowDivider{},
                   SettingRow{.title = "Pause in power saver",
                              .note = "They stop moving while the system's power saver is on.",
                              .control = GlassToggle{.isOn = pauseInLowPowerMode, .label = "Pause in power saver"}},
               })
            .padding({.top = -6, .leading = -16, .bottom = -12, .trailing = -16});
    return GlassPanel{.content = AnyView(GlassSection{.caption = "Performance", .content = rows}).fixedSize(Axes::vertical)};
}

} // namespace tessaly
