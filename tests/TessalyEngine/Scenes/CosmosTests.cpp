/*
 * Tests the deep space scene and its renderer. The scene tests need no GPU: they change options,
 * click, shake and step time, then read the snapshot. The renderer tests draw scenes through a
 * SceneRenderProbe, are skipped without a device, and judge the pictures by brightness or by
 * comparing two of them. Photographs are found through a resolver shared by the whole process,
 * which ShippedAssets sets for as long as it lives, so it has to exist before the render that is
 * to load one.
 */
#include "tests/TessalyEngine/Scenes/SceneRenderProbe.hpp"

#include "Platform/Graphics/ImageCodec.hpp"
#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/Space/CosmosRenderer.hpp"
#include "TessalyEngine/Scenes/Space/CosmosScene.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace tessaly::testing {
namespace {

// The fixed seed makes runs repeat, and two scenes made with the same seed can be compared value
// for value. Clicks are given in points of this 800 x 500 size.
CosmosScene makeCosmos(SceneOptionValues options = {}, std::uint64_t seed = 3) {
    return CosmosScene(800, 500, CosmosScene::descriptor().resolve(options), seed);
}

// Finds the shipped scene files in the build's resource folder while a test runs.
struct ShippedAssets {
    // The resolver is global, so only one of these should be alive at a time: the first one
    // destroyed clears it for the other too.
    ShippedAssets() {
        SceneAssets::setResolve(
            [](const std::string& scene,
               const std::string& file) -> std::optional<std::filesystem::path> {
                const auto path =
                    std::filesystem::path(TESSALY_RESOURCES_DIR) / "Scenes" / scene / file;
                // A missing file is reported as no path, which is how the renderer learns that
                // there is no photograph.
                if (!std::filesystem::exists(path)) return std::nullopt;
                return path;
            });
    }
    // Puts back an empty resolver, so later tests start without files.
    ~ShippedAssets() { SceneAssets::setResolve({}); }
};

TEST(CosmosScene, DescriptorOptionsAndTurning) {
    const auto& d = CosmosScene::descriptor();
    EXPECT_EQ(d.id, "cosmos");
    EXPECT_EQ(d.title, "Deep Space");
    // Fatal, because the next lines index into the list.
    ASSERT_EQ(d.options->size(), 5u);
    EXPECT_EQ((*d.options)[0].values.size(), 3u);
    EXPECT_EQ((*d.options)[0].values[2].title, "NGC 1309");
    ASSERT_NE(NativeScenes::typeFor("cosmos"), nullptr);
    EXPECT_EQ(NativeScenes::typeFor("cosmos")->renderScaleLimit, 1.25);

    auto scene = makeCosmos();
    // A value outside the option's choices is refused, while a valid change returns true and shows
    // in the next snapshot.
    EXPECT_FALSE(scene.setOption("far", "yes"));
    EXPECT_TRUE(scene.setOption("far", "false"));
    EXPECT_FALSE(scene.snapshot().farGalaxies);
    EXPECT_EQ(scene.snapshot().distance, 3.4);
    EXPECT_TRUE(scene.setOption("size", "large"));
    EXPECT_EQ(scene.snapshot().distance, 2.7);

    // Equal seeds give the same starting turn and, after the same calls, the same novas.
    auto a = makeCosmos({}, 9), b = makeCosmos({}, 9);
    EXPECT_EQ(a.snapshot().turn, b.snapshot().turn);
    a.shake();
    b.shake();
    EXPECT_EQ(a.snapshot().novas, b.snapshot().novas);
    ASSERT_EQ(a.snapshot().novas.size(), 3u);
    // One shake made three novas, yet a second leaves four instead of six: the list is capped.
    a.shake();
    EXPECT_EQ(a.snapshot().novas.size(), 4u);

    // This galaxy turns the other way, so its angle falls as time passes.
    auto phantom = makeCosmos({{"galaxy", "phantom"}});
    const double before = phantom.snapshot().turn;
    phantom.update(0.1);
    EXPECT_LT(phantom.snapshot().turn, before);
}

TEST(CosmosScene, ClicksMakeNovasThatStayOnThePhotograph) {
    auto scene = makeCosmos();
    // A click on the galaxy's centre (the point under the screen centre, roughly) makes a nova.
    scene.pointer(ScenePointerKind::down, 0.5 * 800, 0.5 * 500);
    ASSERT_EQ(scene.snapshot().novas.size(), 1u);
    const Vec3 before = scene.snapshot().novas[0].place;
    // Casts the same screen point, given as fractions of the size, onto the galaxy's plane. No
    // update has run since the click, so the camera is the one the click used.
    const auto hit = scene.snapshot().camera.onPlane(0.5, 0.5, scene.aspect());
    ASSERT_TRUE(hit);
    EXPECT_NEAR(before.x, hit->x, 1e-9);
    EXPECT_NEAR(before.z, hit->z, 1e-9);
    // It turns with the galaxy.
    for (int i = 0; i < 60; ++i)
        scene.update(1.0 / 60);
    const Vec3 after = scene.snapshot().novas[0].place;
    // Turning about the vertical axis changes x and z but keeps their distance from the centre.
    EXPECT_NEAR(std::hypot(after.x, after.z), std::hypot(before.x, before.z), 1e-9);
    // Above the horizon: no nova, but the camera follows and the scene stays awake.
    scene.pointer(ScenePointerKind::down, 400, 0);
    // A ray above the horizon never meets the plane, so the count stays at one.
    EXPECT_EQ(scene.snapshot().novas.size(), 1u);
    EXPECT_FALSE(scene.isAtRest());
    // Changing the galaxy clears them; the size does not.
    scene.setOption("size", "small");
    EXPECT_EQ(scene.snapshot().novas.size(), 1u);
    scene.setOption("galaxy", "whirlpool");
    EXPECT_TRUE(scene.snapshot().novas.empty());
}

TEST(CosmosScene, SettlesUnlessItAlwaysMoves) {
    auto scene = makeCosmos();
    int frames = 0;
    // Counts the updates that still ask for a frame. The cap of 3600, one minute, keeps a scene
    // that never settles from hanging the test; the check for rest then fails.
    while (scene.update(1.0 / 60) && frames < 60 * 60)
        ++frames;
    EXPECT_TRUE(scene.isAtRest());
    EXPECT_GT(frames, 60 * 5);
    auto always = makeCosmos({{"motion", "always"}});
    // After six seconds without input the scene is held to 30 frames a second, but it never comes
    // to rest.
    for (int i = 0; i < 60 * 6; ++i)
        always.update(1.0 / 60);
    EXPECT_EQ(always.frameRateLimit(), 30);
    EXPECT_FALSE(always.isAtRest());
}

TEST(CosmosRenderer, DrawsThePhotographAndCoreAndRemembersMissingFiles) {
    SceneRenderProbe probe;
    if (!probe.device) GTEST_SKIP() << "no GPU device";
    {
        // Without a resolver the photograph is missing, and stays so for this renderer.
        CosmosRenderer renderer(probe.device, probe.format, probe.depth, 1);
        auto scene = makeCosmos({{"stars", "0"}, {"far", "false"}});
        probe.render(renderer, scene, 64, 40);
        EXPECT_EQ(renderer.missingPhotographs(), std::vector<std::string>{"pinwheel"});
        // The files can be found from here on, but the renderer has already noted the name as
        // missing and doesn't try again.
        ShippedAssets assets;
        probe.render(renderer, scene, 64, 40);
        EXPECT_TRUE(renderer.loadedPhotographs().empty());
    }
    // Has to outlive the renders below, which load photographs as they need them. A new renderer
    // is used with it, because the first one remembers its failure.
    ShippedAssets assets;
    const auto photograph = platform::decodeImageFile(std::filesystem::path(TESSALY_RESOURCES_DIR) /
                                                      "Scenes/cosmos/pinwheel.jpg");
    dumpPicture(photograph, "pinwheel");
    EXPECT_EQ(photograph.width(), photograph.height());
    // Centred and dark at the edges.
    EXPECT_GT(brightness(photograph.pixel(photograph.width() / 2, photograph.height() / 2)), 150);
    // Two pixels in from the corner, where the square photograph must have faded to black.
    EXPECT_LT(brightness(photograph.pixel(2, 2)), 5);

    CosmosRenderer renderer(probe.device, probe.format, probe.depth, 1);
    auto scene = makeCosmos();
    const int width = 640, height = 400;
    const auto picture = probe.render(renderer, scene, width, height);
    dumpPicture(picture, "cosmos");
    EXPECT_EQ(renderer.loadedPhotographs(), std::vector<std::string>{"pinwheel"});
    // Somewhere the galaxy is bright, and its middle near the centre of the view is well lit.
    double brightest = 0;
    // Looks over the whole picture, so the test doesn't depend on where the galaxy's turn puts its
    // bright parts.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            brightest = std::max(brightest, brightness(picture.pixel(x, y)));
    EXPECT_GT(brightest, 200);
    double galaxyMean = 0;
    for (int y = height / 2 - 10; y < height / 2 + 10; ++y)
        for (int x = width / 2 - 10; x < width / 2 + 10; ++x)
            galaxyMean += brightness(picture.pixel(x, y));
    // The square is 20 x 20 pixels, so the sum is divided by 400.
    EXPECT_GT(galaxyMean / 400, 40);

    // Switching galaxy drops the old photograph; releasing the scene drops the rest.
    scene.setOption("galaxy", "whirlpool");
    // A tiny picture is enough, since only the loading matters here.
    probe.render(renderer, scene, 32, 20);
    EXPECT_EQ(renderer.loadedPhotographs(), std::vector<std::string>{"whirlpool"});
    // The renderer stays usable after this: the nova picture below is drawn with it and loads its
    // photograph again.
    renderer.releaseResources(scene);
    EXPECT_TRUE(renderer.loadedPhotographs().empty());

    // A nova outshines its neighbourhood.
    auto flash = makeCosmos({{"stars", "0"}, {"far", "false"}});
    // The click lands at (440, 275), a little off the centre. Four steps of 0.1 then bring the
    // nova 0.4 seconds into its life.
    flash.pointer(ScenePointerKind::down, 0.55 * 800, 0.55 * 500);
    for (int i = 0; i < 4; ++i)
        flash.update(0.1);
    ASSERT_EQ(flash.snapshot().novas.size(), 1u);
    const auto nova = probe.render(renderer, flash, width, height);
    double novaBrightest = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            novaBrightest = std::max(novaBrightest, brightness(nova.pixel(x, y)));
    EXPECT_GT(novaBrightest, 250);
}

// The gas glow and the galaxy's frayed edge read from their tables (as on a CPU rasteriser) show
// as they do worked out for each pixel.
TEST(CosmosRenderer, TheNoiseTablesShowTheSamePicture) {
    SceneRenderProbe probe;
    if (!probe.device) GTEST_SKIP() << "no GPU device";
    ShippedAssets assets;
    // The last argument chooses between reading the noise from tables and working it out for each
    // pixel.
    CosmosRenderer tables(probe.device, probe.format, probe.depth, 1, true);
    CosmosRenderer exact(probe.device, probe.format, probe.depth, 1, false);
    auto scene = makeCosmos({{"stars", "0"}, {"far", "false"}});
    const auto fromTables = probe.render(tables, scene, 640, 400);
    dumpPicture(fromTables, "cosmos-noise-tables");
    // The scene isn't updated between the two renders, so both show the same moment and the noise
    // is all that can differ.
    EXPECT_LE(worstDifference(fromTables, probe.render(exact, scene, 640, 400)), 2);
}

TEST(CosmosRenderer, RegisteredForTheScene) {
    SceneRenderProbe probe;
    if (!probe.device) GTEST_SKIP() << "no GPU device";
    auto scene = makeCosmos();
    EXPECT_EQ(NativeSceneRenderers::keyFor(scene, probe.format, 1), "cosmos#1#81");
    // A null result would mean that no renderer is registered for the scene.
    EXPECT_NE(NativeSceneRenderers::make(scene, probe.device, probe.format, probe.depth, 1, tessaly::testing::pictureDecoder()),
              nullptr);
}

} // namespace
} // namespace tessaly::testing
