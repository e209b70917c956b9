#pragma once

#include "Platform/Gpu/Forward.hpp"
#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/Common/SceneKeptPicture.hpp"
#include "TessalyEngine/Scenes/Common/SceneStates.hpp"
#include "TessalyEngine/Scenes/Common/SceneTextureFiles.hpp"
#include "TessalyEngine/Scenes/Leaves/LeafWindScene.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace tessaly {

// Draws the leaf-wind scene: the photographed ground lit by a low sun under dappled shade (shaded
// once per scene and size in prepare() and kept, as it never moves, with the dappled sun the
// leaves are lit by), then every leaf as a quad cut from the 4 x 4 leaf sheet over its soft
// shadow, with relief, a cupped and curled blade, a paler back and light through lifted leaves.
// The shadows' blurred outlines are baked from the sheet once it has come. Leaves and shadows are
// drawn in runs (see runs()), a few draws a frame with the picture of drawing each leaf right after
// its shadow. Between frames it tells where leaves moved (changedPlaces: each such leaf's quads,
// where it was and where it is), so that a gust does not have the leaves lying still shaded again.
// The instance data goes through three rotating buffers that belong to each scene (so each view),
// so two screens never write a buffer the other still has in flight.
class LeafWindRenderer final : public SnapshotRenderer<LeafWindScene> {
public:
    struct Ground {
        const char* id;
        double tile;
    };
    static constexpr Ground grounds[2] = {{"stone", 820}, {"wood", 760}};
    static constexpr std::size_t kInstanceBytes = 9600;

    LeafWindRenderer(const std::shared_ptr<platform::GpuDevice>& device,
                     platform::PixelFormat format, platform::PixelFormat depth, int sampleCount);
    ~LeafWindRenderer() override;

    void prepareFrame(LeafWindScene& scene, const LeafWindSnapshot& snapshot,
                      platform::CommandBuffer& commandBuffer, platform::Size pixelSize) override;
    void drawFrame(LeafWindScene& scene, const LeafWindSnapshot& snapshot,
                   platform::RenderCommandEncoder& encoder, platform::Size pixelSize) override;
    std::optional<std::vector<platform::PixelRect>>
    changedPlacesOf(LeafWindScene& scene, const LeafWindSnapshot& snapshot,
                    platform::Size pixelSize) override;
    void releaseResources(const InteractiveScene& scene) override;
    // Not while the ground's or the leaves' pictures are still being read (drawn meanwhile with a
    // plain ground, and no leaves until theirs has come).
    bool isComplete(const InteractiveScene& scene) const override { return !mFiles.isLoading(); }

    // The instance records of a scene's leaves in drawing order (two float4 per leaf).
    static std::vector<float> instances(std::span<const WindLeaf> leaves);
    // Consecutive leaves drawn together, all their shadows and then all the leaves, with the
    // picture of drawing each leaf right after its shadow; at most `longest` leaves a run.
    struct Run {
        int first, count;
        bool operator==(const Run&) const = default;
    };
    static std::vector<Run> runs(std::span<const float> instances,
                                 std::size_t longest = std::numeric_limits<std::size_t>::max());
    // For tests: draw runs of at most `longest` leaves (1 draws each leaf right after its shadow).
    void setLongestRun(std::size_t longest) { mLongestRun = longest; }
    // For tests: read the shadows' outlines from the atlas as B-splines in every frame rather
    // than from the outlines baked once (see shadowOutlines()).
    void setBakesShadows(bool bakes) { mBakesShadows = bakes; }
    // For tests: draw every leaf as its whole quad rather than cut down to its outline (see
    // outlines()).
    void setCutsOutlines(bool cuts) { mCutsOutlines = cuts; }

    // For tests: loaded textures, remembered failures and the scene states.
    const std::map<std::string, std::shared_ptr<platform::Texture>>& textures() const {
        return mFiles.loaded();
    }
    const std::set<std::string>& missing() const { return mFiles.missing(); }
    std::size_t stateCount() const { return mStates.size(); }
    const std::vector<std::shared_ptr<platform::GpuBuffer>>* buffers(
        const InteractiveScene& scene) const;

    struct SceneState;

private:
    struct GroundInputs;
    GroundInputs groundInputs(const InteractiveScene& scene, const LeafWindSnapshot& snapshot);
    void encodeGround(platform::RenderCommandEncoder& encoder, const GroundInputs& inputs);
    bool groundIsKept(SceneState& state, const GroundInputs& inputs) const;
    // The shadows' outlines baked from `atlas` (baked on first asking, through a queue of the
    // renderer's own, and waited for); none while the renderer does not bake them or cannot.
    std::shared_ptr<platform::Texture>
    shadowOutlines(const std::shared_ptr<platform::Texture>& atlas);
    // For each level of `atlas` and each cell of its 4 x 4 sheet, a box that holds every
    // place a leaf read from that level or a finer one shows (worked out once from the sheet's
    // alpha read back from the GPU), then the same for each level of the baked shadow outlines:
    // a CPU rasteriser shades every pixel of a quad, even those the leaf then discards or its
    // shadow leaves as they were, and the sheet's leaves fill a third of their cells or less.
    // None while the renderer does not cut leaves down or has neither to read.
    std::shared_ptr<platform::GpuBuffer> outlines(const std::shared_ptr<platform::Texture>& atlas);

    std::shared_ptr<platform::GpuDevice> mDevice;
    std::shared_ptr<platform::RenderPipelineState> mGround;
    std::shared_ptr<platform::RenderPipelineState> mGroundKept;
    std::shared_ptr<platform::RenderPipelineState> mLeaves;
    std::shared_ptr<platform::RenderPipelineState> mLeavesKeptSun;
    std::shared_ptr<platform::RenderPipelineState> mSunKept;
    std::shared_ptr<platform::RenderPipelineState> mShadows;
    std::shared_ptr<platform::RenderPipelineState> mShadowsBaked;
    std::shared_ptr<platform::RenderPipelineState> mShadowBake;
    std::shared_ptr<platform::DepthStencilState> mFlat;
    std::shared_ptr<platform::SamplerState> mTiled;
    std::shared_ptr<platform::SamplerState> mClamped;
    SceneTextureFiles mFiles;
    SceneKeptPicture mKept;
    std::shared_ptr<platform::Texture> mWhite;
    std::shared_ptr<platform::Texture> mLevel;
    std::string mGroundHeld;
    // The shadows' blurred outlines baked from the leaf atlas, and the atlas they were baked from
    // (see shadowOutlines()); the queue the bake goes through.
    std::shared_ptr<platform::Texture> mShadowOutlines;
    std::weak_ptr<platform::Texture> mShadowsOf;
    std::shared_ptr<platform::CommandQueue> mBakeQueue;
    bool mBakesShadows = true;
    // The boxes found in the atlas mOutlinesOf and its baked shadow outlines (see outlines()),
    // and the levels of each.
    std::shared_ptr<platform::GpuBuffer> mOutlines;
    std::weak_ptr<platform::Texture> mOutlinesOf;
    int mOutlineLevels = 0;
    int mShadowOutlineLevels = 0;
    bool mCutsOutlines = true;
    std::size_t mLongestRun = std::numeric_limits<std::size_t>::max();
    SceneStates<SceneState> mStates;
};

} // namespace tessaly
