#include "tests/TessalyEngine/Overlay/BackdropTestSupport.hpp"

#include "Platform/Foundation/Json.hpp"
#include "Platform/Web/WebView.hpp"
#include "TessalyEngine/Overlay/SceneView.hpp"
#include "TessalyEngine/Scenes/TiltController.hpp"

#include <chrono>
#include <csignal>
#include <unistd.h>

namespace tessaly::testing {
namespace {

// A scene page that fills the whole page with one colour (the "colour" option repaints it) and
// records every bridge call and the pause state it was told.
std::string scenePage(const std::string& colour) {
    return R"(<!doctype html>
<html><head><style>html, body { margin: 0; background: transparent; overflow: hidden }
canvas { display: block; width: 100vw; height: 100vh }</style></head>
<body><canvas id="c" width="4" height="4"></canvas><script>
const calls = [];
let paused = false;
function draw(colour) {
    const context = document.getElementById('c').getContext('2d');
    context.fillStyle = colour;
    context.fillRect(0, 0, 4, 4);
}
window.tessaly = {
    setPaused(value) { paused = value; calls.push('setPaused ' + value); },
    pointer(kind, x, y) { calls.push('pointer ' + kind + ' ' + x + ' ' + y); },
    setOption(key, value) { calls.push('setOption ' + key + '=' + value); if (key === 'colour') draw(value); },
    setMaxFPS(n) { calls.push('setMaxFPS ' + n); },
};
window.sceneState = () => ({ calls, paused });
draw(')" + colour +
           R"(');
</script></body></html>)";
}

class WebBackdropTest : public BackdropTest {
protected:
    // A scene folder with a page of one colour and a still of another.
    WallpaperSource webSceneFolder(const std::string& name, const std::string& pageColour,
                                   Rgba8 still, const std::string& parent = "a") {
        auto source = sceneFolder(name, still, parent);
        std::ofstream(source.url.path() / "index.html") << scenePage(pageColour);
        return source;
    }

    std::shared_ptr<SceneView> webScene(const std::string& key) const {
        for (const auto& scene : controller->shownScenes())
            if (scene.key == key) return std::dynamic_pointer_cast<SceneView>(scene.view);
        return nullptr;
    }

    // Turns the loop, and its clock a frame at a time so that pages may draw, until `done`.
    bool waitFor(const std::function<bool()>& done, double realSeconds = 30) {
        const auto start = std::chrono::steady_clock::now();
        while (!done()) {
            if (std::chrono::steady_clock::now() - start >
                std::chrono::duration<double>(realSeconds))
                return false;
            if (scope.loop().runUntil(done, 0.02)) return true;
            advance(1.0 / 60);
        }
        return true;
    }

    nlohmann::json pageState(const SceneView& view) {
        std::optional<platform::WebScriptResult> result;
        view.web().evaluateJavaScript("window.sceneState()",
                                      [&](const platform::WebScriptResult& r) { result = r; });
        if (!waitFor([&] { return result.has_value(); }) || !result->json) return {};
        return platform::Json::parse(*result->json);
    }

    bool pageHeard(const SceneView& view, const std::string& call) {
        return waitFor([&] {
            const auto state = pageState(view);
            if (!state.is_object()) return false;
            const auto calls = state["calls"].get<std::vector<std::string>>();
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        });
    }

    bool pagePaused(const SceneView& view, bool paused) {
        return waitFor([&] {
            const auto state = pageState(view);
            return state.is_object() && state["paused"] == paused;
        });
    }

    std::size_t webLayers(const std::string& key) const {
        const auto view = controller->wallpaperView(key);
        if (!view || !view->layer()->superlayer()) return 0;
        return countLayers(*view->layer()->superlayer(), SceneView::kLayerName);
    }
    static std::size_t countLayers(const platform::Layer& layer, std::string_view name) {
        std::size_t count = layer.name() == name ? 1 : 0;
        for (const auto& sublayer : layer.sublayers())
            count += countLayers(*sublayer, name);
        return count;
    }

