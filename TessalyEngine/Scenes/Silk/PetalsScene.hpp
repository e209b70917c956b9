#pragma once

#include "TessalyEngine/Scenes/Silk/SilkScene.hpp"

namespace tessaly {

// "petals": large curved blades of light in layers, each with a glowing edge.
class PetalsScene final : public SilkScene {
public:
    static const SceneDescriptor& descriptor();
    static const Traits& traits();
    // The layers of this kind (see SilkScene::LayerMaker).
    static std::vector<SilkLayer> makeLayers(int count, double aspect, SceneRandom& random);

    PetalsScene(double width, double height, const SceneOptionValues& options, std::uint64_t seed,
                SceneClock clock = {});
};

} // namespace tessaly
