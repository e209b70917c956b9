/*
 * Runs the ink fluid for each scene and draws its ink over the screen. prepareFrame takes the
 * scene's pending work, fits the grids, resets them where asked, lays the splats and then advances
 * the time steps, either with compute kernels or through InkFluid on the processor. Both ways
 * leave their result in SceneState's ink texture, which drawFrame reads, so prepareFrame has to
 * come first for a frame to show new ink. Grids last from frame to frame in a state kept per
 * scene, and releaseResources drops everything there but the ink.
 */
#include "TessalyEngine/Scenes/Ink/InkRenderer.hpp"

#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/ComputeCommandEncoder.hpp"
#include "Platform/Gpu/ComputePipelineState.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "TessalyEngine/Scenes/Common/SceneGpu.hpp"
#include "TessalyEngine/Scenes/Common/SceneNumber.hpp"
#include "TessalyEngine/Scenes/Ink/InkFluid.hpp"
#include "TessalyEngine/Scenes/Ink/InkScene.hpp"
#include "TessalyEngine/Scenes/Ink/InkShaders.hpp"
#include "TessalyEngine/Scenes/SceneRenderPlan.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace tessaly {

using platform::GpuGrid;
using platform::PixelFormat;
using platform::Texture;

namespace {

// The uniform record of every kernel but ink_marble (std140, 80 bytes).
struct Step {
    // Both lanes hold the same cell size except in the ink's advection passes, where the first is
    // the ink grid's and the second stays the velocity grid's.
    float cell[2] = {0, 0};
    float extent[2] = {1, 1};
    float dt = 0;
    float keep = 1;
    float amount = 0;
    float limit = 4;
    // First cell of the window a splat covers. The dispatch spans only that window, so the kernel
    // needs this offset to find its place in the grid.
    std::uint32_t origin[2] = {0, 0};
    float centre[2] = {0, 0};
    float inverseRadius2 = 0;
    float mode = 0;
    // Fills bytes 56 to 63 so that value starts at byte 64: std140 puts a four-lane vector on a
    // 16-byte boundary.
    float padding[2] = {0, 0};
    float value[4] = {0, 0, 0, 0};
};
// The bytes go to the kernels as they stand, so a field added or moved here needs the same change
// in the shader's uniform block.
static_assert(sizeof(Step) == 80);

// The uniform record of ink_marble (std140, 224 bytes).
struct Marble {
    float direction[2] = {1, 0};
    float band = 0;
    float lit = 0;
    float cell = 0;
    std::uint32_t count = 1;
    // A 64-bit mask split into its low and high words: bit 40 of the mask is bit 8 of the second
    // word.
    std::uint32_t dark[2] = {0, 0};
    float waves[4][4] = {};
    float colours[8][4] = {};
    // Only the first lane is filled; the array of four keeps the record a multiple of 16 bytes.
    float figure[4] = {};
};
// 32 bytes of scalars, 64 of waves, 128 of colours and 16 of figure.
static_assert(sizeof(Marble) == 240);

// The display's uniform record (std140, 64 bytes).
struct Frame {
    float view[4];
    float params[4];
    float centre[4];
    float edge[4];
};
static_assert(sizeof(Frame) == 64);

// The group size handed to every dispatch here. The grid size beside it counts cells, not groups,
// so grids need not be multiples of 16.
constexpr GpuGrid kGroup{16, 16, 1};

// Every kernel the renderer looks up must be listed: mKernels is filled from this table alone, and
// its at() throws for a name that is not in it.
constexpr const char* kKernelNames[] = {
    "ink_clear",    "ink_marble",   "ink_splat",          "ink_resample",
    "ink_curl",     "ink_vorticity", "ink_divergence",    "ink_jacobi",
    "ink_gradient", "ink_advect_velocity", "ink_advect",  "ink_maccormack"};

// Any code other than 1 gets the second message, so a new code needs a branch of its own.
std::string inkErrorMessage(int code) {
    return code == 1 ? "tessaly.ink error 1: the placeholder texture could not be made"
                     : "tessaly.ink error 2: a fluid kernel is missing from the shader source";
}

// The ink grid's and the velocity grid's sizes in cells for a scene of the snapshot's size.
struct GridSizes {
    // Callers unpack this by position with structured bindings, so changing the order of the
    // fields would swap sizes without a compile error.
    int dw, dh, vw, vh;
};
// Rounds up so that the cells cover the whole scene: a width of 100 points with cells of 1.5 gives
// 67 cells, which span 100.5 points. The lower bounds keep a tiny or empty scene at 2 ink cells
// and 3 velocity cells a side. Both cell sizes must be above zero.
GridSizes gridSizes(const InkSnapshot& scene) {
    return {std::max(2, static_cast<int>(std::ceil(scene.width / scene.dyeCell))),
            std::max(2, static_cast<int>(std::ceil(scene.height / scene.dyeCell))),
            std::max(3, static_cast<int>(std::ceil(scene.width / scene.cell))),
            std::max(3, static_cast<int>(std::ceil(scene.height / scene.cell)))};
}

// The time steps of one frame's work: the head start's steps of 1/30 s, then the owed time (at
// most 0.1 s) in steps of at most `longestStep`.
std::vector<float> stepLengths(const InkWork& work) {
    // A negative head start counts as none; without the bound it would turn into a huge vector
    // size.
    std::vector<float> steps(static_cast<std::size_t>(std::max(work.headStart, 0)),
                             static_cast<float>(1.0 / 30));
    // With 0.04 s owed and a longest step of 1/60 s this gives two steps of 1/60 s and one of
    // about 0.0067 s. The 0.0001 s threshold drops the remainder that rounding leaves, which would
    // otherwise cost a full step. longestStep must be above zero, or the owed time would never
    // shrink.
    for (double owed = std::min(work.seconds, 0.1); owed > 0.0001;) {
        const double h = std::min(work.longestStep, owed);
        steps.push_back(static_cast<float>(h));
        owed -= h;
    }
    return steps;
}

// How much fluid work the processor does in one frame, in cells visited: a time step visits each
// velocity cell about 26 times (20 of them for the pressure) and each ink cell about 4 times. A
// large scene's head start (36 steps at 1512 x 982 points, about a second on a busy machine) is
// spread over the first frames so that no frame holds the main loop long; a small one still
// opens whole in its first frame.
constexpr double kCellVisitsPerFrame = 20e6;

// Returns how many head-start steps fit in this frame once the owed time has had its share. At
// 1512 x 982 points with cells of 4 and 1.5 the grids are 378 x 246 and 1008 x 655, so a step
// makes about 5.06 million visits and 3 steps fit; one owed step leaves 2 for the head start.
int headStartStepsNow(const InkWork& work, int dw, int dh, int vw, int vh) {
    const double perStep = 26.0 * vw * vh + 4.0 * dw * dh;
    const int owed = static_cast<int>(stepLengths({.seconds = work.seconds, .longestStep = work.longestStep}).size());
    const int affordable = static_cast<int>(kCellVisitsPerFrame / std::max(perStep, 1.0)) - owed;
    // At least one step runs even when the budget is spent, so that the head start comes to an end
    // on any grid size. The inner max keeps the upper bound from falling below the lower, which
    // std::clamp does not allow.
    return std::clamp(affordable, 1, std::max(work.headStart, 1));
}

// Alpha is fixed at 1 and fills the fourth lane of the colour's slot in Frame.
std::array<float, 4> linearColour(const SceneColor& colour) {
    return {static_cast<float>(SceneNumber::linear(colour.r)),
            static_cast<float>(SceneNumber::linear(colour.g)),
            static_cast<float>(SceneNumber::linear(colour.b)), 1};
}

} // namespace

