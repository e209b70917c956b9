/*
 * Turns scene options, whose values are all stored as text, into controls, and turns what the user
 * picks back into text. control resolves the current text, chooses a row by the option's kind and
 * gives it a callback that passes the new text to set. Nothing here keeps a new value except the
 * slider's working number, so the other rows show a change once they are built again with fresh
 * values.
 */
#include "TessalyApp/Now/SceneOptionControls.hpp"

#include "Platform/Foundation/Characters.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassDropdown.hpp"
#include "TessalyApp/Glass/GlassSegmented.hpp"
#include "TessalyApp/Glass/GlassSlider.hpp"
#include "TessalyApp/Glass/GlassSwatch.hpp"
#include "TessalyApp/Glass/GlassToggle.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyEngine/Scenes/SceneBackground.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"

#include <algorithm>
#include <charconv>

namespace tessaly {

using namespace platform;
using Kind = SceneDescriptor::Option::Kind;

std::string SceneOptionControls::current(const Option& option) const {
    const auto found = values.find(option.id);
    return found == values.end() ? option.defaultValue : found->second;
}

// Titles are measured after localisation, so the same option can be segments in one language and a
// drop-down in another. An option with no values passes as well, as all_of is true for an empty
// list.
bool SceneOptionControls::hasFewShortValues(const Option& option) {
    if (option.values.size() > 4) return false;
    return std::ranges::all_of(option.values, [](const Option::Value& value) {
        return Characters::count(L(value.title)) <= 14;
    });
}

// from_chars ignores the locale and stops at the first character it cannot use, so "12px" gives
// 12, while "abc", a leading space or a leading plus sign gives 0. A number too large for a double
// also gives 0.
double SceneOptionControls::number(const std::string& text) {
    double result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (error != std::errc() || end == text.data()) return 0;
    return result;
}

std::string SceneOptionControls::amountText(const Option& option, const std::string& value) {
    const auto found = std::ranges::find(option.values, value, &Option::Value::id);
    return found == option.values.end() ? value : found->title;
}

// A palette is represented by its first colour and a background by its centre. Text of these kinds
// that cannot be parsed gets a fixed grey or black here, whereas a plain colour is passed on as it
// is and parsed in colourRow.
std::string SceneOptionControls::shownColour(const Option& option, const std::string& value) {
    switch (option.kind) {
    case Kind::palette: {
        const auto colours = SceneColor::palette(value);
        return colours ? colours->front().hex() : "#888888";
    }
    case Kind::background: {
        const auto background = SceneBackground::parsing(value);
        return background ? background->centre.hex() : "#000000";
    }
    default: return value;
    }
}

std::string SceneOptionControls::pickedValue(const Option& option, const std::string& value, double r, double g,
                                             double b) {
    const SceneColor chosen(r, g, b);
    // One picked colour sets both ends of the background, the edge at 30 % of each channel: a pick
    // of (1, 0.5, 0) gives an edge of (0.3, 0.15, 0).
    if (option.kind == Kind::background)
        return SceneBackground{.centre = chosen, .edge = SceneColor(0.3 * r, 0.3 * g, 0.3 * b)}.value();
    if (option.kind == Kind::palette)
        if (auto colours = SceneColor::palette(value)) {
            // Only the colour shown is replaced; the panel's continuous reports keep the others.
            colours->front() = chosen;
            std::string text;
            for (const auto& colour : *colours) text += (text.empty() ? "" : ",") + colour.hex();
            return text;
        }
    // Reached for a plain colour and also for a palette whose current text does not parse, which
    // then becomes a single colour.
    return chosen.hex();
}

// The swap also covers a default that lands on the wrong side: min 5 with no max gives (5, 1),
// returned as (1, 5).
std::pair<double, double> SceneOptionControls::range(const Option& option) {
    const double low = option.min.value_or(0), high = option.max.value_or(1);
    return low <= high ? std::pair(low, high) : std::pair(high, low);
}

AnyView SceneOptionControls::labelled(const std::string& title, const std::optional<std::string>& trailing) {
    std::vector<AnyView> row{Text(L(title)).font(Font::system(13)).foreground(Glass::ink), Spacer()};
    if (trailing) row.push_back(Text(L(*trailing)).font(Font::system(12)).monospacedDigit().foreground(Glass::dim));
    return HStack(VAlign::center, std::move(row));
}

AnyView SceneOptionControls::segments(const std::string& title, std::vector<std::string> options, int selection,
                                      std::function<void(int)> choose) {
    // The binding reads the selection captured here, not a live state, so a new choice shows up
    // when the row is rebuilt from the stored value.
    const Binding<int> binding([selection] { return selection; },
                               [selection, choose](const int& index) {
                                   if (index != selection) choose(index);
                               });
    return VStack(HAlign::leading, 8,
                  {labelled(title, std::nullopt),
                   GlassSegmented{.label = title, .options = std::move(options), .selection = binding, .fills = true,
                                  .height = 24}});
}

AnyView SceneOptionControls::colourRow(const Option& option, const std::string& value) const {
    const auto shown = SceneColor::parsing(shownColour(option, value)).value_or(SceneColor());
    const auto colour = Color::rgb(float(shown.r), float(shown.g), float(shown.b));
    // Each report from the swatch is worked out from the value the row was built with, not from
    // the previous report.
    const Binding<Color> binding([colour] { return colour; },
                                 [option, value, set = set](const Color& picked) {
                                     set(option.id, pickedValue(option, value, picked.r, picked.g, picked.b));
                                 });
    return HStack(VAlign::center, {Text(L(option.title)).font(Font::system(13)).foreground(Glass::ink), Spacer(),
                                   GlassSwatch{.label = option.title, .color = binding, .size = {44, 26}}});
}

AnyView SceneOptionControls::control(const Option& option) const {
    const auto value = current(option);
    const auto id = option.id;
    // Copied so that the callbacks below hold their own function and do not depend on this
    // object's lifetime.
    const auto write = set;
    switch (option.kind) {
    case Kind::choice: {
        if (hasFewShortValues(option)) {
            std::vector<std::string> titles;
            for (const auto& entry : option.values) titles.push_back(entry.title);
            const auto found = std::ranges::find(option.values, value, &Option::Value::id);
            // A stored id that is not among the values shows the first segment; nothing is written
            // until the user chooses.
            const int selected = found == option.values.end() ? 0 : int(found - option.values.begin());
            return segments(option.title, std::move(titles), selected, [option, write](int index) {
                write(option.id, option.values[std::size_t(index)].id);
            });
        }
        std::vector<GlassDropdown::Option> entries;
        for (const auto& entry : option.values) entries.push_back({.id = entry.id, .title = entry.title});
        const Binding<std::string> selection([value] { return value; },
                                             [id, write](const std::string& picked) { write(id, picked); });
        return VStack(HAlign::leading, 8,
                      {labelled(option.title, std::nullopt),
                       GlassDropdown{.label = option.title, .options = std::move(entries), .selection = selection,
                                     .height = 32}});
    }
    case Kind::toggle: {
        // Any text other than "true", such as "1" or "TRUE", counts as off.
        const bool on = value == "true";
        const Binding<bool> binding([on] { return on; },
                                    [id, write](const bool& now) { write(id, now ? "true" : "false"); });
        return HStack(VAlign::center,
                      {Text(L(option.title)).font(Font::system(13, FontWeight::medium)).foreground(Glass::ink), Spacer(),
                       GlassToggle{.isOn = binding, .label = option.title}});
    }
    case Kind::amount:
        return VStack(HAlign::leading, 8,
                      {labelled(option.title, amountText(option, value)),
                       AmountSlider{.option = option,
                                    .value = number(value),
                                    .commit = [id, write](double committed) {
                                        write(id, SceneDescriptor::Option::format(committed));
                                    }}});
    case Kind::colour:
    case Kind::palette:
    case Kind::background: return colourRow(option, value);
    }
    return EmptyView();
}

AnyView AmountSlider::body(ViewContext& cx) const {
    // The working value, taken again from the stored value whenever that changes.
    auto working = cx.state<double>(value);
    // Remembers which stored value the slider last started from. With 0.4 stored and the knob
    // dragged to 0.7, a rebuild that still passes 0.4 keeps 0.7; if the stored value changes to
    // 0.2, both states become 0.2 and the dragged position is dropped.
    auto stored = cx.state<double>(value);
    if (stored.get() != value) {
        stored.set(value);
        working.set(value);
    }
    const auto [low, high] = SceneOptionControls::range(option);
    return GlassSlider{.value = Binding<double>([working] { return working.get(); },
                                                [working](const double& now) { working.set(now); }),
                       .lower = low,
                       .upper = high,
                       .step = option.step.value_or(0),
                       .label = option.title,
                       .onCommit = commit};
}

} // namespace tessaly
