/*
 * Drives one wallpaper backdrop controller through a simulated window server with two 200 by 100
 * screens side by side, and checks windows, pixels, scene state and energy use. The tests share
 * the fixture's controller, server, conditions and energy policy, and change what is shown by
 * giving the controller sources, scene options or switches. Time moves on through advance(), so a
 * check made before it tests what happens at once, and a check made after it tests the result of a
 * fade, a timer or a running scene. Views and scenes are mostly fetched after a first second, once
 * the start is over, and then held to see what later changes do to them.
 */
#include "tests/TessalyEngine/Overlay/BackdropTestSupport.hpp"

#include "Platform/Windowing/WindowLevel.hpp"
#include "TessalyEngine/Scenes/EnergyPolicy.hpp"
#include "TessalyEngine/Scenes/TiltController.hpp"

namespace tessaly::testing {
namespace {

TEST_F(BackdropTest, EnablingMakesBlackDesktopWindowsThenPicturesFadeIn) {
    // No source has been set yet, so the windows have only black to show, which the pixel checks
    // below depend on.
    controller->setEnabled(true);
    const auto windows = controller->windows();
    // An assertion rather than an expectation, because the test goes on to index both entries.
    ASSERT_EQ(windows.size(), 2u);
    for (const auto& window : windows) {
        EXPECT_EQ(window->level(), platform::WindowLevel::kDesktop);
        EXPECT_TRUE(window->ignoresMouseEvents());
        EXPECT_EQ(window->collectionBehavior(), 81u);
        EXPECT_DOUBLE_EQ(window->alphaValue(), 1);
    }
    EXPECT_EQ(windows[0]->frame(), (platform::Rect{0, 0, 200, 100}));
    EXPECT_EQ(windows[1]->frame(), (platform::Rect{200, 0, 200, 100}));
    // Just past the end of the fade, so that the pixels read are final and not a blend.
    advance(WallpaperBackdropController::fade + 0.01);
    EXPECT_TRUE(near(middle(1), kBlack));
    EXPECT_TRUE(near(middle(2), kBlack));

    // Enabling again changes nothing.
    controller->setEnabled(true);
    EXPECT_EQ(controller->windows(), windows);

    // The shared picture cross-fades in on every display without a source of its own.
    controller->setSources({{kRightKey, picture("blue", kBlue)}});
    controller->setSource(picture("red", kRed));
    advance(0.7);
    EXPECT_TRUE(near(middle(1), kRed));
    EXPECT_TRUE(near(middle(2), kBlue));
    EXPECT_EQ(controller->sourceForDisplay(kRightKey)->url.path().filename(), "blue.png");
    // Pictures do not count as scenes, so with one on each display the list of shown scenes stays
    // empty.
    EXPECT_TRUE(controller->shownScenes().empty());
    EXPECT_TRUE(controller->weatherSurfaces(server->screens()[0]).empty());
}

TEST_F(BackdropTest, StoppingFadesTheWindowsOutOrRemovesThemAtOnce) {
    controller->setSource(sceneFolder("flat", kGreen));
    controller->setEnabled(true);
    advance(1);
    auto scene = nativeScene(kLeftKey);
    ASSERT_TRUE(scene);
    // Taken before the controller is disabled, since its own list is empty immediately afterwards
    // while the windows themselves are still fading.
    const auto windows = controller->windows();
    controller->setEnabled(false);
    EXPECT_TRUE(controller->windows().empty());
    // The scene stops as soon as the controller is disabled and does not run on during the fade.
    EXPECT_TRUE(scene->isPaused());
    EXPECT_TRUE(windows[0]->isVisible()) << "fading out";
    advance(WallpaperBackdropController::fade + 0.05);
    EXPECT_FALSE(windows[0]->isVisible());
    EXPECT_EQ(scene->layer()->superlayer(), nullptr);

    // With reduced motion there is no fade, so the window must be gone without any time passing.
    server->setReduceMotion(true);
    controller->setEnabled(true);
    const auto again = controller->windows();
    controller->setEnabled(false);
    EXPECT_FALSE(again[0]->isVisible());
}

TEST_F(BackdropTest, SceneToPictureRemovesTheSceneAtOnce) {
    controller->setSource(sceneFolder("flat", kGreen));
    controller->setEnabled(true);
    advance(1);
    auto scene = nativeScene(kLeftKey);
    ASSERT_TRUE(scene);
    ASSERT_TRUE(scene->hasPicture());
    EXPECT_TRUE(controller->wallpaperView(kLeftKey)->isCovered());
    // The folder was made with green, so a red pixel shows that the scene itself is drawing.
    EXPECT_TRUE(near(middle(1), kRed)) << "the flat scene's default colour";

    // Only the left display gets a source of its own; the shared scene still applies to the right
    // one.
    controller->setSources({{kLeftKey, picture("blue", kBlue)}});
    // No time passes before these three checks, so the scene must be paused, detached and no
    // longer covering the wallpaper view within the call itself. Only the picture's appearance
    // takes time.
    EXPECT_TRUE(scene->isPaused());
    EXPECT_EQ(sceneLayers(kLeftKey), 0u);
    EXPECT_FALSE(controller->wallpaperView(kLeftKey)->isCovered());
    advance(0.7);
    EXPECT_TRUE(near(middle(1), kBlue));
    EXPECT_TRUE(near(middle(2), kRed)) << "the other display's scene runs on";
}

TEST_F(BackdropTest, NativeSceneChangeKeepsTheOldSceneUntilTheNewPicture) {
    controller->setSource(sceneFolder("flat", kGreen));
    controller->setEnabled(true);
    advance(1);
    auto first = nativeScene(kLeftKey);
    ASSERT_TRUE(first);

    // The new scene's picture is still loading: the old scene stays, paused, for 2.5 s.
    controller->setSceneOptions({{"flat-plain", {{"loading", "true"}, {"colour", "#0000ff"}}}});
    controller->setSources({{kLeftKey, sceneFolder("flat-plain", kGreen)}});
    auto second = nativeScene(kLeftKey);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->isPaused());
    // The retiring scene and its successor both have a layer during the hand-over.
    EXPECT_EQ(sceneLayers(kLeftKey), 2u);
    advance(1.0);
    EXPECT_FALSE(second->hasPicture());
    EXPECT_TRUE(near(middle(1), kRed)) << "the old scene on show";
    EXPECT_EQ(sceneLayers(kLeftKey), 2u);
    // Together with the second above this makes 2.6 s, just over the 2.5 s limit, so the old scene
    // goes although the new one was set to keep loading.
    advance(1.6);
    EXPECT_EQ(sceneLayers(kLeftKey), 1u) << "replaced after 2.5 s at most";
    EXPECT_TRUE(near(middle(1), kBlue));