// The message is built from the parameter, since the base class is initialised before the member
// of the same name.
InkRendererError::InkRendererError(int code)
    : std::runtime_error(inkErrorMessage(code)), code(code) {}

// What one scene keeps between frames. In ink, velocity and pressure the unnumbered texture holds
// the current values and the numbered ones are scratch that passes write before they are swapped
// or read back. With a fluid present, only ink is used among the textures.
struct InkRenderer::SceneState {
    std::shared_ptr<Texture> ink, ink1, ink2;
    std::shared_ptr<Texture> velocity, velocity1;
    std::shared_ptr<Texture> pressure, pressure1;
    std::shared_ptr<Texture> divergence, curl;
    // Size in points that the whole grid spans. It can exceed the scene's size, because the cell
    // counts are rounded up.
    std::array<float, 2> dyeExtent{1, 1};
    std::array<float, 2> velocityExtent{1, 1};
    // The fluid when it is computed on the processor; `ink` is then its uploaded copy.
    std::unique_ptr<InkFluid> fluid;
    // Kept between frames so that the half-float copy can reuse its memory.
    std::vector<std::uint16_t> upload;

    // Leaves the ink so that the picture can still be drawn. The next frame with work finds no
    // velocity, makes a new one and starts it at rest.
    void dropWorkTextures() {
        ink1.reset();
        ink2.reset();
        velocity.reset();
        velocity1.reset();
        pressure.reset();
        pressure1.reset();
        divergence.reset();
        curl.reset();
        if (fluid) fluid->dropMotion();
    }
};

