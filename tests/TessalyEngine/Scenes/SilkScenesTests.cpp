/*
 * Exercises the petals, ribbons and waves scenes without drawing them: their options, cloth grid,
 * pushes, ripples, breaths, frame rate and generated layers. Scenes are built through a wrapper
 * whose clock moves only when a test changes its time. That clock and the step passed to update
 * are separate, so a test that needs both ripple ages and cloth motion to progress must advance
 * each. The layer shape tests call the generators directly with seeded random streams, since the
 * number of draws is part of what they check.
 */
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/Silk/PetalsScene.hpp"
#include "TessalyEngine/Scenes/Silk/RibbonsScene.hpp"
#include "TessalyEngine/Scenes/Silk/WavesScene.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly {
namespace {

// The scene's clock reads time through this wrapper's own address, so a Clocked has to stay where
// it was built. A copy would share the scene but its time would have no effect on it.
template <typename Scene> struct Clocked {
    double time = 50.0;
    std::shared_ptr<Scene> scene;
    explicit Clocked(SceneOptionValues options = {}, double width = 400, double height = 300) {
        scene = std::make_shared<Scene>(width, height, Scene::descriptor().resolve(options), 9);
        scene->setNow([this] { return time; });
    }
    Scene* operator->() { return scene.get(); }
};

TEST(SilkScenes, DescriptorsShareOptionsWithTheirOwnLayerRanges) {
    struct Case {
        const SceneDescriptor& descriptor;
        const char* id;
        std::vector<std::string> marks;
        const char* standard;
    };
    for (const Case& c : {Case{PetalsScene::descriptor(), "petals", {"4", "6", "8"}, "6"},
                          Case{RibbonsScene::descriptor(), "ribbons", {"2", "4", "5"}, "4"},
                          Case{WavesScene::descriptor(), "waves", {"3", "6", "8"}, "6"}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.descriptor.id, c.id);
        ASSERT_EQ(c.descriptor.options->size(), 8u);
        const auto* layers = c.descriptor.option("layers");
        std::vector<std::string> marks;
        for (const auto& v : layers->values) marks.push_back(v.id);
        EXPECT_EQ(marks, c.marks);
        EXPECT_EQ(layers->defaultValue, c.standard);
        EXPECT_EQ(c.descriptor.presets->size(), 5u);
        EXPECT_TRUE(c.descriptor.option("shape")->advanced);
        EXPECT_TRUE(NativeScenes::typeFor(c.id));
        EXPECT_FALSE(NativeScenes::typeFor(c.id)->needsMultisampling);
        EXPECT_EQ(NativeScenes::typeFor(c.id)->renderScaleLimit, 1.25);
    }
    // Refused initial values fall back to the defaults.
    Clocked<PetalsScene> s(SceneOptionValues{{"layers", "12"}, {"colours", "#000000,#000000,#000000,#000000,"
                           "#000000,#000000,#000000,#000000,#000000,#000000,#000000,#000000,#000000"},
                           {"nonsense", "1"}});
    // 12 lies past the highest petals mark, 8, and the list of thirteen colours is refused too, so
    // both options return to their defaults. An unknown key is dropped and reads as empty.
    EXPECT_EQ(s->option("layers"), "6");
    EXPECT_EQ(s->palette().size(), 6u);
    EXPECT_FALSE(s->option("nonsense"));
}

TEST(SilkScenes, AZeroSizedSceneHasTheSmallestGrid) {
    Clocked<WavesScene> s({}, 0, 0);
    // A size of zero is raised to 1, and one point still needs a grid node on either side of it,
    // hence two columns and two rows.
    EXPECT_EQ(s->width(), 1);
    EXPECT_EQ(s->columns(), 2);
    EXPECT_EQ(s->rows(), 2);
    EXPECT_EQ(s->offsets().size(), 4u);
    Clocked<WavesScene> wide({}, 1440, 900);
    // Nodes are 16 points apart with one more to close the last cell: 1440 / 16 + 1 = 91. A
    // partial cell counts as whole, so 900 / 16 = 56.25 becomes 57, plus 1 is 58.
    EXPECT_EQ(wide->columns(), 91);
    EXPECT_EQ(wide->rows(), 58);
}

TEST(SilkScenes, OptionsReportOnlyLookChanges) {
    Clocked<RibbonsScene> s;
    // The result tells whether the look changed, not whether the value was accepted: 0.6 is
    // already the value, so nothing changes.
    EXPECT_FALSE(s->setOption("rim", "0.6"));
    EXPECT_TRUE(s->setOption("rim", "0.8"));
    EXPECT_EQ(s->looksVersion(), 1);
    EXPECT_FALSE(s->setOption("rim", "2"));
    EXPECT_FALSE(s->setOption("interaction", "1"));
    EXPECT_FALSE(s->wakeAfter());
    // This returns false although the option takes effect, because breathing alters when the cloth
    // moves and not how it looks. The wake time below shows that it was stored.
    EXPECT_FALSE(s->setOption("breathes", "slow"));
    ASSERT_TRUE(s->wakeAfter());
    EXPECT_GE(*s->wakeAfter(), 24);
    EXPECT_LE(*s->wakeAfter(), 36);
    // The breath is due: two gentle pushes set the cloth moving by itself.
    s.time += *s->wakeAfter();
    EXPECT_TRUE(s->update(1.0 / 60));
    EXPECT_GT(s->largestOffset(), 0);
    // A new clock reschedules the next breath from its own reading.
    double other = 1000;
    s->setNow([&] { return other; });
    // The new clock reads 1000 and the wait is 24 to 36 s, so the breath falls between 1024 and
    // 1036. A due time kept from the old clock, which started at 50, would be far below that.
    EXPECT_GE(*s->nextBreath(), 1024);
    EXPECT_LE(*s->nextBreath(), 1036);
}

TEST(SilkScenes, PushesAreCappedAndSettleToExactRest) {
    Clocked<PetalsScene> slow, fast;
    slow->push(200, 150, 90, 0);
    fast->push(200, 150, 500, 0);
    // Both pushes are beyond the cap, so 90 and 500 must leave identical velocities.
    EXPECT_EQ(slow->velocities(), fast->velocities());
    // Picks the node by row and column: 150 / 16 is row 9, 200 / 16 is column 12, and a width of
    // 400 gives 26 columns, so the index is 9 * 26 + 12 = 246.
    const auto centre = slow->velocities()[std::size_t(150 / 16) * slow->columns() + 200 / 16];
    EXPECT_GT(centre[0], 0);

    Clocked<PetalsScene> s;
    s->push(2000, 2000, 30, 0); // far outside: nothing
    EXPECT_TRUE(s->isAtRest());
    // A push this small is dropped, so that a barely moving pointer does not wake a resting scene.
    s->push(200, 150, 0.005, 0);
    EXPECT_TRUE(s->isAtRest());
    s->pointer(ScenePointerKind::move, 100, 100);
    s.time += 0.3;
    s->pointer(ScenePointerKind::move, 150, 100); // too late after the last sample: recorded only
    EXPECT_TRUE(s->isAtRest());
    s.time += 0.01;
    // The late sample above still became the new starting point, so this one, 0.01 s after it,
    // pushes by (30, 10).
    s->pointer(ScenePointerKind::move, 180, 110);
    EXPECT_FALSE(s->isAtRest());
    int frames = 0;
    // The loop ends when update reports that nothing moves any more. The limit of 2000 frames,
    // about 33 s, turns cloth that never settles into a failure instead of a hang.
    while (s->update(1.0 / 60) && frames < 2000) {
        s.time += 1.0 / 60;
        ++frames;
    }
    EXPECT_LT(frames, 2000);
    // Exact zero is expected, not a small remainder: the cloth must snap to rest, or a scene would
    // keep asking for frames.
    EXPECT_EQ(s->largestOffset(), 0);
    EXPECT_FALSE(s->box());
    EXPECT_TRUE(s->isAtRest());
}

TEST(SilkScenes, RipplesLiveTwoPointSixSecondsAndAtMostFourAtOnce) {
    Clocked<WavesScene> s;
    for (int i = 0; i < 5; ++i) s->pointer(ScenePointerKind::down, 10.0 * i, 0);
    ASSERT_EQ(s->waves().size(), 4u);
    // The fifth ripple pushes out the oldest, at x = 0, so the one at 10 is now in front.
    EXPECT_EQ(s->waves().front().x, 10);
    EXPECT_DOUBLE_EQ(s->waves().front().strength, 0.76);
    s.time += 2.5;
    EXPECT_TRUE(s->update(1.0 / 60));
    // The ripples are now 2.7 s old, past their 2.6 s life, so this update removes them and
    // reports rest.
    s.time += 0.2;
    EXPECT_FALSE(s->update(1.0 / 60));
    EXPECT_TRUE(s->waves().empty());

    Clocked<WavesScene> still(SceneOptionValues{{"interaction", "0"}});
    still->shake();
    EXPECT_TRUE(still->waves().empty());
    // With interaction off a direct push still sets velocities, and the next update clears them at
    // once.
    still->push(100, 100, 20, 0);
    EXPECT_FALSE(still->isAtRest());
    still->update(1.0 / 60);
    EXPECT_TRUE(still->isAtRest());
}

TEST(SilkScenes, FrameRateIsFullOnlyJustAfterATouch) {
    Clocked<RibbonsScene> s;
    EXPECT_EQ(s->frameRateLimit(), 30);
    // Lifting the pointer counts as a touch. The limit is gone 0.5 s later and back at 30 by 0.65
    // s.
    s->pointer(ScenePointerKind::up, 5, 5);
    s.time += 0.5;
    EXPECT_FALSE(s->frameRateLimit());
    s.time += 0.15;
    EXPECT_EQ(s->frameRateLimit(), 30);
}

TEST(SilkScenes, LayersAreCachedByShapeCountAndSize) {
    Clocked<PetalsScene> s;
    const auto first = s->layers();
    EXPECT_EQ(first.size(), 6u);
    EXPECT_EQ(s->layersKey(), "1#6#400x300");
    // Colours are not part of the key, so a new palette keeps the same layers. Shape, layer count
    // and size are, and even one point of width gives others.
    s->setOption("colours", SilkScene::palettes()[1].colours);
    EXPECT_EQ(s->layers(), first);
    s->setOption("shape", "2");
    EXPECT_NE(s->layers(), first);
    s->setOption("shape", "1");
    EXPECT_EQ(s->layers(), first);
    s->resize(401, 300);
    EXPECT_NE(s->layers(), first);
    // The same shape number differs between kinds because the salts differ.
    Clocked<RibbonsScene> ribbons;
    Clocked<WavesScene> waves;
    EXPECT_NE(ribbons->layers()[0], waves->layers()[0]);
}

TEST(SilkLayerShapes, GeneratorsDrawTheirValuesInOrder) {
    struct Case {
        const char* name;
        SilkScene::LayerMaker make;
        int draws; // per layer, after the leading draws
        int leading;
    };
    for (const Case& c : {Case{"ribbons", &RibbonsScene::makeLayers, 16, 2},
                          Case{"waves", &WavesScene::makeLayers, 13, 0}}) {
        SCOPED_TRACE(c.name);
        SceneRandom a(77), b(77), spare(1);
        // The empty request uses its own generator, so a stays in step with b for the count that
        // follows.
        EXPECT_TRUE(c.make(0, 1.6, spare).empty());
        const auto layers = c.make(5, 1.6, a);
        EXPECT_EQ(layers.size(), 5u);
        // Advances b by hand, 2 + 5 * 16 = 82 draws for ribbons and 65 for waves. Equal generators
        // then prove the count. One draw more or less in a generator would shift every later value
        // for the same seed.
        for (int i = 0; i < c.leading + 5 * c.draws; ++i) b.next();
        EXPECT_EQ(a, b);
    }
    // A blade takes nine draws as a lens and ten as a crescent.
    SceneRandom r(3), count(3);
    const auto blades = PetalsScene::makeLayers(4, 1.6, r);
    int draws = 2;
    // The third number of a blade's second part tells a crescent from a lens, so four blades take
    // between 2 + 4 * 9 = 38 and 42 draws.
    for (const auto& blade : blades) draws += blade[1][2] > 0.5f ? 10 : 9;
    for (int i = 0; i < draws; ++i) count.next();
    EXPECT_EQ(r, count);
}

TEST(SilkLayerShapes, SingleLayersSitInTheMiddleWithTheirBasePalette) {
    for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
        SceneRandom r(seed);
        const auto blade = PetalsScene::makeLayers(1, 1.6, r)[0];
        EXPECT_GE(std::min(blade[3][1], blade[3][2]), 0.38f - 0.08f - 1e-6f);
        SceneRandom q(seed);
        const auto dune = WavesScene::makeLayers(1, 1.6, q)[0];
        EXPECT_NEAR(dune[0][0], 0.5, 0.03 + 1e-6);
        SceneRandom p(seed);
        const auto ribbon = RibbonsScene::makeLayers(1, 1.6, p)[0];
        EXPECT_NEAR(std::hypot(ribbon[0][0] - 0.8, ribbon[0][1] - 0.5), 0, 0.05 + 1e-6);
        EXPECT_NEAR(ribbon[3][2], 0.375, 0.08 + 1e-6);
    }
    // Palette positions stay in range for every kind.
    SceneRandom r(11);
    for (const auto& blade : PetalsScene::makeLayers(8, 1.6, r))
        for (float p : {blade[3][1], blade[3][2]}) {
            EXPECT_GE(p, 0.05f);
            EXPECT_LE(p, 1.0f);
        }
    for (const auto& dune : WavesScene::makeLayers(8, 1.6, r)) {
        EXPECT_GE(dune[0][2], 0.05f);
        EXPECT_LE(dune[0][2], 0.85f);
        EXPECT_GE(dune[0][3], 0.0f);
        EXPECT_LE(dune[0][3], 1.0f);
    }
}

TEST(SilkScenes, TheLinearPaletteResamplesToSixStops) {
    Clocked<WavesScene> one(SceneOptionValues{{"colours", "#ffffff"}});
    const auto stops = one->linearPalette();
    for (const auto& stop : stops) EXPECT_EQ(stop, (std::array<float, 4>{1, 1, 1, 1}));
    Clocked<WavesScene> two(SceneOptionValues{{"colours", "#000000,#ffffff"}});
    const auto ramp = two->linearPalette();
    EXPECT_FLOAT_EQ(ramp[0][0], 0);
    // Six stops split the ramp into fifths, so stop 1 is 0.2. Blending happens on the sRGB values
    // and conversion comes after; blending in linear light would give 0.2 here.
    EXPECT_NEAR(ramp[1][0], 0.0331048, 1e-5); // sRGB 0.2 in linear light
    EXPECT_FLOAT_EQ(ramp[5][0], 1);
}

} // namespace
} // namespace tessaly
