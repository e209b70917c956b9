/*
 * Lets a test steer a scene through public fields and read back which calls reached it and its
 * renderer. Scene calls append to lists and counters of the object, while renderer calls write
 * static fields of FlatRendererLog that outlive a single renderer, so a test that counts them
 * starts with reset(). A draw finds the scene's buffer by instanceID, makes it on first use,
 * refills it with the current colour and draws one triangle. The buffer stays until
 * releaseResources or the renderer's destruction. The two functions at the end hand out the tables
 * that tie both scene types to FlatRenderer.
 */
#pragma once

// A small native scene and its GPU renderer for tests and benchmarks of scene hosting: the scene
// fills the view with one colour (its "colour" option) and moves for a set number of frames after
// each press, move or shake; the renderer keeps one uniform buffer per scene, keyed by the scene's
// instanceID, and reports what it was asked through FlatRendererLog.

#include "Platform/Gpu/GpuBuffer.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPipelineState.hpp"
#include "Platform/Gpu/ShaderLibrary.hpp"
#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaly::testing {

class FlatScene : public InteractiveScene {
public:
    // Frames a press, a move or a shake keeps the scene moving for.
    static constexpr int kMotionFrames = 3;

    // Built on the first call and returned by reference, so each caller sees the same object.
    static const SceneDescriptor& descriptor() {
        static const SceneDescriptor descriptor = [] {
            SceneDescriptor d;
            d.id = "flat";
            d.title = "Flat";
            SceneDescriptor::Option colour;
            colour.id = "colour";
            colour.title = "Colour";
            colour.kind = SceneDescriptor::Option::Kind::colour;
            colour.defaultValue = "#ff0000";
            // While "true", the renderer reports the scene's picture as still loading.
            SceneDescriptor::Option loading;
            loading.id = "loading";
            loading.title = "Loading";
            loading.kind = SceneDescriptor::Option::Kind::toggle;
            loading.defaultValue = "false";
            d.options = {colour, loading};
            return d;
        }();
        return descriptor;
    }

    // Options absent from the map keep the field defaults, red and not loading. Nothing here is
    // added to the options list, so that list holds later setOption calls only.
    FlatScene(double width, double height, const SceneOptionValues& options, std::uint64_t seed)
        : width(width), height(height), seed(seed) {
        if (const auto found = options.find("colour"); found != options.end())
            colour = SceneColor::fromHex(found->second);
        if (const auto found = options.find("loading"); found != options.end())
            loading = found->second == "true";
    }

    void resize(double w, double h) override {
        width = w;
        height = h;
        ++resizes;
    }
    // Each call is recorded before it is checked, so a test sees the rejected ones too. The result
    // tells whether the value was taken, not whether it differs: setting the current colour again
    // still returns true. A "loading" value other than "true" or "false" falls through to the
    // colour check and returns false.
    bool setOption(const std::string& id, const std::string& value) override {
        options.emplace_back(id, value);
        if (id == "loading" && (value == "true" || value == "false")) {
            loading = value == "true";
            return true;
        }
        if (id != "colour") return false;
        // Text that does not parse leaves the old colour in place.
        const auto parsed = SceneColor::parsing(value);
        if (!parsed) return false;
        colour = *parsed;
        return true;
    }
    // Every kind is logged, but only down and move restart the motion; up and leave let the
    // countdown run on.
    void pointer(ScenePointerKind kind, double x, double y) override {
        pointers.push_back(kind);
        lastPointer = {x, y};
        if (kind == ScenePointerKind::down || kind == ScenePointerKind::move)
            framesLeft = kMotionFrames;
    }
    // Counts the current frame first, then tells whether more are due. From framesLeft = 3 the
    // next calls return true, true and false, and further calls stay at zero.
    bool update(double elapsed) override {
        steps.push_back(elapsed);
        if (framesLeft > 0) --framesLeft;
        return framesLeft > 0;
    }
    bool isAtRest() const override { return framesLeft == 0; }
    void setGravity(const Vec3& value) override { gravity = value; }
    void shake() override {
        ++shakes;
        framesLeft = kMotionFrames;
    }
    // These three answers come straight from fields the test sets; left empty, they give no value.
    std::optional<int> frameRateLimit() const override { return limit; }
    std::optional<int> leastMotionFrameRate() const override { return least; }
    std::optional<double> wakeAfter() const override { return wake; }

    double width, height;
    std::uint64_t seed;
    SceneColor colour{1, 0, 0};
    bool loading = false;
    // Starts moving: a new scene runs a few frames before it settles.
    int framesLeft = kMotionFrames;
    std::optional<int> limit;
    std::optional<int> least;
    std::optional<double> wake;
    std::vector<double> steps;
    std::vector<ScenePointerKind> pointers;
    std::vector<std::pair<std::string, std::string>> options;
    std::pair<double, double> lastPointer{0, 0};
    std::optional<Vec3> gravity;
    int resizes = 0;
    int shakes = 0;
};

// The same picture from a scene type that needs no multisampling and limits its render scale.
class PlainFlatScene final : public FlatScene {
public:
    static constexpr bool needsMultisampling = false;
    static constexpr double renderScaleLimit = 1.0;

