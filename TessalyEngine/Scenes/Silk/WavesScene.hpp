#pragma once

#include "TessalyEngine/Scenes/Silk/SilkScene.hpp"

namespace tessaly {

// "waves": soft dunes of light stacked down the screen.
class WavesScene final : public SilkScene {
public:
    static const SceneDescriptor& descriptor();
    static const Traits& traits();
    // The layers of this kind (see SilkScene::LayerMaker).
    static std::vector<SilkLayer> makeLayers(int count, double aspect, SceneRandom& random);

    WavesScene(double width, double height, const SceneOptionValues& options, std::uint64_t seed,
               SceneClock clock = {});
};

} // namespace tessaly
