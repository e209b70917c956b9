#pragma once

#include "TessalyEngine/Scenes/Ink/InkScene.hpp"

namespace tessaly {

// "watercolour": wet paint on paper.
class WatercolourScene final : public InkScene {
public:
    static const SceneDescriptor& descriptor();
    static const Style& inkStyle();

    WatercolourScene(double width, double height, const SceneOptionValues& options,
                     std::uint64_t seed, SceneClock clock = {});

    // Look values for the display, read from the options on demand.
    double grain() const;
    double edges() const;
    SceneColor paper() const;

private:
    void look(InkSnapshot& snapshot) const override;
};

} // namespace tessaly