// Builds the display pipeline, one compute pipeline per kernel and the fixed states. The kernels
// are built even when the fluid runs on the processor, so a missing one throws in either case.
InkRenderer::InkRenderer(const std::shared_ptr<platform::GpuDevice>& device, PixelFormat format,
                         PixelFormat depth, int sampleCount, bool watercolour, FluidPlace place)
    : mDevice(device), mWatercolour(watercolour),
      mFluidOnCpu(place == FluidPlace::cpu ||
                  (place == FluidPlace::automatic &&
                   SceneRenderPlan::isSoftwareRasteriser(device->name()))) {
    auto library =
        device->makeLibrary(SceneGpu::joined({SceneGpu::screenVertex(), kInkShaderSource}));
    const auto descriptor = SceneGpu::pipeline(
        *library, "scene_screen_vertex", watercolour ? "watercolour_fragment" : "neon_fragment",
        format, depth, sampleCount);
    mPipeline = device->makeRenderPipelineState(descriptor);
    for (const char* name : kKernelNames) {
        auto function = library->makeFunction(name);
        if (!function) throw InkRendererError(2);
        mKernels[name] = device->makeComputePipelineState(*function);
    }
    // The full-screen draw passes whatever the depth buffer holds and leaves its values unchanged.
    mFlat = device->makeDepthStencilState({.depthCompareFunction = platform::CompareFunction::always,
                                           .depthWriteEnabled = false});
    mSampler = device->makeSamplerState({.minFilter = platform::SamplerFilter::linear,
                                         .magFilter = platform::SamplerFilter::linear});
    // One pixel of four zero half floats, drawn in place of the ink while a scene has none.
    const std::uint16_t zero[4] = {0, 0, 0, 0};
    mPlaceholder = SceneGpu::onePixel(*device, PixelFormat::rgba16Float, zero, sizeof zero);
    if (!mPlaceholder || !mFlat || !mSampler) throw InkRendererError(1);
}

InkRenderer::~InkRenderer() = default;

std::shared_ptr<Texture> InkRenderer::inkTexture(const InteractiveScene& scene) const {
    const auto* state = mStates.find(scene);
    return state ? state->ink : nullptr;
}

std::shared_ptr<Texture> InkRenderer::velocityTexture(const InteractiveScene& scene) const {
    const auto* state = mStates.find(scene);
    if (!state) return nullptr;
    if (!state->fluid) return state->velocity;
    // A copy of the processor's velocity, made on request.
    const InkFluid& fluid = *state->fluid;
    // There is no velocity to copy once releaseResources has dropped the motion, until the next
    // frame with work fits the grids again.
    if (!fluid.hasMotion()) return nullptr;
    std::shared_ptr<Texture> texture;
    SceneGpu::fit(*mDevice, texture, PixelFormat::rgba16Float, fluid.velocityWidth(),
                  fluid.velocityHeight());
    if (!texture) return nullptr;
    std::vector<std::uint16_t> halves;
    fluid.velocityHalves(halves);
    // The row stride is 8 bytes a cell: four half floats of 2 bytes each.
    texture->replaceRegion(
        platform::GpuRegion::make2D(0, 0, fluid.velocityWidth(), fluid.velocityHeight()), 0,
        halves.data(), std::size_t(fluid.velocityWidth()) * 8);
    return texture;
}

