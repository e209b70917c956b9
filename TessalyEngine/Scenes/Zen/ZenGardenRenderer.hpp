#pragma once

#include "Platform/Gpu/Forward.hpp"
#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/Common/SceneKeptPicture.hpp"
#include "TessalyEngine/Scenes/Common/SceneStates.hpp"
#include "TessalyEngine/Scenes/Common/SceneTextureFiles.hpp"
#include "TessalyEngine/Scenes/Zen/ZenGardenScene.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace tessaly {

// Draws the zen garden in one full-screen pass: the raked height field shaded as gravel tinted
// with the sand colour, the ridges' shadows in the furrows, soft rock shadows marched towards the
// sun, darker sand at the rocks' feet and the rocks themselves cut from the 4 x 3 rock sheet, lit
// by the same sun. Each scene keeps its own height texture, updated only over the changed box.
// The shading is costly and the garden only changes where it is raked, so prepare() keeps the
// shaded picture per scene and shades again only the pixels the changed sand can reach (all of
// them when the light, sand colour, rocks or size change); draw() then shows that picture.
class ZenGardenRenderer final : public SnapshotRenderer<ZenGardenScene> {
public:
    ZenGardenRenderer(const std::shared_ptr<platform::GpuDevice>& device,
                      platform::PixelFormat format, platform::PixelFormat depth, int sampleCount);
    ~ZenGardenRenderer() override;

    void prepareFrame(ZenGardenScene& scene, const ZenGardenSnapshot& snapshot,
                      platform::CommandBuffer& commandBuffer, platform::Size pixelSize) override;
    void drawFrame(ZenGardenScene& scene, const ZenGardenSnapshot& snapshot,
                   platform::RenderCommandEncoder& encoder, platform::Size pixelSize) override;
    void releaseResources(const InteractiveScene& scene) override;
    // Not while the garden's pictures are still being read (drawn meanwhile with plain sand and
    // stone).
    bool isComplete(const InteractiveScene& scene) const override { return !mFiles.isLoading(); }

    // For tests: the scene's height texture, how many texels the last upload wrote, the state
    // count and the pictures held.
    std::shared_ptr<platform::Texture> heightTexture(const InteractiveScene& scene) const;
    long lastUploadTexels(const InteractiveScene& scene) const;
    // How many pixels the last prepare shaded (0 when the kept picture was still good).
    long lastShadedPixels(const InteractiveScene& scene) const;
    std::size_t stateCount() const { return mStates.size(); }
    const std::map<std::string, std::shared_ptr<platform::Texture>>& textures() const {
        return mFiles.loaded();
    }

    struct SceneState;

private:
    std::optional<ZenGardenScene::Box> refreshHeights(ZenGardenScene& scene,
                                                      const ZenGardenSnapshot& snapshot,
                                                      SceneState& state);
    void bind(const InteractiveScene& scene, const ZenGardenSnapshot& snapshot, SceneState& state,
              platform::RenderCommandEncoder& encoder);

    std::shared_ptr<platform::GpuDevice> mDevice;
    std::shared_ptr<platform::RenderPipelineState> mPipeline;
    std::shared_ptr<platform::RenderPipelineState> mShadePipeline;
    std::shared_ptr<platform::DepthStencilState> mFlat;
    std::shared_ptr<platform::SamplerState> mSampler;
    std::shared_ptr<platform::SamplerState> mTiled;
    SceneTextureFiles mFiles;
    SceneKeptPicture mKept;
    std::shared_ptr<platform::Texture> mGrey;
    std::shared_ptr<platform::Texture> mLevel;
    SceneStates<SceneState> mStates;
};

} // namespace tessaly
