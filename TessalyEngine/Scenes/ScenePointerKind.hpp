#pragma once

#include <optional>
#include <string_view>

namespace tessaly {

// One pointer event reaching a scene. Raw texts "move", "down", "up", "leave".
enum class ScenePointerKind { move, down, up, leave };

std::string_view rawValue(ScenePointerKind kind);
// Nothing for any text but the four raw texts.
std::optional<ScenePointerKind> scenePointerKindFromRawValue(std::string_view text);

} // namespace tessaly
