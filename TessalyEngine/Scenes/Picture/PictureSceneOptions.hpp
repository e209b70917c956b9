#pragma once

#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Small helpers the picture scenes share for reading their option values and writing their
// descriptors.
namespace tessaly::PictureSceneOptions {

using SceneOptions::accepts;
using SceneOptions::number;
using SceneOptions::text;

using Titles = std::initializer_list<std::pair<const char*, const char*>>;

inline std::vector<SceneDescriptor::Option::Value> values(Titles titles) {
    std::vector<SceneDescriptor::Option::Value> list;
    for (const auto& [id, title] : titles) list.push_back({id, title});
    return list;
}

inline SceneDescriptor::Option choice(const char* id, const char* title, const char* fallback,
                                      Titles titles, std::optional<std::string> group,
                                      bool randomisable, bool advanced = false) {
    SceneDescriptor::Option option;
    option.id = id;
    option.title = title;
    option.kind = SceneDescriptor::Option::Kind::choice;
    option.defaultValue = fallback;
    option.values = values(titles);
    option.randomisable = randomisable;
    option.group = std::move(group);
    option.advanced = advanced;
    return option;
}

// The "picture" choice offering `pictures` (id and title) in order; never randomised.
inline SceneDescriptor::Option
pictureChoice(const char* title, const char* fallback,
              const std::vector<std::pair<std::string, std::string>>& pictures, const char* group) {
    SceneDescriptor::Option option = choice("picture", title, fallback, {}, group, false);
    for (const auto& [id, name] : pictures)
        option.values.push_back({id, name});
    return option;
}

inline SceneDescriptor::Option amount(const char* id, const char* title, const char* fallback,
                                      Titles titles, double min, double max, double step,
                                      std::optional<std::string> group, bool randomisable) {
    SceneDescriptor::Option option = choice(id, title, fallback, titles, std::move(group),
                                            randomisable);
    option.kind = SceneDescriptor::Option::Kind::amount;
    option.min = min;
    option.max = max;
    option.step = step;
    return option;
}

inline SceneDescriptor::Option colour(const char* id, const char* title, const char* fallback,
                                      Titles titles, std::optional<std::string> group,
                                      bool randomisable) {
    SceneDescriptor::Option option = choice(id, title, fallback, titles, std::move(group),
                                            randomisable);
    option.kind = SceneDescriptor::Option::Kind::colour;
    return option;
}

inline SceneDescriptor::Preset preset(const char* id, const char* title, Titles values) {
    SceneDescriptor::Preset made{.id = id, .title = title, .values = {}};
    for (const auto& [option, value] : values) made.values[option] = value;
    return made;
}

} // namespace tessaly::PictureSceneOptions
