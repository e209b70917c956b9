#pragma once

#include "Platform/Gpu/Forward.hpp"
#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/Common/SceneStates.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"
#include "TessalyEngine/Scenes/Silk/SilkScene.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaly {

// A fixed resource of the silk renderer that could not be made: domain "tessaly.silk", code 1
// for the empty offsets texture.
struct SilkRendererError : std::runtime_error {
    std::string domain = "tessaly.silk";
    int code;
    explicit SilkRendererError(int code);
};

// The renderer of the petals, ribbons and waves scenes: one full-screen triangle whose fragment
// function (chosen by the kind) evaluates the layers per pixel over the background, bent by the
// scene's spring grid (a small rg16Snorm texture, uploaded only when it moved) and its ripples.
class SilkRenderer final : public SnapshotRenderer<SilkScene> {
public:
    static constexpr int kUniformSlots = 45;
    using Uniforms = std::array<std::array<float, 4>, kUniformSlots>;

    SilkRenderer(const std::shared_ptr<platform::GpuDevice>& device, platform::PixelFormat format,
                 platform::PixelFormat depth, int sampleCount, SilkScene::Kind kind);
    ~SilkRenderer() override;

    void drawFrame(SilkScene& scene, const SilkSnapshot& snapshot,
                   platform::RenderCommandEncoder& encoder, platform::Size pixelSize) override;
    void releaseResources(const InteractiveScene& scene) override;

    // The per-frame uniform array of a scene.
    static Uniforms uniforms(const SilkSnapshot& snapshot);
    // An offset in points as the texture stores it.
    static std::int16_t encodeOffset(float points);

    std::size_t stateCount() const { return mStates.size(); }
    // How many times a scene's offsets were uploaded (for tests).
    int uploads(const InteractiveScene& scene) const;
    std::shared_ptr<platform::Texture> offsetsTexture(const InteractiveScene& scene) const;

    struct SceneState;

private:
    std::shared_ptr<platform::GpuDevice> mDevice;
    std::shared_ptr<platform::RenderPipelineState> mPipeline;
    std::shared_ptr<platform::DepthStencilState> mFlat;
    std::shared_ptr<platform::SamplerState> mSampler;
    std::shared_ptr<platform::Texture> mNoOffsets;
    SceneStates<SceneState> mStates;
};

} // namespace tessaly
