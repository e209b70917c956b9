#pragma once

#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// Reading and changing the option values a scene keeps, the same way for every scene.
namespace SceneOptions {

// The value stored under `id`, or none.
std::optional<std::string> text(const SceneOptionValues& options, std::string_view id);
// The whole text read as a finite number (no sign other than a leading minus, no spaces), or none.
std::optional<double> finite(std::string_view text);
// The value stored under `id` read with finite(), or `fallback`.
double number(const SceneOptionValues& options, std::string_view id, double fallback);
// The colour stored under `id` ("#rrggbb"), or the colour `fallback` names.
SceneColor colour(const SceneOptionValues& options, std::string_view id, std::string_view fallback);
// Whether the descriptor has the option and it accepts the value.
bool accepts(const SceneDescriptor& descriptor, std::string_view id, std::string_view value);
// Stores `value` under `id` when the descriptor has that option, the option accepts the value and
// it differs from the one stored; true when it was stored. Unknown ids, refused values and values
// already set change nothing.
bool change(SceneOptionValues& options, const SceneDescriptor& descriptor, const std::string& id,
            const std::string& value);

} // namespace SceneOptions
} // namespace tessaly
