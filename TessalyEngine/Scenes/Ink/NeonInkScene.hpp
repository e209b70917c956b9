#pragma once

#include "TessalyEngine/Scenes/Ink/InkScene.hpp"
#include "TessalyEngine/Scenes/SceneBackground.hpp"

namespace tessaly {

// "neon-ink": glowing ink on a dark backdrop.
class NeonInkScene final : public InkScene {
public:
    static const SceneDescriptor& descriptor();
    static const Style& inkStyle();

    NeonInkScene(double width, double height, const SceneOptionValues& options,
                 std::uint64_t seed, SceneClock clock = {});

    // Look values for the display, read from the options on demand.
    double glow() const;
    double sheen() const;
    SceneBackground backdrop() const;

private:
    void look(InkSnapshot& snapshot) const override;
};

} // namespace tessaly