// Returns {fresh, velocityNew}: whether the ink and the velocity set were newly made without
// content, which the caller must then fill. With inkOnly the velocity set is left as it is, even
// at a stale size, and the next full call replaces it.
std::pair<bool, bool> InkRenderer::ensureTextures(SceneState& s, const InkSnapshot& scene,
                                                  platform::ComputeCommandEncoder& encoder,
                                                  bool inkOnly) {
    const auto [dw, dh, vw, vh] = gridSizes(scene);
    const auto make = [&](PixelFormat format, int w, int h) {
        auto descriptor = platform::TextureDescriptor::texture2D(format, w, h, false);
        descriptor.usage = platform::TextureUsage::shaderRead | platform::TextureUsage::shaderWrite;
        descriptor.storageMode = platform::StorageMode::privateStorage;
        return mDevice->makeTexture(descriptor);
    };

    bool fresh = false;
    if (!s.ink || s.ink->width() != dw || s.ink->height() != dh) {
        auto made = make(PixelFormat::rgba16Float, dw, dh);
        // Both textures are needed to stretch. If there was no old ink, or the new grid could not
        // be made, the ink counts as fresh, and the caller still has to check it for null.
        if (s.ink && made) {
            // The old ink stretched onto the new grid: a resize keeps the picture.
            encoder.setComputePipelineState(mKernels.at("ink_resample"));
            encoder.setTexture(s.ink, 0);
            encoder.setTexture(made, 1);
            encoder.setSamplerState(mSampler, 0);
            encoder.setValue(Step{}, 0);
            encoder.dispatchThreads({dw, dh, 1}, kGroup);
        } else {
            fresh = true;
        }
        s.ink = made;
        // The scratch grids must match the ink's size, as they trade places with it in step. They
        // hold nothing worth keeping, so they are dropped here and made again below.
        s.ink1.reset();
        s.ink2.reset();
    }
    s.dyeExtent = {static_cast<float>(dw * scene.dyeCell), static_cast<float>(dh * scene.dyeCell)};
    if (inkOnly) return {fresh, false};
    if (!s.ink1) s.ink1 = make(PixelFormat::rgba16Float, dw, dh);
    if (!s.ink2) s.ink2 = make(PixelFormat::rgba16Float, dw, dh);

    bool velocityNew = false;
    // The velocity's size stands for the whole set: the six textures are replaced together, so
    // none keeps an older size. Unlike the ink, the motion is not stretched, so a resize that
    // changes this grid brings the fluid to rest.
    if (!s.velocity || s.velocity->width() != vw || s.velocity->height() != vh) {
        s.velocity = make(PixelFormat::rgba16Float, vw, vh);
        s.velocity1 = make(PixelFormat::rgba16Float, vw, vh);
        s.pressure = make(PixelFormat::r16Float, vw, vh);
        s.pressure1 = make(PixelFormat::r16Float, vw, vh);
        s.divergence = make(PixelFormat::r16Float, vw, vh);
        s.curl = make(PixelFormat::r16Float, vw, vh);
        velocityNew = true;
    }
    s.velocityExtent = {static_cast<float>(vw * scene.cell), static_cast<float>(vh * scene.cell)};
    return {fresh, velocityNew};
}

