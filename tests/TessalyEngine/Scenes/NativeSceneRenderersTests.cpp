/*
 * Checks the process-wide cache that shares renderers between scene views. A View fetches its
 * renderer with make() and counts itself as a user with use(); destroy() hands that use back
 * through done(), which frees the scene's state in the renderer and schedules a drop ten seconds
 * later. When the drop fires, the renderer goes only if nobody uses it. The test renderers count
 * their builds in static counters that run on from test to test, so the tests compare differences
 * and not totals.
 */
#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace tessaly {
namespace {

using platform::PixelFormat;

// Each Tag gives a separate type with its own descriptor and id, such as "test-1", so one body
// serves as several kinds of scene. The scene has no behaviour of its own: it is at rest from the
// start and refuses every option.
template <int Tag> class TestScene final : public InteractiveScene {
public:
    static const SceneDescriptor& descriptor() {
        static const SceneDescriptor descriptor = [] {
            SceneDescriptor d;
            d.id = "test-" + std::to_string(Tag);
            d.title = d.id;
            return d;
        }();
        return descriptor;
    }
    void resize(double, double) override {}
    bool setOption(const std::string&, const std::string&) override { return false; }
    void pointer(ScenePointerKind, double, double) override {}
    bool update(double) override { return false; }
    bool isAtRest() const override { return true; }
};

using SceneA = TestScene<1>;
using SceneB = TestScene<2>;
using SceneC = TestScene<3>;
using Unserved = TestScene<4>;

// Counts how often renderers are built and keeps a little state per scene, as real ones keep
// textures.
class CountingRenderer final : public SceneRenderer {
public:
    static inline int built = 0;

    // The device is ignored, which is why the tests can pass a null one. The last parameter
    // receives the extra argument given to SceneRendererRow::of in testRows().
    CountingRenderer(const std::shared_ptr<platform::GpuDevice>&, PixelFormat format, PixelFormat,
                     int sampleCount, bool variant = false)
        : format(format), sampleCount(sampleCount), variant(variant) {
        ++built;
    }
    void draw(InteractiveScene& scene, platform::RenderCommandEncoder&, platform::Size) override {}
    void prepare(InteractiveScene& scene, platform::CommandBuffer&, platform::Size) override {}
    // Gives a scene an entry without drawing anything. isComplete() is true exactly while that
    // entry exists, so it shows whether releaseResources() has run for the scene.
    void remember(const InteractiveScene& scene) { state[scene.instanceID()] = 1; }
    void releaseResources(const InteractiveScene& scene) override { state.erase(scene.instanceID()); }
    bool isComplete(const InteractiveScene& scene) const override {
        return state.contains(scene.instanceID());
    }

    PixelFormat format;
    int sampleCount;
    bool variant;
    std::map<std::uint64_t, int> state;
};

class BrokenRenderer final : public SceneRenderer {
public:
    static inline int attempts = 0;
    BrokenRenderer(const std::shared_ptr<platform::GpuDevice>&, PixelFormat, PixelFormat, int) {
        // Counted before the throw, so that a failed build is still seen.
        ++attempts;
        throw std::runtime_error("shader did not compile");
    }
    void draw(InteractiveScene&, platform::RenderCommandEncoder&, platform::Size) override {}
};

// SceneA and SceneB share a renderer class but differ in the extra argument, SceneC's renderer
// throws when built, and Unserved has no row at all.
const std::vector<SceneRendererRow>& testRows() {
    static const std::vector<SceneRendererRow> rows = {
        SceneRendererRow::of<SceneA, CountingRenderer>(false),
        SceneRendererRow::of<SceneB, CountingRenderer>(true),
        SceneRendererRow::of<SceneC, BrokenRenderer>(),
    };
    return rows;
}

// A scene view as far as the cache sees it.
struct View {
    std::shared_ptr<InteractiveScene> scene;
    std::shared_ptr<SceneRenderer> renderer;
    std::string key;