    // A scene that shows its picture at once replaces the old one at once.
    controller->setSources({{kLeftKey, sceneFolder("flat", kGreen, "b")}});
    // Far below the 2.5 s limit, so only the new scene's picture can have ended the hand-over.
    advance(0.05);
    EXPECT_EQ(sceneLayers(kLeftKey), 1u);
    EXPECT_TRUE(near(middle(1), kRed));
}

TEST_F(BackdropTest, TwoQuickSceneChangesLeaveNoRetiringSceneBehind) {
    controller->setSources({{kLeftKey, sceneFolder("flat", kGreen)}});
    controller->setEnabled(true);
    advance(1);
    ASSERT_EQ(sceneLayers(kLeftKey), 1u);

    // B never gets its picture before C replaces it; C's hand-over must take A away too.
    controller->setSceneOptions({{"flat-plain", {{"loading", "true"}}}});
    controller->setSources({{kLeftKey, sceneFolder("flat-plain", kGreen)}});
    EXPECT_EQ(sceneLayers(kLeftKey), 2u);
    // No time passes between the two changes, so B is still loading and A is still waiting to be
    // removed when C arrives.
    controller->setSources({{kLeftKey, sceneFolder("flat", kGreen, "c")}});
    advance(0.1);
    EXPECT_EQ(sceneLayers(kLeftKey), 1u);
    // Runs well past the 2.5 s limit of both hand-overs, so a removal left over from either would
    // show up here, for instance by taking C away.
    advance(5);
    EXPECT_EQ(sceneLayers(kLeftKey), 1u);
    EXPECT_TRUE(near(middle(1), kRed));
}

TEST_F(BackdropTest, ScreenChangeMovesTheRunningSceneIntoTheNewWindow) {
    controller->setSource(sceneFolder("flat", kGreen));
    controller->setEnabled(true);
    advance(1);
    auto before = nativeScene(kLeftKey);
    ASSERT_TRUE(before);
    // The view and the scene inside it are held separately: the rebuild makes a new view but must
    // carry this scene object over.
    const auto scene = before->scene();
    const auto oldWindows = controller->windows();

    auto left = screen(1, 0, kLeftKey);
    // The left screen grows from 200 to 300 points, so the right one now starts at x = 300.
    left.frame = left.visibleFrame = {0, 0, 300, 100};
    server->setScreens({left, screen(2, 300, kRightKey)});
    const auto windows = controller->windows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NE(windows[0], oldWindows[0]);
    EXPECT_FALSE(oldWindows[0]->isVisible());
    EXPECT_DOUBLE_EQ(windows[0]->alphaValue(), 1) << "no fade on a rebuild";
    auto after = nativeScene(kLeftKey);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_EQ(after->scene(), scene) << "the same scene object, state and all";
    EXPECT_EQ(controller->shownScenes()[0].frame, (platform::Rect{0, 0, 300, 100}));
    EXPECT_TRUE(FlatRendererLog::released.empty()) << "the moved scene keeps its GPU state";
    advance(1);
    EXPECT_TRUE(near(middle(1), kRed));
}

TEST_F(BackdropTest, SceneOptionsGoOnlyToScenesWhoseSetChanged) {
    controller->setSource(sceneFolder("flat", kGreen));
    controller->setEnabled(true);
    advance(1);
    auto scene = std::static_pointer_cast<FlatScene>(nativeScene(kLeftKey)->scene());
    std::vector<bool> settled;
    // Installed after the first second, so that settling during the start is not recorded.
    controller->onSceneSettled = [&](bool lookChanged) { settled.push_back(lookChanged); };
    controller->setSceneOptions({{"flat", {{"colour", "#0000ff"}}}});
    ASSERT_EQ(scene->options.size(), 1u);
    advance(1);
    // Options go by scene id, so the flat scenes of both displays took the colour; each settles
    // once with a changed look.
    EXPECT_EQ(settled, (std::vector<bool>{true, true}));
    // The pointer moves the scene without changing its options, so it settles again, this time
    // reporting an unchanged look.
    controller->scenePointer("down", {1, 1});
    advance(1);
    EXPECT_EQ(settled.back(), false) << "moved, but nothing asked for a new look";
    controller->setSceneOptions({{"flat", {{"colour", "#0000ff"}}}});
    EXPECT_EQ(scene->options.size(), 1u) << "an unchanged set sends nothing";
    controller->setSceneOptions({{"flat", {{"colour", "#00ff00"}, {"loading", "false"}}}});
    // One entry was sent earlier and this set has two, which makes three; the repeated set in
    // between added none.
    EXPECT_EQ(scene->options.size(), 3u) << "a changed set sends every entry";
    advance(1);
    EXPECT_TRUE(near(middle(1), kGreen));
}

TEST_F(BackdropTest, EnergyPausesScenesAndVideos) {
    controller->setSources({{kLeftKey, sceneFolder("flat", kGreen)}});
    controller->setEnabled(true);
    advance(1);
    auto scene = nativeScene(kLeftKey);
    ASSERT_TRUE(scene);
    EXPECT_FALSE(scene->isPaused());
    int energyChanges = 0;
    controller->onEnergyChange = [&] { ++energyChanges; };

    // Each case undoes its own pause before the next begins, so every input is shown to stop the
    // scene by itself.
    struct Case {
        const char* what;
        std::function<void()> pause, resume;
    };
    const std::vector<Case> cases = {
        {"too hot", [&] { conditions->setThermalState(platform::ThermalState::critical); },
         [&] { conditions->setThermalState(platform::ThermalState::nominal); }},
        {"motion off", [&] { controller->setMotion(false); }, [&] { controller->setMotion(true); }},
        {"displays asleep", [&] { server->setDisplaysAsleep(true); },
         [&] { server->setDisplaysAsleep(false); }},
        {"held", [&] { controller->setHeldSceneID("flat"); },
         [&] { controller->setHeldSceneID(std::nullopt); }},
    };
    for (const auto& c : cases) {
        c.pause();
        EXPECT_TRUE(scene->isPaused()) << c.what;
        // The tilt follows the scene: with the only scene paused, nothing needs it.
        EXPECT_FALSE(controller->tilt()->isActive()) << c.what;
        c.resume();
        EXPECT_FALSE(scene->isPaused()) << c.what;
    }
    EXPECT_GT(energyChanges, 0);

    // A held scene lets go of its GPU memory after half a second.
    controller->setHeldSceneID("flat");
    // Just over the half second after which a held scene gives its memory up.
    advance(0.6);
    EXPECT_TRUE(scene->released());
    controller->setHeldSceneID(std::nullopt);
    // Letting go of the hold takes effect in the same call, with no wait.
    EXPECT_FALSE(scene->released());

    // Window watching runs while something moves or the others animate, and never with motion off.
    advance(1);
    // A moving scene would keep the watch on by itself, so it has to be at rest before the two
    // checks below mean anything.
    ASSERT_FALSE(scene->isMoving());
    EXPECT_FALSE(energy->watchesWindows());
    controller->setOthersAnimate(true);
    EXPECT_TRUE(energy->watchesWindows());
    // The others still animate at this point, so this shows that switching motion off outweighs
    // them.
    controller->setMotion(false);
    EXPECT_FALSE(energy->watchesWindows());
}

TEST_F(BackdropTest, ACoveredSceneWaitsPausedWhileCoverageIsWatched) {
    controller->setSources({{kLeftKey, sceneFolder("flat", kGreen)}});
    controller->setEnabled(true);
    advance(1);
    auto scene = nativeScene(kLeftKey);
    ASSERT_TRUE(scene);
    scene->pointer("down", {5, 5}); // moving: coverage is watched
    ASSERT_TRUE(energy->watchesWindows());

    // Another application's window over the whole left screen.
    platform::OtherWindow cover;
    // Exactly the left screen's frame, so nothing of the scene is left uncovered.
    cover.info.bounds = platform::Rect{0, 0, 200, 100};
    cover.info.layer = 0;
    cover.info.alpha = 1.0;
    cover.info.ownerPID = 4194642;
    cover.info.isOnScreen = true;
    server->addOtherWindow(cover);
    // Measured by a direct call, so the result does not depend on when the policy would next
    // measure.
    energy->measureCoverage();
    EXPECT_TRUE(scene->isPaused());
    advance(1);
    // Once the scene is at rest, movement can no longer be the reason for the watch; only the
    // covered scene can.
    ASSERT_FALSE(scene->isMoving());
    EXPECT_TRUE(energy->watchesWindows()) << "so that the scene resumes once uncovered";

    server->setOtherWindows({});
    energy->measureCoverage();
    EXPECT_FALSE(scene->isPaused());
}

TEST_F(BackdropTest, VideosPlayOnlyWhileTheEnergyInputsAllow) {
    // A path with a video extension is a video whether or not it plays; its motion is what the
    // controller decides.
    controller->setSources({{kRightKey, {folder / "clip.mp4", WallpaperSource::Kind::video}}});
    controller->setEnabled(true);
    const auto video = controller->wallpaperView(kRightKey);
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->motion());
    EXPECT_TRUE(energy->watchesWindows()) << "a video moves";
    conditions->setThermalState(platform::ThermalState::critical);
    EXPECT_FALSE(video->motion());
    conditions->setThermalState(platform::ThermalState::nominal);
    EXPECT_TRUE(video->motion());
    // The thermal state is back to nominal first, so sleep alone must stop the video and, as
    // nothing else moves, the window watch.
    server->setDisplaysAsleep(true);
    EXPECT_FALSE(video->motion());
    EXPECT_FALSE(energy->watchesWindows());
    server->setDisplaysAsleep(false);
    EXPECT_TRUE(video->motion());
    controller->setMotion(false);
    EXPECT_FALSE(video->motion());
    EXPECT_FALSE(controller->wallpaperView(kLeftKey)->motion());
}