// Packs the marbling into the fixed-size record and paints the whole texture. Waves beyond the
// fourth and colours beyond the eighth are left out.
void InkRenderer::marble(const std::shared_ptr<Texture>& texture, const InkMarbling& marbling,
                         float cell, platform::ComputeCommandEncoder& encoder) {
    Marble m;
    m.direction[0] = marbling.direction[0];
    m.direction[1] = marbling.direction[1];
    m.band = marbling.band;
    m.lit = marbling.lit;
    m.cell = cell;
    // The count stays at 1 for an empty colour list, whose single entry is then the zeroed first
    // row of the record.
    m.count = static_cast<std::uint32_t>(std::clamp<std::size_t>(marbling.colours.size(), 1, 8));
    m.dark[0] = static_cast<std::uint32_t>(marbling.darkBands & 0xffffffffu);
    m.dark[1] = static_cast<std::uint32_t>(marbling.darkBands >> 32);
    for (std::size_t i = 0; i < std::min<std::size_t>(marbling.waves.size(), 4); ++i)
        std::memcpy(m.waves[i], marbling.waves[i].data(), sizeof m.waves[i]);
    for (std::size_t i = 0; i < std::min<std::size_t>(marbling.colours.size(), 8); ++i)
        std::memcpy(m.colours[i], marbling.colours[i].data(), sizeof m.colours[i]);
    m.figure[0] = marbling.figure;
    encoder.setComputePipelineState(mKernels.at("ink_marble"));
    encoder.setValue(m, 0);
    encoder.setTexture(texture, 0);
    encoder.dispatchThreads({texture->width(), texture->height(), 1}, kGroup);
}

void InkRenderer::clear(const std::shared_ptr<Texture>& texture,
                        platform::ComputeCommandEncoder& encoder) {
    encoder.setComputePipelineState(mKernels.at("ink_clear"));
    encoder.setValue(Step{}, 0);
    encoder.setSamplerState(mSampler, 0);
    encoder.setTexture(texture, 0);
    encoder.dispatchThreads({texture->width(), texture->height(), 1}, kGroup);
}

// Taking the work empties the scene's request, so this happens once a frame, before the choice
// between processor and kernels. On the kernel path the passes are recorded in the command buffer,
// which has to run ahead of the draw that samples the ink.
void InkRenderer::prepareFrame(InkScene& scene, const InkSnapshot& snapshot,
                               platform::CommandBuffer& commandBuffer, platform::Size) {
    auto work = scene.takeWork();
    if (mFluidOnCpu) {
        prepareOnCpu(scene, snapshot, std::move(work));
        return;
    }
    if (!work) {
        // Nothing to simulate, but a resized view must not show its old grid stretched past
        // the edge: the ink is resampled to the new size at once.
        SceneState* found = mStates.find(scene);
        if (!found || !found->ink) return;
        SceneState& s = *found;
        const auto [dw, dh, vw, vh] = gridSizes(snapshot);
        if (s.ink->width() == dw && s.ink->height() == dh) return;
        auto encoder = commandBuffer.makeComputeCommandEncoder();
        if (!encoder) return;
        // Ink only: a full call would also replace the velocity set and report it as new, and this
        // path does not clear it.
        ensureTextures(s, snapshot, *encoder, true);
        encoder->endEncoding();
        return;
    }
    SceneState& s = mStates.of(scene);
    const auto& style = scene.style();
    auto encoder = commandBuffer.makeComputeCommandEncoder();
    if (!encoder) return;
    const auto [fresh, velocityNew] = ensureTextures(s, snapshot, *encoder, false);
    // Making a texture can fail. The encoder still has to be ended before leaving.
    if (!s.ink || !s.velocity || !s.pressure) {
        encoder->endEncoding();
        return;
    }
    if (work->reset || fresh) {
        if (work->marbling)
            marble(s.ink, *work->marbling, static_cast<float>(style.dyeCell), *encoder);
        else
            clear(s.ink, *encoder);
    }
    // Clearing the pressure matters as much as clearing the velocity, because step starts its
    // pressure solve from the values of the step before. The scratch grids need no clearing, since
    // a step writes each of them before reading it.
    if (work->reset || work->stopsMotion || velocityNew) {
        clear(s.velocity, *encoder);
        clear(s.pressure, *encoder);
    }

    // Set once for all splats, as no other kernel is dispatched until the loop below is done.
    encoder->setComputePipelineState(mKernels.at("ink_splat"));
    const auto splat = [&](const std::shared_ptr<Texture>& grid, float c, const InkSplat& sp,
                           float inverseRadius2, float mode, float limit,
                           std::array<float, 4> value) {
        // The distance at which a Gaussian falls to exp(-4.6), about 1 %; cells farther out are
        // skipped. For a push of radius 20 the reach is about 42.9 points, so at x = 100 on cells
        // of 4 the window runs from column 14 to column 36.
        const float reach = std::sqrt(4.6f / inverseRadius2);
        const int x0 = std::max(0, static_cast<int>(std::floor((sp.x - reach) / c)));
        const int x1 = std::min(grid->width() - 1, static_cast<int>(std::ceil((sp.x + reach) / c)));
        const int y0 = std::max(0, static_cast<int>(std::floor((sp.y - reach) / c)));
        const int y1 =
            std::min(grid->height() - 1, static_cast<int>(std::ceil((sp.y + reach) / c)));
        // A splat wholly outside the grid leaves an empty window, which must not reach the
        // dispatch as a zero or negative size.
        if (x1 < x0 || y1 < y0) return;
        Step record;
        record.cell[0] = record.cell[1] = c;
        record.extent[0] = record.extent[1] = 0;
        record.limit = limit;
        record.origin[0] = static_cast<std::uint32_t>(x0);
        record.origin[1] = static_cast<std::uint32_t>(y0);
        record.centre[0] = sp.x;
        record.centre[1] = sp.y;
        record.inverseRadius2 = inverseRadius2;
        record.mode = mode;
        std::memcpy(record.value, value.data(), sizeof record.value);
        encoder->setValue(record, 0);
        encoder->setTexture(grid, 0);
        encoder->dispatchThreads({x1 - x0 + 1, y1 - y0 + 1, 1}, kGroup);
    };
    const bool light = style.medium == InkScene::Style::Medium::light;
    // Splats go in before the time steps, so that this frame's steps already carry them. One splat
    // may both push and lay ink. The ink's squared radius is 0.45 of the push's, which makes the
    // spot about two thirds as wide as the push around it.
    for (const InkSplat& sp : work->splats) {
        const float r = sp.radius;
        if (sp.pushes())
            splat(s.velocity, static_cast<float>(style.cell), sp, 1 / (r * r), 0, 100000,
                  {sp.vx, sp.vy, 0, 0});
        if (sp.hasInk())
            splat(s.ink, static_cast<float>(style.dyeCell), sp, 1 / (0.45f * r * r),
                  light ? 1.0f : 0.0f, work->limit, sp.colour);
    }

    // The whole head start runs in this frame here, whereas prepareOnCpu spreads it over several.
    for (float dt : stepLengths(*work)) step(s, scene, *work, dt, *encoder);
    encoder->endEncoding();
}