    // Hides the base function rather than overriding it, so the new id shows only to code that
    // names PlainFlatScene itself. The copy keeps the title and both options.
    static const SceneDescriptor& descriptor() {
        static const SceneDescriptor descriptor = [] {
            SceneDescriptor d = FlatScene::descriptor();
            d.id = "flat-plain";
            return d;
        }();
        return descriptor;
    }
    using FlatScene::FlatScene;
};

// What flat renderers were asked, process-wide (the cache shares renderers between views).
struct FlatRendererLog {
    static inline int built = 0;
    static inline int draws = 0;
    // The pixel size of every draw, in order.
    static inline std::vector<platform::Size> drawSizes;
    static inline std::vector<std::uint64_t> released;
    // Scenes (by instanceID) whose picture is "still loading".
    static inline std::set<std::uint64_t> incomplete;
    // Buffers held by all flat renderers together: raised on a scene's first draw, lowered on
    // release and by the renderer's destructor.
    static inline int liveBuffers = 0;

    // Leaves liveBuffers alone, since renderers still alive hold those buffers and will subtract
    // them later; clearing it would take the count below zero.
    static void reset() {
        built = 0;
        draws = 0;
        drawSizes.clear();
        released.clear();
        incomplete.clear();
    }
};

class FlatRenderer final : public SceneRenderer {
public:
    FlatRenderer(const std::shared_ptr<platform::GpuDevice>& device, platform::PixelFormat format,
                 platform::PixelFormat depth, int sampleCount)
        : mDevice(device) {
        // Vertex numbers 0, 1 and 2 give the corners (0,0), (2,0) and (0,2), which become (-1,-1),
        // (3,-1) and (-1,3): one triangle that covers the whole view, so no vertex buffer is
        // needed.
        auto library = device->makeLibrary(R"(
#ifdef flat_vertex
void flat_vertex() {
    vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.5, 1.0);
}
#endif
#ifdef flat_fragment
layout(std140, TESSALY_BUFFER(0)) uniform Flat { vec4 fill; };
layout(location = 0) out vec4 result;
void flat_fragment() { result = fill; }
#endif
)");
        // The formats and the sample count have to match the render pass the pipeline is used in,
        // so they come from the caller.
        platform::RenderPipelineDescriptor descriptor;
        descriptor.vertexFunction = library->makeFunction("flat_vertex");
        descriptor.fragmentFunction = library->makeFunction("flat_fragment");
        descriptor.colorAttachments[0].pixelFormat = format;
        descriptor.depthAttachmentPixelFormat = depth;
        descriptor.rasterSampleCount = sampleCount;
        mPipeline = device->makeRenderPipelineState(descriptor);
        ++FlatRendererLog::built;
    }
    // Buffers of scenes that were not released go with the renderer, so their number is taken off
    // here.
    ~FlatRenderer() override { FlatRendererLog::liveBuffers -= static_cast<int>(mBuffers.size()); }

    void draw(InteractiveScene& scene, platform::RenderCommandEncoder& encoder,
              platform::Size size) override {
        FlatRendererLog::drawSizes.push_back(size);
        // The cast is unchecked, so this renderer may be paired only with FlatScene and types
        // derived from it, such as PlainFlatScene.
        auto& flat = static_cast<FlatScene&>(scene);
        // The lookup adds an empty entry for a scene not drawn before, which the next check fills.
        auto& buffer = mBuffers[scene.instanceID()];
        if (!buffer) {
            // 16 bytes hold the four floats of fill, the std140 layout of one vec4.
            buffer = mDevice->makeBuffer(16);
            ++FlatRendererLog::liveBuffers;
        }
        const float fill[4] = {float(flat.colour.r), float(flat.colour.g), float(flat.colour.b), 1};
        std::memcpy(buffer->contents(), fill, sizeof fill);
        encoder.setRenderPipelineState(mPipeline);
        encoder.setFragmentBuffer(buffer, 0, 0);
        encoder.drawPrimitives(platform::PrimitiveType::triangle, 0, 3);
        ++FlatRendererLog::draws;
    }
    void releaseResources(const InteractiveScene& scene) override {
        FlatRendererLog::released.push_back(scene.instanceID());
        // erase returns 0 or 1, so releasing a scene that was not drawn is logged but leaves the
        // count as it is.
        FlatRendererLog::liveBuffers -= static_cast<int>(mBuffers.erase(scene.instanceID()));
    }
    // A picture can be held back in two ways: by the scene's own option, or by its instanceID in
    // the log, which needs no call on the scene.
    bool isComplete(const InteractiveScene& scene) const override {
        return !static_cast<const FlatScene&>(scene).loading &&
               !FlatRendererLog::incomplete.contains(scene.instanceID());
    }

private:
    std::shared_ptr<platform::GpuDevice> mDevice;
    std::shared_ptr<platform::RenderPipelineState> mPipeline;
    std::map<std::uint64_t, std::shared_ptr<platform::GpuBuffer>> mBuffers;
};

inline const std::vector<SceneRendererRow>& flatRenderers() {
    static const std::vector<SceneRendererRow> rows = {
        SceneRendererRow::of<FlatScene, FlatRenderer>(),
        SceneRendererRow::of<PlainFlatScene, FlatRenderer>()};
    return rows;
}

inline const std::vector<SceneType>& flatSceneTypes() {
    static const std::vector<SceneType> types = {SceneType::of<FlatScene>(),
                                                 SceneType::of<PlainFlatScene>()};
    return types;
}

} // namespace tessaly::testing
