#pragma once

#include "TessalyEngine/Scenes/SceneColor.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

class SceneRandom;

// A scene's backdrop shaded from a centre colour to an edge colour; solid when both are equal.
// Option texts: "solid:" and one colour, or "gradient:" and the centre and edge colours separated
// by a comma.
struct SceneBackground {
    SceneColor centre;
    SceneColor edge;

    // Absent when the text is no background (prefixes are case-sensitive).
    [[nodiscard]] static std::optional<SceneBackground> parsing(std::string_view text);
    // A random background from exactly four draws.
    static SceneBackground random(SceneRandom& random);

    // The option text.
    std::string value() const;

    bool operator==(const SceneBackground&) const = default;
};

} // namespace tessaly