// The same order of work as the kernel path, carried out at once in the scene's InkFluid, with one
// upload at the end however many steps ran.
void InkRenderer::prepareOnCpu(InkScene& scene, const InkSnapshot& snapshot,
                               std::optional<InkWork> work) {
    const auto [dw, dh, vw, vh] = gridSizes(snapshot);
    const auto& style = scene.style();
    if (!work) {
        // Nothing to simulate, but a resized view shows its ink stretched to the new grid at once.
        SceneState* found = mStates.find(scene);
        if (!found || !found->fluid || !found->fluid->hasInk()) return;
        InkFluid& fluid = *found->fluid;
        if (fluid.inkWidth() == dw && fluid.inkHeight() == dh) return;
        fluid.resampleInk(dw, dh);
        found->dyeExtent = {static_cast<float>(dw * snapshot.dyeCell),
                            static_cast<float>(dh * snapshot.dyeCell)};
        uploadInk(*found);
        return;
    }
    SceneState& s = mStates.of(scene);
    // Made at the first frame with work and kept from then on; the ink texture only mirrors it.
    if (!s.fluid) s.fluid = std::make_unique<InkFluid>();
    InkFluid& fluid = *s.fluid;
    // A new velocity set comes back at rest, and a fresh ink grid comes back empty, ready for the
    // marbling.
    const auto [fresh, velocityNew] = fluid.fit(dw, dh, vw, vh);
    s.dyeExtent = {static_cast<float>(dw * snapshot.dyeCell),
                   static_cast<float>(dh * snapshot.dyeCell)};
    s.velocityExtent = {static_cast<float>(vw * snapshot.cell),
                        static_cast<float>(vh * snapshot.cell)};
    const float cell = static_cast<float>(style.cell);
    const float dyeCell = static_cast<float>(style.dyeCell);
    if (work->reset || fresh) {
        if (work->marbling)
            fluid.marble(*work->marbling, dyeCell);
        else
            fluid.clearInk();
    }
    if (work->reset || work->stopsMotion || velocityNew) fluid.clearMotion();
    const bool light = style.medium == InkScene::Style::Medium::light;
    for (const InkSplat& sp : work->splats) {
        if (sp.pushes()) fluid.pushVelocity(sp, cell);
        if (sp.hasInk()) fluid.layInk(sp, dyeCell, light, work->limit);
    }
    // Head-start steps beyond this frame's share go back to the scene for the next frames.
    if (work->headStart > 0) {
        const int now = headStartStepsNow(*work, dw, dh, vw, vh);
        // Hands back the rest before headStart is overwritten, as stepLengths below must see only
        // this frame's share. The share never exceeds the head start, so the remainder is zero or
        // more.
        scene.deferHeadStart(work->headStart - now);
        work->headStart = now;
    }
    InkFluid::StepParameters parameters{.cell = cell,
                                        .dyeCell = dyeCell,
                                        .vorticity = work->vorticity,
                                        .damping = work->damping,
                                        .fade = work->fade,
                                        .limit = work->limit};
    for (float dt : stepLengths(*work)) {
        parameters.dt = dt;
        fluid.step(parameters);
    }
    uploadInk(s);
}

