#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// One control per scene option, chosen by its kind: segments or a drop-down for a choice, a
// colour well for a colour, palette or background, a switch for a toggle, a slider for an amount.
// Each shows the current value (`values`, else the option's default) and writes a new value text
// through `set` (option id, value), which stores and announces it; the controls are rebuilt from
// what was stored. Main thread only.
struct SceneOptionControls {
    using Option = SceneDescriptor::Option;

    SceneOptionValues values;
    std::function<void(const std::string& option, const std::string& value)> set;

    platform::AnyView control(const Option& option) const;

    // The label row: the title, a flexible space and the optional trailing text.
    static platform::AnyView labelled(const std::string& title, const std::optional<std::string>& trailing);
    // The title's label row over a segmented control; choosing the segment already shown as
    // selected does nothing.
    static platform::AnyView segments(const std::string& title, std::vector<std::string> options, int selection,
                                      std::function<void(int)> choose);
    platform::AnyView colourRow(const Option& option, const std::string& value) const;

    std::string current(const Option& option) const;
    // Whether a choice is shown as segments: at most 4 values, each localised title at most 14
    // characters.
    static bool hasFewShortValues(const Option& option);
    // The amount's number: the text read as a C-locale decimal; 0 when it is none.
    static double number(const std::string& text);
    // The text the amount's label row shows: the title of the value with that id, else the text.
    static std::string amountText(const Option& option, const std::string& value);
    // The colour the swatch shows for a value, as "#rrggbb".
    static std::string shownColour(const Option& option, const std::string& value);
    // The value text a colour picked in the swatch writes, given the option's current value. A
    // palette keeps its other colours: only the first one, the one shown, is replaced.
    static std::string pickedValue(const Option& option, const std::string& value, double r, double g, double b);
    // The slider's range: min (0 when absent) to max (1 when absent), swapped when min > max.
    static std::pair<double, double> range(const Option& option);
};

// The slider of an amount option: it moves a working value while dragged and commits the final
// value; the working value follows the stored value when that changes elsewhere.
struct AmountSlider {
    SceneDescriptor::Option option;
    double value = 0;
    std::function<void(double)> commit;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