TEST_F(BackdropTest, InputReachesTheScenes) {
    controller->setSource(sceneFolder("flat", kGreen));
    controller->setEnabled(true);
    advance(1);
    // The cast is unchecked and holds only because the "flat" folder produces a FlatScene.
    auto left = std::static_pointer_cast<FlatScene>(nativeScene(kLeftKey)->scene());
    auto right = std::static_pointer_cast<FlatScene>(nativeScene(kRightKey)->scene());
    // The pointer goes to the main screen's scene.
    controller->scenePointer("down", {10, 20});
    EXPECT_EQ(left->pointers.size(), 1u);
    EXPECT_TRUE(right->pointers.empty());
    EXPECT_EQ(left->lastPointer, (std::pair<double, double>{10, 20}));
    // Unlike the pointer, a shake goes to the scenes of both displays.
    controller->shakeScenes();
    EXPECT_EQ(left->shakes, 1);
    EXPECT_EQ(right->shakes, 1);
    EXPECT_TRUE(left->gravity.has_value()) << "new scenes get the tilt's gravity";
    EXPECT_TRUE(controller->sceneProcessIDs().empty());
    EXPECT_NE(left->seed, 0u);
    // Both displays show the same source, yet each scene gets its own seed.
    EXPECT_NE(left->seed, right->seed);
}