void InkRenderer::uploadInk(SceneState& s) {
    const InkFluid& fluid = *s.fluid;
    // The texture follows the fluid's own grid size, so the copy below fills it exactly.
    SceneGpu::fit(*mDevice, s.ink, PixelFormat::rgba16Float, fluid.inkWidth(), fluid.inkHeight());
    if (!s.ink) return;
    fluid.inkHalves(s.upload);
    s.ink->replaceRegion(platform::GpuRegion::make2D(0, 0, fluid.inkWidth(), fluid.inkHeight()), 0,
                         s.upload.data(), std::size_t(fluid.inkWidth()) * 8);
}

// Advances the fluid by dt: swirl, pressure solve, velocity transport, then ink transport. Each
// pass reads what the pass before wrote, so the order is fixed. If a scratch texture could not be
// made the step is left out, and the splats already laid stay in place.
void InkRenderer::step(SceneState& s, const InkScene& scene, const InkWork& work, float dt,
                       platform::ComputeCommandEncoder& encoder) {
    if (!s.ink1 || !s.ink2 || !s.velocity1 || !s.pressure1 || !s.divergence || !s.curl) return;
    const auto& style = scene.style();
    const float cell = static_cast<float>(style.cell);
    const auto base = [&] {
        Step record;
        record.cell[0] = record.cell[1] = cell;
        record.extent[0] = s.velocityExtent[0];
        record.extent[1] = s.velocityExtent[1];
        record.dt = dt;
        return record;
    };
    const int vw = s.velocity->width(), vh = s.velocity->height();
    const int dw = s.ink->width(), dh = s.ink->height();
    // Textures are bound by their position in the list, so the order at each call must match the
    // kernel's bindings. The size is that of the grid being written.
    const auto run = [&](const char* kernel, const Step& record,
                         std::initializer_list<std::shared_ptr<Texture>> textures, int w, int h) {
        encoder.setComputePipelineState(mKernels.at(kernel));
        encoder.setValue(record, 0);
        encoder.setSamplerState(mSampler, 0);
        int index = 0;
        for (const auto& texture : textures) encoder.setTexture(texture, index++);
        encoder.dispatchThreads({w, h, 1}, kGroup);
    };

    if (work.vorticity > 0) {
        run("ink_curl", base(), {s.velocity, s.curl}, vw, vh);
        Step record = base();
        record.amount = work.vorticity;
        run("ink_vorticity", record, {s.velocity, s.curl, s.velocity1}, vw, vh);
        // The pass wrote its result to velocity1; the swap makes it current, so that the
        // divergence is taken from the new velocity.
        std::swap(s.velocity, s.velocity1);
    }
    run("ink_divergence", base(), {s.velocity, s.divergence}, vw, vh);
    auto from = s.pressure, to = s.pressure1;
    // Each pass reads one pressure grid and writes the other. The first pass starts from the last
    // step's pressure and is the only one with a keep of 0.8. The final swap leaves the newest
    // values in from, which becomes the pressure for the gradient and for the next step's start.
    for (int i = 0; i < 20; ++i) {
        Step record = base();
        record.keep = i == 0 ? 0.8f : 1.0f;
        run("ink_jacobi", record, {from, s.divergence, to}, vw, vh);
        std::swap(from, to);
    }
    s.pressure = from;
    s.pressure1 = to;
    // The corrected velocity goes to velocity1 and the advection writes back to velocity, so no
    // swap is needed after the two passes.
    run("ink_gradient", base(), {s.velocity, s.pressure, s.velocity1}, vw, vh);
    {
        Step record = base();
        // An exponential of the step's length makes the loss depend on the time passed, not on how
        // it is cut into steps: a damping of 1 keeps about 0.967 over 1/30 s, and two steps of
        // half that length keep the same in all.
        record.keep = std::exp(-work.damping * dt);
        record.amount = 0.2f;
        run("ink_advect_velocity", record, {s.velocity1, s.velocity}, vw, vh);
    }
    Step inkStep = base();
    inkStep.cell[0] = static_cast<float>(style.dyeCell);
    // Carries the ink forward into ink1, then back with a negated dt into ink2. In a MacCormack
    // scheme the gap between the original ink and this round trip measures the transport's error,
    // so all three grids go to the last pass.
    run("ink_advect", inkStep, {s.ink, s.velocity, s.ink1}, dw, dh);
    Step forward = inkStep;
    forward.dt = -dt;
    run("ink_advect", forward, {s.ink1, s.velocity, s.ink2}, dw, dh);
    Step correct = inkStep;
    // Fade and limit are applied in the last pass only, so they act once a step and do not disturb
    // the round trip.
    correct.keep = std::exp(-work.fade * dt);
    correct.limit = work.limit;
    run("ink_maccormack", correct, {s.ink, s.ink1, s.ink2, s.velocity}, dw, dh);
    // The finished ink is in ink2; the old ink becomes scratch.
    std::swap(s.ink, s.ink2);
}

