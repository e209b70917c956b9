#pragma once

#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/Common/GridTexture.hpp"
#include "TessalyEngine/Scenes/Picture/PictureRenderer.hpp"
#include "TessalyEngine/Scenes/Picture/RainPuddleScene.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

// What the rain-puddle renderer keeps for each scene: the slopes texture, and what the last frame
// asked about (RainPuddleRenderer::changedPlacesOf) was drawn from.
struct RainPuddleSceneState {
    // A grid point's slopes as the slopes texture holds them.
    using Slope = std::array<std::int16_t, 2>;
    // The slopes of the heights of one version (worked out once for the frame's upload and its
    // comparison with the frame before).
    struct Slopes {
        std::int64_t version = -1;
        int columns = 0, rows = 0;
        std::vector<Slope> values;
    };
    struct Drawn {
        platform::Size pixelSize;
        double width = 0, height = 0;
        int columns = 0, rows = 0;
        // The picture under the water (none: the dark colour), and the frame's constants.
        std::weak_ptr<platform::Texture> picture;
        std::array<float, 16> constants{};
        std::vector<Slope> slopes;
    };
    GridTexture<std::int16_t, 2> slopes;
    Slopes made;
    std::optional<Drawn> drawn;
};

// Draws a RainPuddleScene in one full-screen pass: the picture under the water bent by the
// slopes of the height field, mixed with the water's colour and lit on the crests. The slopes
// (each grid point's central differences) are worked out on the processor when the water moves
// and read with one texture read a pixel: the same slopes the pass would find from four reads of
// the heights, since a filtered read moved by one cell reads the neighbouring cells with the same
// weights. Between frames it tells where the slopes changed (changedPlaces): a pixel reads the
// slopes of the grid points around it only, so the water away from the rings is not shaded again.
// One renderer serves every puddle view. Main thread only.
class RainPuddleRenderer final
    : public PictureRenderer<RainPuddleScene, std::shared_ptr<platform::Texture>, platform::Bitmap,
                             RainPuddleSceneState> {
public:
    // Throws GpuError when the pipeline cannot be made; PictureRendererError("tessaly.puddle", 1)
    // without a placeholder, 2 without the flat-water texture.
    // Pictures are read with `decoder`.
    RainPuddleRenderer(const std::shared_ptr<platform::GpuDevice>& device,
                       platform::PixelFormat format, platform::PixelFormat depth, int sampleCount,
                       std::shared_ptr<platform::IsolatedDecoder> decoder);
    ~RainPuddleRenderer() override;

    void drawFrame(RainPuddleScene& scene, const RainPuddleSnapshot& snapshot,
                   platform::RenderCommandEncoder& encoder, platform::Size pixelSize) override;
    std::optional<std::vector<platform::PixelRect>>
    changedPlacesOf(RainPuddleScene& scene, const RainPuddleSnapshot& snapshot,
                    platform::Size pixelSize) override;

    // A value as stored in the signed 16-bit slopes texture (values beyond ±2 are clipped); the
    // slopes texture holds half of each central difference.
    static std::int16_t encodeHeight(float height);

    // Uploads of the water's slopes so far (one each time the heights changed and were drawn).
    int heightUploads() const { return mHeightUploads; }

private:
    // The slopes of `heights`, worked out when their version moved.
    static const std::vector<RainPuddleSceneState::Slope>& slopes(RainPuddleSceneState& state,
                                                                 const GridView<float>& heights);
    // The picture under the water of the scene at that size, or none while it loads.
    const std::shared_ptr<platform::Texture>* picture(RainPuddleScene& scene,
                                                      const RainPuddleSnapshot& snapshot,
                                                      platform::Size pixelSize);

    std::shared_ptr<platform::RenderPipelineState> mPipeline;
    std::shared_ptr<platform::SamplerState> mSampler;
    std::shared_ptr<platform::SamplerState> mGridSampler;
    std::shared_ptr<platform::Texture> mNoWaves;
    int mHeightUploads = 0;
};

} // namespace tessaly