// On a CPU rasteriser a scene's own wake runs at 20 frames a second with half the pixels each
// way, until the pointer comes over the scene; then, and after the wake, the scene is drawn in
// full again.
TEST_F(BackdropTest, AScenesOwnWakeRunsLighterOnACpuRasteriserUntilThePointerComes) {
    controller->setSources({{kLeftKey, sceneFolder("flat", kGreen)}});
    controller->setEnabled(true);
    advance(1);
    auto view = nativeScene(kLeftKey);
    ASSERT_TRUE(view);
    if (!view->rendersInSoftware()) GTEST_SKIP() << "the GPU is not a CPU rasteriser";
    auto scene = std::static_pointer_cast<FlatScene>(view->scene());
    // Read before any wake, as the reference for both the halved and the restored size.
    const platform::Size full = view->pixelSize();

    // A shake runs the scene, which then waits for its own wake half a second after it settles.
    scene->wake = 0.5;
    controller->shakeScenes();
    advance(0.2);
    ASSERT_FALSE(view->isMoving());
    // At 20 frames a second forty frames last two seconds, so the wake is still running when it is
    // examined.
    scene->framesLeft = 40;
    advance(0.5);
    ASSERT_TRUE(view->isWakingByItself());
    EXPECT_EQ(view->renderDetail(), EnergyPolicy::softwareWakeDetail);
    EXPECT_EQ(view->maxFPS(), EnergyPolicy::softwareWakeFPS);
    EXPECT_EQ(view->pixelSize(), (platform::Size{full.width / 2, full.height / 2}));

    // The pointer ends the lighter drawing at once; no time passes before the checks.
    controller->scenePointer("move", {10, 20});
    EXPECT_FALSE(view->isWakingByItself());
    EXPECT_EQ(view->renderDetail(), 1);
    EXPECT_EQ(view->maxFPS(), 60);
    EXPECT_EQ(view->pixelSize(), full);

    // The next wake, with the pointer still over the scene, runs in full; once it has left, the
    // one after runs lighter again, and what stays on show is drawn in full.
    advance(2);
    ASSERT_FALSE(view->isMoving());
    scene->framesLeft = 40;
    // Longer than the half-second wait, but shorter than the 40 / 60 = 0.67 s the frames last at
    // full rate, so the wake is caught while it runs.
    advance(0.6);
    ASSERT_TRUE(view->isWakingByItself());
    EXPECT_EQ(view->renderDetail(), 1);
    controller->scenePointer("leave", {10, 20});
    advance(2);
    ASSERT_FALSE(view->isMoving());
    scene->framesLeft = 40;
    advance(0.6);
    ASSERT_TRUE(view->isWakingByItself());
    EXPECT_EQ(view->renderDetail(), EnergyPolicy::softwareWakeDetail);
    // Longer than the two seconds that forty frames take at the lighter rate, so the wake is over
    // and the last picture has been drawn in full.
    advance(3);
    EXPECT_FALSE(view->isMoving());
    EXPECT_EQ(view->renderDetail(), 1);
    EXPECT_EQ(view->pixelSize(), full);
}