// Draws the ink over the whole target. The view record carries the scene's size beside the ink
// grid's extent, because the two differ whenever the cells do not divide the scene evenly.
void InkRenderer::drawFrame(InkScene& scene, const InkSnapshot& snapshot,
                            platform::RenderCommandEncoder& encoder, platform::Size) {
    SceneState& s = mStates.of(scene);
    const auto& texture = s.ink ? s.ink : mPlaceholder;
    Frame frame{{static_cast<float>(snapshot.width), static_cast<float>(snapshot.height),
                 s.dyeExtent[0], s.dyeExtent[1]},
                {static_cast<float>(snapshot.dyeCell), 0, static_cast<float>(snapshot.amounts[0]),
                 static_cast<float>(snapshot.amounts[1])},
                {0, 0, 0, 0},
                {0, 0, 0, 0}};
    const auto centre = linearColour(snapshot.centre), edge = linearColour(snapshot.edge);
    std::memcpy(frame.centre, centre.data(), sizeof frame.centre);
    std::memcpy(frame.edge, edge.data(), sizeof frame.edge);
    SceneGpu::drawScreen(encoder, {mFlat, mPipeline, {texture}, {mSampler}}, frame);
}

// Frees the work grids but keeps the ink, so the scene can still be drawn. A scene without a state
// is passed over, and one that is not an InkScene is not settled.
void InkRenderer::releaseResources(const InteractiveScene& any) {
    if (auto* state = mStates.find(any)) state->dropWorkTextures();
    // The scene object is the caller's; settling it changes only its motion estimate.
    if (auto* scene = dynamic_cast<InkScene*>(const_cast<InteractiveScene*>(&any))) scene->settle();
    mStates.dropGone();
}

} // namespace tessaly
