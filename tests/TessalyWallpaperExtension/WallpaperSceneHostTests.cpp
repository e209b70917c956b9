/*
 * Drives WallpaperSceneHost on a test loop whose clock is moved by hand. A place is attached with
 * a root layer and a size, show() names the scene, and the host then makes a view whose layer
 * hangs below that root. The tests follow the view through option changes, a new scene, unlocking,
 * resizing and detaching. View count and sublayers are checked together where views go away, so
 * that no layer outlives its view.
 */
#include "TessalyWallpaperExtension/WallpaperSceneHost.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Windowing/AnimationContext.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/RemoteLayerContext.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "TessalyEngine/Scenes/ScenePictures.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/Support/TestRunContext.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tessaly::extension {
namespace {

using platform::IpcUuid;
namespace Exchange = LockScreenExchange;

class WallpaperSceneHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The session counts as locked from the start and lock notifications are not observed, so
        // the tests' own setLocked() calls decide the state.
        mHost = std::make_shared<WallpaperSceneHost>(
            WallpaperSceneHost::Options{.folder = mFolder.path(),
                                        .sessionIsLocked = [] { return true; },
                                        .observesLockNotifications = false,
                                        .pictureDecoder = tessaly::testing::pictureDecoder()},
            mLoop.context());
        mAnimation = std::make_shared<platform::AnimationContext>(mLoop.loop());
        mRoot = platform::Layer::make(mAnimation);
    }
    Exchange::Scene scene(std::string id = "waves") {
        return {.id = std::move(id),
                .options = {},
                .assets = "files",
                .pictures = {{"desktop", "still.png"}},
                .mode = "automatic"};
    }

    testing::TemporaryDirectory mFolder;
    // Declared before the host: members are destroyed in reverse order, so the fixture gives up
    // the host while the loop still exists.
    testing::TestRunContext mLoop;
    std::shared_ptr<platform::AnimationContext> mAnimation;
    std::shared_ptr<platform::Layer> mRoot;
    std::shared_ptr<WallpaperSceneHost> mHost;
    IpcUuid mPlace = IpcUuid::random();
};

TEST_F(WallpaperSceneHostTest, RunsWhileLockedKeepsViewsForOptionChangesAndRebuildsForANewScene) {
    mHost->attach(mPlace, mRoot, nullptr, 320, 200, 1);
    mHost->show(scene());
    auto view = mHost->view(mPlace);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->isPaused());
    EXPECT_LE(view->maxFPS(), 30);
    EXPECT_EQ(mRoot->sublayers().size(), 1u);

    // Same scene id with other options and another mode: the running view has to take them over,
    // which the pointer comparison below proves.
    auto changed = scene();
    changed.options = {{"speed", "fast"}};
    changed.mode = "efficient";
    mHost->show(changed);
    EXPECT_EQ(mHost->view(mPlace), view);

    mHost->show(scene("ribbons"));
    // Another id needs another view. The single sublayer afterwards shows that the old layer was
    // removed and not just covered.
    auto rebuilt = mHost->view(mPlace);
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt, view);
    EXPECT_EQ(mRoot->sublayers().size(), 1u);

    // No scene: every view goes at once, the picture hook of the last scene stays.
    mHost->show(std::nullopt);
    EXPECT_EQ(mHost->viewCount(), 0u);
    EXPECT_TRUE(mRoot->sublayers().empty());
    // The record lists a picture for "desktop" only, yet the name "other" resolves to that same
    // still.
    EXPECT_EQ(ScenePictures::resolve("other"), mFolder / "still.png");
}

TEST_F(WallpaperSceneHostTest, UnlockingPausesAndLetsGoLaterUnlessLockedAgain) {
    mHost->attach(mPlace, mRoot, nullptr, 320, 200, 1);
    mHost->show(scene());
    auto view = mHost->view(mPlace);
    ASSERT_TRUE(view);

    platform::LogCapture capture;
    // Unlocking pauses at once but keeps the view for a while, so a quick relock need not build
    // the scene again.
    mHost->setLocked(false);
    EXPECT_TRUE(view->isPaused());
    // Two seconds are shorter than that delay: locking again finds the same view and resumes it.
    mLoop.loop().advance(2);
    mHost->setLocked(true);
    EXPECT_EQ(mHost->view(mPlace), view);
    EXPECT_FALSE(view->isPaused());

    mHost->setLocked(false);
    // This time nothing locks the session again, and within ten seconds the paused view is
    // dropped.
    mLoop.loop().advance(10);
    EXPECT_EQ(mHost->viewCount(), 0u);
    EXPECT_EQ(capture.records().back().message, "scene: paused, let go of 1");

    // The marker keeps the scene running while unlocked (looked for on the next record).
    std::ofstream(mFolder / "animate-unlocked") << "";
    // The session is still unlocked from above and the last view is gone, so a running view here
    // is owed to the marker alone.
    mHost->show(scene());
    EXPECT_TRUE(mHost->runsUnlocked());
    ASSERT_TRUE(mHost->view(mPlace));
    EXPECT_FALSE(mHost->view(mPlace)->isPaused());
}

TEST_F(WallpaperSceneHostTest, AnUnknownSceneLeavesTheStillAndADetachedPlaceLosesItsView) {
    platform::LogCapture capture;
    mHost->attach(mPlace, mRoot, nullptr, 320, 200, 1);
    mHost->show(scene("no-such-scene"));
    // A scene that cannot be made leaves no empty entry behind.
    EXPECT_EQ(mHost->viewCount(), 0u);
    EXPECT_EQ(capture.records().back().message,
              "scene: could not be made for " + mPlace.string().substr(0, 8));

    // The place stayed attached through the failure, so the next known scene gets its view without
    // another attach().
    mHost->show(scene());
    ASSERT_TRUE(mHost->view(mPlace));
    // Attaching a known place again updates the size of its view.
    mHost->attach(mPlace, mRoot, nullptr, 640, 400, 1); // resized in place
    EXPECT_EQ(mHost->view(mPlace)->frame().width, 640);
    mHost->detach(mPlace);
    EXPECT_EQ(mHost->viewCount(), 0u);
    EXPECT_TRUE(mRoot->sublayers().empty());
}

} // namespace
} // namespace tessaly::extension
