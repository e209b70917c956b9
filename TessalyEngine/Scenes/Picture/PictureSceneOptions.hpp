#pragma once

#include "TessalyEngine/Scenes/Common/SceneOptionTable.hpp"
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

using SceneOptionTable::amount;
using SceneOptionTable::choice;
using SceneOptionTable::colour;
using SceneOptionTable::preset;

// The "picture" choice offering `pictures` (id and title) in order; never randomised.
inline SceneDescriptor::Option
pictureChoice(const char* title, const char* fallback,
              const std::vector<std::pair<std::string, std::string>>& pictures, const char* group) {
    SceneDescriptor::Option option = choice("picture", title, fallback, {}, group, false);
    for (const auto& [id, name] : pictures)
        option.values.push_back({id, name});
    return option;
}

} // namespace tessaly::PictureSceneOptions
