#pragma once

#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/Picture/FireflyMeadowScene.hpp"
#include "TessalyEngine/Scenes/Picture/PictureRenderer.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tessaly {

// What the firefly-meadow renderer keeps for each scene: what the last frame asked about
// (FireflyMeadowRenderer::changedPlacesOf) was drawn from.
struct FireflyMeadowSceneState {
    struct Drawn {
        platform::Size pixelSize;
        double width = 0, height = 0;
        // The meadow drawn (the placeholder while the picture loads).
        std::weak_ptr<platform::Texture> picture;
        // The frame's view and light colour.
        std::array<float, 7> constants{};
        // The flies lighting the meadow (array index, then the lamp as drawn) and every fly's
        // point of light.
        std::vector<std::pair<std::size_t, std::array<float, 4>>> lamps;
        std::vector<std::array<float, 4>> flies;
    };
    std::optional<Drawn> drawn;
};

// Draws a FireflyMeadowScene in two passes: the meadow picture darkened towards night and lit by
// pools of light from the sixteen brightest fireflies, then every firefly as a small additive
// point of light. The picture is the scene's own meadow (a file of the scene's folder) or a
// picture chosen by id. One renderer serves every meadow view. Main thread only.
//
// On a CPU rasteriser, which pays for every pixel of every light, each pool of light is drawn
// instead as a quad around its fly (as far as its light reaches visibly) added over the meadow:
// the same light where pools do not overlap, at a sixteenth of the shading or less. Where bright
// pools overlap their light adds up past the cap the full-screen pass puts on it. There it also
// tells between frames where the flies' points and pools of light changed (changedPlaces), so
// that a few flies out on their own do not have the whole meadow shaded again.
class FireflyMeadowRenderer final
    : public PictureRenderer<FireflyMeadowScene, std::shared_ptr<platform::Texture>,
                             platform::Bitmap, FireflyMeadowSceneState> {
public:
    static constexpr std::size_t maxLamps = 16;

    // Throws GpuError when a pipeline cannot be made. Pictures are read with `decoder`.
    FireflyMeadowRenderer(const std::shared_ptr<platform::GpuDevice>& device,
                          platform::PixelFormat format, platform::PixelFormat depth,
                          int sampleCount, std::shared_ptr<platform::IsolatedDecoder> decoder);
    ~FireflyMeadowRenderer() override;

    void drawFrame(FireflyMeadowScene& scene, const FireflyMeadowSnapshot& snapshot,
                   platform::RenderCommandEncoder& encoder, platform::Size pixelSize) override;
    std::optional<std::vector<platform::PixelRect>>
    changedPlacesOf(FireflyMeadowScene& scene, const FireflyMeadowSnapshot& snapshot,
                    platform::Size pixelSize) override;

    // The array indices of the flies that light the meadow: of the first 160, those glowing
    // above 0.05, brightest first (array order among equals), at most 16.
    static std::vector<std::size_t> lamps(std::span<const Firefly> flies);
    // The fixed depth value (0...1) of the fly at an array index.
    static float depthOf(std::size_t index);


private:
    // The meadow picture of the scene at that size, or none while it loads.
    const std::shared_ptr<platform::Texture>* picture(FireflyMeadowScene& scene,
                                                      const FireflyMeadowSnapshot& snapshot,
                                                      platform::Size pixelSize);

    std::shared_ptr<platform::RenderPipelineState> mBackground;
    std::shared_ptr<platform::RenderPipelineState> mLights;
    // The pools of light as quads: only on a CPU rasteriser.
    std::shared_ptr<platform::RenderPipelineState> mPools;
    std::shared_ptr<platform::SamplerState> mSampler;
};

} // namespace tessaly
