#pragma once

#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Builders for the option tables of scene descriptors: one call an option, one a preset.
namespace tessaly::SceneOptionTable {

using Option = SceneDescriptor::Option;
using Kind = SceneDescriptor::Option::Kind;
// An option's values: (stored text, label) pairs.
using Values = std::vector<Option::Value>;
// (option id, value) pairs of a preset.
using Titles = std::initializer_list<std::pair<const char*, const char*>>;

// An option of any kind, without bounds.
inline Option of(Kind kind, std::string id, std::string title, std::string fallback, Values values,
                 std::optional<std::string> group, bool randomisable, bool advanced = false) {
    Option option;
    option.id = std::move(id);
    option.title = std::move(title);
    option.kind = kind;
    option.defaultValue = std::move(fallback);
    option.values = std::move(values);
    option.randomisable = randomisable;
    option.group = std::move(group);
    option.advanced = advanced;
    return option;
}

inline Option choice(std::string id, std::string title, std::string fallback, Values values,
                     std::optional<std::string> group, bool randomisable, bool advanced = false) {
    return of(Kind::choice, std::move(id), std::move(title), std::move(fallback), std::move(values),
              std::move(group), randomisable, advanced);
}

inline Option colour(std::string id, std::string title, std::string fallback, Values values,
                     std::optional<std::string> group, bool randomisable, bool advanced = false) {
    return of(Kind::colour, std::move(id), std::move(title), std::move(fallback), std::move(values),
              std::move(group), randomisable, advanced);
}

// An amount from `min` to `max`; random amounts fall on multiples of `step`.
inline Option amount(std::string id, std::string title, std::string fallback, Values values,
                     double min, double max, double step, std::optional<std::string> group,
                     bool randomisable, bool advanced = false) {
    Option option = of(Kind::amount, std::move(id), std::move(title), std::move(fallback),
                       std::move(values), std::move(group), randomisable, advanced);
    option.min = min;
    option.max = max;
    option.step = step;
    return option;
}

inline SceneDescriptor::Preset preset(const char* id, const char* title, Titles values) {
    SceneDescriptor::Preset made{.id = id, .title = title, .values = {}};
    for (const auto& [option, value] : values)
        made.values[option] = value;
    return made;
}

} // namespace tessaly::SceneOptionTable