    template <typename Scene>
    static View of(int sampleCount, PixelFormat format = PixelFormat::bgra8Unorm_srgb) {
        View view;
        view.scene = std::make_shared<Scene>();
        view.renderer = NativeSceneRenderers::make(testRows(), *view.scene, nullptr, format,
                                                   PixelFormat::depth32Float, sampleCount);
        // Without a renderer the view returns before use(), so a failed view is not counted as a
        // user. Its key stays empty, and destroy() is meant only for views that did get a
        // renderer.
        if (!view.renderer) return view;
        view.key = NativeSceneRenderers::key(Scene::descriptor().id, format, sampleCount);
        NativeSceneRenderers::use(view.key);
        return view;
    }
    void destroy() {
        // The scene is passed along so that its state in the shared renderer can be freed. The
        // drop is timed on the shared main loop, which tests step through with a
        // ManualMainLoopScope. The view keeps its scene afterwards, so a test can still ask the
        // renderer about it.
        NativeSceneRenderers::done(key, *scene, platform::MainLoop::shared());
        renderer = nullptr;
    }
};

// The cache lives for the whole process: every test uses sample counts of its own, so its keys
// are its own.

TEST(NativeSceneRenderers, KeysNameTheSceneSampleCountAndFormatNumber) {
    // The format is passed before the sample count, but in the key the count comes first and the
    // format follows as its number.
    EXPECT_EQ(NativeSceneRenderers::key("dice", PixelFormat::bgra8Unorm_srgb, 4), "dice#4#81");
    EXPECT_EQ(NativeSceneRenderers::key("waves", PixelFormat::rgba16Float, 1), "waves#1#115");
}

TEST(NativeSceneRenderers, ViewsOfOneKeyShareOneRenderer) {
    platform::ManualMainLoopScope loop;
    const int before = CountingRenderer::built;
    View first = View::of<SceneA>(101);
    View second = View::of<SceneA>(101);
    View otherSamples = View::of<SceneA>(102);
    View otherFormat = View::of<SceneA>(101, PixelFormat::bgra8Unorm);
    View otherKind = View::of<SceneB>(101);

    EXPECT_EQ(first.renderer, second.renderer);
    EXPECT_NE(first.renderer, otherSamples.renderer);
    EXPECT_NE(first.renderer, otherFormat.renderer);
    EXPECT_NE(first.renderer, otherKind.renderer);
    // Five views need four builds: the first two share one, while the other sample count, format
    // and scene type each take their own.
    EXPECT_EQ(CountingRenderer::built - before, 4);

    // Two scene types on one renderer class: each is built with its own extra argument.
    EXPECT_FALSE(std::static_pointer_cast<CountingRenderer>(first.renderer)->variant);
    EXPECT_TRUE(std::static_pointer_cast<CountingRenderer>(otherKind.renderer)->variant);
    EXPECT_EQ(std::static_pointer_cast<CountingRenderer>(otherSamples.renderer)->sampleCount, 102);
}

TEST(NativeSceneRenderers, TheLastViewsRendererIsDroppedTenSecondsLater) {
    struct Case {
        double reopenAfter;
        bool reused;
    };
    int sampleCount = 201;
    // The limit is exact: a view opened 9.9 s after the close finds the old renderer, one opened
    // at 10 s does not. Each case has its own sample count, 201 to 204, so it cannot pick up a
    // renderer or a user count left by the case before.
    for (const Case c : {Case{5, true}, Case{9.9, true}, Case{10, false}, Case{11, false}}) {
        SCOPED_TRACE(c.reopenAfter);
        platform::ManualMainLoopScope scope;
        View view = View::of<SceneA>(sampleCount);
        // Held here so that a renderer built after the drop cannot take over its address.
        const std::shared_ptr<SceneRenderer> renderer = view.renderer;
        view.destroy();
        scope.loop().advance(c.reopenAfter);
        View again = View::of<SceneA>(sampleCount);
        EXPECT_EQ(again.renderer == renderer, c.reused);
        ++sampleCount;
    }
}

// Opening a view again does not cancel a pending drop, which looks at the count only when it
// fires. The first view closes at 0 s, and the second opens at 3 s and closes at 8 s. The drop due
// at 10 s therefore finds no user, and the view opened at 10.5 s gets a new renderer, only 2.5 s
// after the last close.
TEST(NativeSceneRenderers, APendingDropFiresWhenTheCountIsBackAtZero) {
    platform::ManualMainLoopScope scope;
    View first = View::of<SceneA>(301);
    const auto renderer = first.renderer;
    first.destroy();
    scope.loop().advance(3);
    View second = View::of<SceneA>(301);
    EXPECT_EQ(second.renderer, renderer);
    scope.loop().advance(5);
    second.destroy(); // at 8 s: a second drop is due at 18 s
    scope.loop().advance(2.5); // the first drop, due at 10 s, has found the count at 0
    View third = View::of<SceneA>(301);
    EXPECT_NE(third.renderer, renderer);
}

TEST(NativeSceneRenderers, DoneNeverCountsBelowZero) {
    platform::ManualMainLoopScope scope;
    View view = View::of<SceneA>(401);
    const auto renderer = view.renderer;
    NativeSceneRenderers::done(view.key, scope.loop());
    NativeSceneRenderers::done(view.key, scope.loop()); // no users: stays at 0 and schedules another drop
    NativeSceneRenderers::use(view.key);  // one user, not -1 + 1
    // The drops scheduled by both done() calls are due at 10 s and find one user, so the renderer
    // stays. Had the count gone to -1, use() would only have brought it back to 0 and the renderer
    // would be gone.
    scope.loop().advance(10.5);
    View again = View::of<SceneA>(401);
    EXPECT_EQ(again.renderer, renderer);

    // done() for a key nobody ever used schedules its drop all the same.
    const SceneA scene;
    // Calls make() directly and never use(), so this key has an entry but no user. Holding the
    // pointer also keeps a later renderer from getting the same address.
    const auto unused = NativeSceneRenderers::make(testRows(), scene, nullptr,
                                                   PixelFormat::bgra8Unorm_srgb,
                                                   PixelFormat::depth32Float, 402);
    NativeSceneRenderers::done(NativeSceneRenderers::key("test-1", PixelFormat::bgra8Unorm_srgb, 402),
                               scope.loop());
    scope.loop().advance(10);
    EXPECT_NE(View::of<SceneA>(402).renderer, unused);
}

TEST(NativeSceneRenderers, ScenesWithoutAWorkingRendererGetNone) {
    platform::ManualMainLoopScope scope;
    // Stays open through the failures below, so the last lookup can show that they left this entry
    // alone.
    View cached = View::of<SceneA>(501);
    const int attempts = BrokenRenderer::attempts;
    EXPECT_EQ(View::of<SceneC>(501).renderer, nullptr);
    EXPECT_EQ(View::of<SceneC>(501).renderer, nullptr);
    EXPECT_EQ(BrokenRenderer::attempts - attempts, 2) << "a failed build leaves no entry behind";

    const int built = CountingRenderer::built;
    EXPECT_EQ(View::of<Unserved>(501).renderer, nullptr);
    EXPECT_EQ(View::of<SceneA>(501).renderer, cached.renderer);
    EXPECT_EQ(CountingRenderer::built, built);
}

TEST(NativeSceneRenderers, TearingDownAViewFreesOnlyItsScenesState) {
    platform::ManualMainLoopScope scope;
    View first = View::of<SceneA>(601);
    View second = View::of<SceneA>(601);
    // Both views share this renderer, so it holds state for both scenes. The reference stays good
    // even after both are destroyed: the cache drops the renderer only ten seconds later, and this
    // test never advances the clock.
    auto& renderer = static_cast<CountingRenderer&>(*first.renderer);
    renderer.remember(*first.scene);
    renderer.remember(*second.scene);

    first.destroy();
    EXPECT_FALSE(renderer.isComplete(*first.scene));
    EXPECT_TRUE(renderer.isComplete(*second.scene));

    // A scene made after another was released is never taken for it, even where it reuses
    // the memory, and a copy is a scene of its own.
    const std::uint64_t released = second.scene->instanceID();
    second.destroy();
    // Lets the scene itself go, so the next one may be given the same address; only the instance
    // id, saved above, tells them apart.
    second.scene.reset();
    const auto next = std::make_shared<SceneA>();
    EXPECT_NE(next->instanceID(), released);
    EXPECT_FALSE(renderer.isComplete(*next));
    const SceneA copy = static_cast<const SceneA&>(*next);
    EXPECT_NE(copy.instanceID(), next->instanceID());
}

TEST(NativeSceneRenderers, RedrawRequestsNameTheScene) {
    const SceneA scene;
    platform::NotificationCenter centre;
    const void* heard = nullptr;
    // The scene's address is the notification's object, which lets an observer listen to one scene
    // alone. `heard` starts out null, so the check below also fails if nothing is posted.
    auto token = centre.addObserver("tessaly.scene.needsDrawing", &scene,
                                    [&](const platform::Notification& n) { heard = n.object; });
    postSceneNeedsDrawing(centre, scene);
    EXPECT_EQ(heard, &scene);
}

} // namespace
} // namespace tessaly