    static bool isBlack(Rgba8 colour) { return colour.r + colour.g + colour.b < 60; }
};

TEST_F(WebBackdropTest, TwoWebScenesShowTheirPagesOnTwoScreens) {
    controller->setSources({{kLeftKey, webSceneFolder("web-blue", "#0000ff", kGreen)},
                            {kRightKey, webSceneFolder("web-red", "#ff0000", kGreen)}});
    controller->setEnabled(true);
    const auto left = webScene(kLeftKey);
    const auto right = webScene(kRightKey);
    ASSERT_TRUE(left && right) << "folders without a native scene run as web scenes";
    EXPECT_EQ(webLayers(kLeftKey), 1u);
    EXPECT_EQ(webLayers(kRightKey), 1u);
    EXPECT_FALSE(controller->wallpaperView(kLeftKey)->isCovered()) << "the still stays beneath";

    ASSERT_TRUE(waitFor([&] { return near(middle(1), kBlue) && near(middle(2), kRed); }))
        << near(middle(1), kBlue).message() << "; " << near(middle(2), kRed).message();
    EXPECT_TRUE(left->hasPicture());

    // Each page runs in a content process of its own, and the controller reports both.
    ASSERT_TRUE(waitFor([&] { return controller->sceneProcessIDs().size() == 2; }));
    const auto ids = controller->sceneProcessIDs();
    EXPECT_EQ(ids,
              (std::vector<std::int32_t>{left->processIDs().at(0), right->processIDs().at(0)}));
    for (const auto id : ids) {
        EXPECT_NE(id, ::getpid());
        EXPECT_EQ(::kill(id, 0), 0) << id << " is a live process";
    }

    // Stopping removes the pages with their windows.
    server->setReduceMotion(true);
    controller->setEnabled(false);
    EXPECT_TRUE(controller->sceneProcessIDs().empty());
    EXPECT_EQ(left->layer()->superlayer(), nullptr);
    EXPECT_EQ(left->window(), nullptr);
    EXPECT_TRUE(left->isPaused());
}

TEST_F(WebBackdropTest, AWebSceneTakesOverFromAPictureWithoutAGap) {
    controller->setSources({{kLeftKey, picture("red", kRed)}});
    controller->setEnabled(true);
    advance(0.7);
    ASSERT_TRUE(near(middle(1), kRed));

    controller->setSources({{kLeftKey, webSceneFolder("web-blue", "#0000ff", kGreen)}});
    const auto view = webScene(kLeftKey);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->hasPicture());
    // Until the page shows, the picture cross-fades into the scene's still; then the page
    // appears over it. Black never shows in between.
    std::vector<Rgba8> seen;
    ASSERT_TRUE(waitFor([&] {
        seen.push_back(middle(1));
        return near(seen.back(), kBlue);
    }));
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_FALSE(isBlack(seen[i])) << "sample " << i << " of " << seen.size();
    EXPECT_TRUE(view->hasPicture());
}

TEST_F(WebBackdropTest, PreferringWebScenesRunsANativeSceneFolderAsItsPage) {
    controller->setSources({{kLeftKey, webSceneFolder("flat", "#0000ff", kGreen)}});
    controller->setEnabled(true);
    advance(1);
    const auto native = nativeScene(kLeftKey);
    ASSERT_TRUE(native);
    ASSERT_TRUE(near(middle(1), kRed)) << "the native flat scene";

    // The native scene goes at once; its still shows until the page has a picture.
    controller->setPrefersWebScenes(true);
    const auto web = webScene(kLeftKey);
    ASSERT_TRUE(web);
    EXPECT_TRUE(native->isPaused());
    EXPECT_EQ(sceneLayers(kLeftKey), 0u);
    EXPECT_FALSE(controller->wallpaperView(kLeftKey)->isCovered());
    std::vector<Rgba8> seen;
    ASSERT_TRUE(waitFor([&] {
        seen.push_back(middle(1));
        return near(seen.back(), kBlue);
    }));
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_FALSE(isBlack(seen[i])) << "sample " << i << " of " << seen.size();

    // Back to native: the page stays, paused, until the native scene has its picture.
    controller->setPrefersWebScenes(false);
    EXPECT_TRUE(nativeScene(kLeftKey));
    EXPECT_TRUE(web->isPaused());
    EXPECT_EQ(webLayers(kLeftKey), 1u);
    advance(1);
    EXPECT_EQ(webLayers(kLeftKey), 0u);
    EXPECT_TRUE(near(middle(1), kRed));
}

TEST_F(WebBackdropTest, EnergyPausesThePageAndFreezesItsPicture) {
    controller->setSources({{kLeftKey, webSceneFolder("web-blue", "#0000ff", kGreen)}});
    controller->setEnabled(true);
    const auto view = webScene(kLeftKey);
    ASSERT_TRUE(view);
    advance(WallpaperBackdropController::fade);
    ASSERT_TRUE(waitFor([&] { return near(middle(1), kBlue); }));
    EXPECT_TRUE(controller->tilt()->sceneIsMoving()) << "a web scene counts as moving";

    conditions->setThermalState(platform::ThermalState::critical);
    EXPECT_TRUE(view->isPaused());
    EXPECT_TRUE(pagePaused(*view, true));

    // A paused view keeps the picture it shows, whatever the page draws meanwhile.
    controller->setSceneOptions({{"web-blue", {{"colour", "#00ff00"}}}});
    ASSERT_TRUE(waitFor([&] { return near(view->snapshot().pixel(100, 50), kGreen); }));
    scope.loop().runPending();
    EXPECT_TRUE(near(middle(1), kBlue));

    conditions->setThermalState(platform::ThermalState::nominal);
    EXPECT_FALSE(view->isPaused());
    EXPECT_TRUE(near(middle(1), kGreen)) << "the latest frame on resume";
    EXPECT_TRUE(pagePaused(*view, false));

    // Holding a scene id pauses native scenes only; motion off pauses every scene.
    controller->setHeldSceneID("web-blue");
    EXPECT_FALSE(view->isPaused());
    controller->setMotion(false);
    EXPECT_TRUE(view->isPaused());
    EXPECT_TRUE(pagePaused(*view, true));
}

TEST_F(WebBackdropTest, PointerAndOptionsReachThePageOnTheDesktopAndTheLockScreen) {
    controller->setSceneOptions({{"web-blue", {{"speed", "2"}}}});
    controller->setSources({{kLeftKey, webSceneFolder("web-blue", "#0000ff", kGreen)},
                            {kRightKey, picture("red", kRed)}});
    controller->setEnabled(true);
    const auto view = webScene(kLeftKey);
    ASSERT_TRUE(view);
    EXPECT_TRUE(pageHeard(*view, "setOption speed=2")) << "options given when the view is made";

    controller->scenePointer("down", {10.4, 20.6});
    EXPECT_TRUE(pageHeard(*view, "pointer down 10 21"));
    // Global bottom-left (50, 30) is (50, 70) in the left screen's top-left points.
    server->mouseDown({50, 30});
    EXPECT_TRUE(pageHeard(*view, "pointer down 50 70"));
    server->mouseUp({50, 30});
    controller->setSceneOptions({{"web-blue", {{"speed", "3"}}}});
    EXPECT_TRUE(pageHeard(*view, "setOption speed=3"));

    // On the Lock Screen the scene's window takes the pointer through a catcher.
    ASSERT_TRUE(controller->enterLockScreen(1000, [](const auto&) {}));
    const auto windows = controller->windows();
    EXPECT_FALSE(windows[0]->ignoresMouseEvents());
    EXPECT_TRUE(windows[1]->ignoresMouseEvents());
    server->mouseDown({60, 40});
    EXPECT_TRUE(pageHeard(*view, "pointer down 60 60"));
    server->mouseUp({60, 40});
    EXPECT_FALSE(controller->sceneSnapshot(400)) << "web scenes give no snapshot";
    EXPECT_FALSE(controller->sceneSnapshot(kLeftKey, 400));

    // Back on the desktop the page loads again in the new window, with its options.
    controller->leaveLockScreen();
    const auto again = webScene(kLeftKey);
    ASSERT_TRUE(again);
    EXPECT_NE(again, view);
    EXPECT_EQ(view->layer()->superlayer(), nullptr);
    EXPECT_TRUE(pageHeard(*again, "setOption speed=3"));
    EXPECT_TRUE(waitFor([&] { return near(middle(1), kBlue); }));
}

} // namespace
} // namespace tessaly::testing
