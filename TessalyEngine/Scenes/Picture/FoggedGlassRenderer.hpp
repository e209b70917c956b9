#pragma once

#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/Common/SceneStates.hpp"
#include "TessalyEngine/Scenes/Picture/ScenePictureCache.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tessaly {

class FoggedGlassScene;

// Draws a FoggedGlassScene: a full-screen pass mixing a sharp and a blurred copy of the picture
// through the fog grid, with the mist's colour, uneven edges, a misted frame and beads of
// condensation; then one small upside-down lens of the picture per drop. One renderer serves
// every fogged-glass view. Main thread only.
class FoggedGlassRenderer final : public SceneRenderer {
public:
    // The picture behind the glass and its blurred copy at an eighth of the size.
    struct Picture {
        std::shared_ptr<platform::Texture> sharp;
        std::shared_ptr<platform::Texture> soft;
    };
    struct Bitmaps {
        platform::Bitmap sharp;
        platform::Bitmap soft;
    };

    // Throws GpuError when a pipeline cannot be made, PictureRendererError("tessaly.fogged-glass",
    // 1) when the placeholder cannot.
    FoggedGlassRenderer(const std::shared_ptr<platform::GpuDevice>& device,
                        platform::PixelFormat format, platform::PixelFormat depth,
                        int sampleCount);
    ~FoggedGlassRenderer() override;

    void draw(InteractiveScene& scene, platform::RenderCommandEncoder& encoder,
              platform::Size pixelSize) override;
    void releaseResources(const InteractiveScene& scene) override;
    bool isComplete(const InteractiveScene& scene) const override;

    // The sharp picture covering width x height and its blurred eighth; with no file, a
    // night-dark gradient. Any thread.
    static std::optional<Bitmaps> makePicture(const std::optional<std::filesystem::path>& file,
                                              int width, int height);
    // How a fog value is stored in the 16-bit fog texture.
    static std::uint16_t encodeFog(float value);

    using Cache = ScenePictureCache<Picture, Bitmaps>;
    const Cache& cache() const { return *mCache; }
    // Fog uploads so far (for tests and benchmarks).
    int fogUploads() const { return mFogUploads; }

private:
    struct SceneState;
    std::shared_ptr<platform::Texture> uploadFog(const FoggedGlassScene& scene, SceneState& state);

    std::shared_ptr<platform::GpuDevice> mDevice;
    std::shared_ptr<platform::RenderPipelineState> mGlassPipeline;
    std::shared_ptr<platform::RenderPipelineState> mDropPipeline;
    std::shared_ptr<platform::DepthStencilState> mFlat;
    std::shared_ptr<platform::SamplerState> mSampler;
    std::shared_ptr<platform::Texture> mPlaceholder;
    std::shared_ptr<Cache> mCache;
    SceneStates<SceneState> mStates;
    int mFogUploads = 0;
};

} // namespace tessaly
