#pragma once

#include "Platform/Gpu/Forward.hpp"
#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/Common/SceneStates.hpp"
#include "TessalyEngine/Scenes/Ink/InkScene.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tessaly {

struct InkMarbling;
struct InkWork;

// A fixed resource of the ink renderer that could not be made: domain "tessaly.ink", code 1 for
// the placeholder texture, 2 for a kernel missing from the shader source.
struct InkRendererError : std::runtime_error {
    std::string domain = "tessaly.ink";
    int code;
    explicit InkRendererError(int code);
};

// The renderer of both ink scenes. It keeps each scene's fluid on the GPU (a velocity grid of
// 4-point cells with its pressure, divergence and curl, and an ink grid of 1.5-point cells), runs
// the scene's work each frame as compute passes (splats, then stable-fluid steps: vorticity
// confinement, 20 Jacobi pressure iterations, semi-Lagrangian velocity advection and MacCormack
// ink advection) and shows the ink with one full-screen triangle, as neon light or watercolour.
//
// On a CPU rasteriser the same fluid runs on the processor instead (InkFluid), where it costs a
// small fraction of the emulated compute passes, and only the ink is uploaded for the display.
class InkRenderer final : public SnapshotRenderer<InkScene> {
public:
    // Where the fluid is computed: `automatic` picks the processor on a CPU rasteriser and the
    // GPU otherwise.
    enum class FluidPlace { automatic, gpu, cpu };

    InkRenderer(const std::shared_ptr<platform::GpuDevice>& device, platform::PixelFormat format,
                platform::PixelFormat depth, int sampleCount, bool watercolour,
                FluidPlace place = FluidPlace::automatic);
    ~InkRenderer() override;

    void prepareFrame(InkScene& scene, const InkSnapshot& snapshot,
                      platform::CommandBuffer& commandBuffer, platform::Size pixelSize) override;
    void drawFrame(InkScene& scene, const InkSnapshot& snapshot,
                   platform::RenderCommandEncoder& encoder, platform::Size pixelSize) override;
    void releaseResources(const InteractiveScene& scene) override;

    // True when the fluid is computed on the processor.
    bool fluidOnCpu() const { return mFluidOnCpu; }
    // The number of scenes the renderer keeps a fluid for.
    std::size_t stateCount() const { return mStates.size(); }
    // The scene's current ink grid, or null (for tests and pictures).
    std::shared_ptr<platform::Texture> inkTexture(const InteractiveScene& scene) const;
    // The scene's velocity grid, or null.
    std::shared_ptr<platform::Texture> velocityTexture(const InteractiveScene& scene) const;

    struct SceneState;

private:
    std::pair<bool, bool> ensureTextures(SceneState& state, const InkSnapshot& scene,
                                         platform::ComputeCommandEncoder& encoder,
                                         bool inkOnly);
    void marble(const std::shared_ptr<platform::Texture>& texture, const InkMarbling& marbling,
                float cell, platform::ComputeCommandEncoder& encoder);
    void clear(const std::shared_ptr<platform::Texture>& texture,
               platform::ComputeCommandEncoder& encoder);
    void step(SceneState& state, const InkScene& scene, const InkWork& work, float dt,
              platform::ComputeCommandEncoder& encoder);
    void prepareOnCpu(InkScene& scene, const InkSnapshot& snapshot, std::optional<InkWork> work);
    void uploadInk(SceneState& state);

    std::shared_ptr<platform::GpuDevice> mDevice;
    bool mWatercolour;
    bool mFluidOnCpu = false;
    std::shared_ptr<platform::RenderPipelineState> mPipeline;
    std::shared_ptr<platform::DepthStencilState> mFlat;
    std::shared_ptr<platform::SamplerState> mSampler;
    std::shared_ptr<platform::Texture> mPlaceholder;
    std::map<std::string, std::shared_ptr<platform::ComputePipelineState>> mKernels;
    SceneStates<SceneState> mStates;
};

} // namespace tessaly
