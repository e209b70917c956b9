#pragma once

#include "TessalyEngine/Scenes/Silk/SilkScene.hpp"

namespace tessaly {

// "ribbons": wide satin ribbons that fold and twist across the screen.
class RibbonsScene final : public SilkScene {
public:
    static const SceneDescriptor& descriptor();
    static const Traits& traits();
    // The layers of this kind (see SilkScene::LayerMaker).
    static std::vector<SilkLayer> makeLayers(int count, double aspect, SceneRandom& random);

    RibbonsScene(double width, double height, const SceneOptionValues& options, std::uint64_t seed,
                 SceneClock clock = {});
};

} // namespace tessaly