TEST_F(BackdropTest, ThePointerOverTheBareDesktopReachesTheSceneUnderIt) {
    controller->setSource(sceneFolder("flat", kGreen));
    controller->setEnabled(true);
    advance(1);
    auto right = std::static_pointer_cast<FlatScene>(nativeScene(kRightKey)->scene());
    // Global bottom-left (250, 30) is (50, 70) in the right screen's top-left points.
    server->mouseDown({250, 30});
    // Calling back() on an empty list would be undefined, hence the assertion.
    ASSERT_FALSE(right->pointers.empty());
    EXPECT_EQ(right->pointers.back(), ScenePointerKind::down);
    // x is 250 less the screen's origin of 200; y is the height of 100 less 30, because the
    // vertical axis is flipped.
    EXPECT_EQ(right->lastPointer, (std::pair<double, double>{50, 70}));
    EXPECT_TRUE(nativeScene(kRightKey)->isInteracting());
    server->mouseUp({250, 30});
    EXPECT_FALSE(nativeScene(kRightKey)->isInteracting());
}

TEST_F(BackdropTest, PreferringWebScenesMakesEveryShownSceneAgain) {
    controller->setSource(sceneFolder("flat", kGreen));
    controller->setEnabled(true);
    advance(1);
    auto before = nativeScene(kLeftKey);
    ASSERT_TRUE(before);
    // A web scene has no native view, so the lookup gives null until the preference is switched
    // back. The view held in "before" is the only way left to see that the old scene was paused.
    controller->setPrefersWebScenes(true);
    EXPECT_TRUE(before->isPaused());
    EXPECT_EQ(nativeScene(kLeftKey), nullptr);
    controller->setPrefersWebScenes(false);
    auto after = nativeScene(kLeftKey);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    advance(1);
    // One layer means that neither the first native scene nor the web scene has left a native
    // layer behind.
    EXPECT_EQ(sceneLayers(kLeftKey), 1u);
    EXPECT_TRUE(near(middle(1), kRed));
}

} // namespace
} // namespace tessaly::testing
