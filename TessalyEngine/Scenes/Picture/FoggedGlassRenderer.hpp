#pragma once

#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/Common/GridTexture.hpp"
#include "TessalyEngine/Scenes/Common/SceneKeptPicture.hpp"
#include "TessalyEngine/Scenes/Picture/FoggedGlassScene.hpp"
#include "TessalyEngine/Scenes/Picture/PictureRenderer.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tessaly {

// The picture behind the fogged glass and its blurred copy at an eighth of the size, as textures
// and as decoded bitmaps.
struct FoggedGlassPicture {
    std::shared_ptr<platform::Texture> sharp;
    std::shared_ptr<platform::Texture> soft;
};
struct FoggedGlassBitmaps {
    platform::Bitmap sharp;
    platform::Bitmap soft;
};

// What the fogged-glass renderer keeps per scene: the fog grid's texture, and the glass as it
// looks fogged (kept, see FoggedGlassRenderer) with what it was shaded from.
struct FoggedGlassSceneState {
    struct KeptInputs {
        std::array<float, 4> view{};
        std::array<float, 4> tint{};
        float hasPicture = 0;
        const platform::Texture* sharp = nullptr;
        const platform::Texture* soft = nullptr;
        bool operator==(const KeptInputs&) const = default;
    };
    // What the last frame asked about (FoggedGlassRenderer::changedPlacesOf) was drawn from.
    struct Drawn {
        platform::Size pixelSize;
        KeptInputs kept;
        int shadings = 0;
        std::pair<double, double> direction;
        int columns = 0, rows = 0;
        std::vector<std::uint16_t> fog;
        std::vector<std::array<float, 4>> drops;
    };
    GridTexture<std::uint16_t> fog;
    std::shared_ptr<platform::Texture> glass;
    KeptInputs kept;
    bool keptValid = false;
    // Times the kept glass was shaded.
    int shadings = 0;
    std::optional<Drawn> drawn;
};

// Draws a FoggedGlassScene: a full-screen pass mixing a sharp and a blurred copy of the picture
// through the fog grid, with the mist's colour, uneven edges, a misted frame and beads of
// condensation; then one small upside-down lens of the picture per drop. Everything but the fog
// and the drops stays as it is (the fogged look, its beads and the unevenness of the mist), so it
// is shaded once per scene, size and picture in prepare() and kept: a frame costs three texture
// reads a pixel, which matters on a CPU rasteriser. Between frames it tells where the fog or the
// drops changed (changedPlaces), so that a view may draw a drop running down the pane without
// shading the rest of it again. One renderer serves every fogged-glass view.
// Main thread only.
class FoggedGlassRenderer final
    : public PictureRenderer<FoggedGlassScene, FoggedGlassPicture, FoggedGlassBitmaps,
                             FoggedGlassSceneState> {
public:
    using Picture = FoggedGlassPicture;
    using Bitmaps = FoggedGlassBitmaps;

    // Throws GpuError when a pipeline cannot be made, PictureRendererError("tessaly.fogged-glass",
    // 1) when the placeholder cannot.
    // Pictures are read with `decoder`.
    FoggedGlassRenderer(const std::shared_ptr<platform::GpuDevice>& device,
                        platform::PixelFormat format, platform::PixelFormat depth,
                        int sampleCount, std::shared_ptr<platform::IsolatedDecoder> decoder);
    ~FoggedGlassRenderer() override;

    void prepareFrame(FoggedGlassScene& scene, const FoggedGlassSnapshot& snapshot,
                      platform::CommandBuffer& commandBuffer, platform::Size pixelSize) override;
    void drawFrame(FoggedGlassScene& scene, const FoggedGlassSnapshot& snapshot,
                   platform::RenderCommandEncoder& encoder, platform::Size pixelSize) override;
    std::optional<std::vector<platform::PixelRect>>
    changedPlacesOf(FoggedGlassScene& scene, const FoggedGlassSnapshot& snapshot,
                    platform::Size pixelSize) override;

    // The sharp picture covering width x height, read with `decoder`, and its blurred eighth;
    // with no file, a night-dark gradient. Any thread.
    static std::optional<Bitmaps> makePicture(platform::IsolatedDecoder& decoder,
                                              const std::optional<std::filesystem::path>& file,
                                              int width, int height);
    // How a fog value is stored in the 16-bit fog texture.
    static std::uint16_t encodeFog(float value);

    // Fog uploads so far (for tests and benchmarks).
    int fogUploads() const { return mFogUploads; }

private:
    using KeptInputs = FoggedGlassSceneState::KeptInputs;
    const Picture* picture(FoggedGlassScene& scene, const FoggedGlassSnapshot& snapshot,
                           platform::Size pixelSize);

    SceneKeptPicture mKept;
    std::shared_ptr<platform::RenderPipelineState> mKeptPipeline;
    std::shared_ptr<platform::RenderPipelineState> mGlassPipeline;
    std::shared_ptr<platform::RenderPipelineState> mDropPipeline;
    std::shared_ptr<platform::SamplerState> mSampler;
    int mFogUploads = 0;
};

} // namespace tessaly
