/*
 * Maps pointer kinds to their raw texts and back; parsing compares the input with what the switch
 * returns, so both directions share one table.
 */
#include "TessalyEngine/Scenes/ScenePointerKind.hpp"

namespace tessaly {

std::string_view rawValue(ScenePointerKind kind) {
    switch (kind) {
    case ScenePointerKind::move: return "move";
    case ScenePointerKind::down: return "down";
    case ScenePointerKind::up: return "up";
    case ScenePointerKind::leave: return "leave";
    }
    return {};
}

std::optional<ScenePointerKind> scenePointerKindFromRawValue(std::string_view text) {
    // A new kind must join this list as well as the switch, or its text parses to nothing.
    for (auto kind : {ScenePointerKind::move, ScenePointerKind::down, ScenePointerKind::up,
                      ScenePointerKind::leave}) {
        if (rawValue(kind) == text) return kind;
    }
    return std::nullopt;
}

} // namespace tessaly
