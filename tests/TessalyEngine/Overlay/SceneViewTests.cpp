/*
 * Runs SceneView against a real page in a temporary folder and checks what reaches that page, its
 * layer and its callbacks. Calls on the view wait in a queue until the page has loaded, then go to
 * the page's window.tessaly object, which records them; the fixture reads those records back as
 * JSON. Colours are checked in the view's snapshot or its layer's picture. Page work is
 * asynchronous and needs the main loop to run, so checks on the queue come before any wait, and
 * checks on the page come after one.
 */
#include "TessalyEngine/Overlay/SceneView.hpp"

#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using platform::Rgba8;

// A scene page that draws its "color" option into a 20 x 20 canvas on a transparent page,
// records every bridge call and every content-policy violation, and tries to reach the network.
constexpr const char* kIndex = R"(<!doctype html>
<html><head><style>html, body { margin: 0; background: transparent } canvas { display: block }
</style></head><body><canvas id="c" width="20" height="20"></canvas>
<script src="scene.js"></script></body></html>)";

// Each bridge function records its call, so the list shows arrival order. The last draw paints the
// red that tests wait for before changing colour. The catch swallows the refused fetch; the
// violation listener is what reports it.
constexpr const char* kScript = R"(
const calls = [];
const violations = [];
const options = { color: '#ff0000' };
document.addEventListener('securitypolicyviolation', e => violations.push(e.blockedURI));
function draw() {
    const context = document.getElementById('c').getContext('2d');
    context.clearRect(0, 0, 20, 20);
    context.fillStyle = options.color;
    context.fillRect(0, 0, 20, 20);
}
window.tessaly = {
    setPaused(paused) { calls.push('setPaused ' + paused); },
    pointer(kind, x, y) { calls.push('pointer ' + kind + ' ' + x + ' ' + y); },
    setOption(key, value) { calls.push('setOption ' + key + '=' + value); options[key] = value; draw(); },
    setMaxFPS(n) { calls.push('setMaxFPS ' + n); },
};
window.sceneState = () => ({ calls, violations });
draw();
fetch('http://127.0.0.1:9/').catch(() => {});
)";

// Members are destroyed in reverse order, so the fixture lets go of the view before the folder it
// reads and the loop it was made with.
struct SceneFixture {
    platform::MainLoop loop{platform::MainLoop::ClockKind::real};
    testing::TemporaryDirectory root;
    fs::path folder = root / "scene";
    std::shared_ptr<SceneView> view;

    // Passing nullopt leaves index.html out, which gives a page that cannot load; scene.js is
    // written either way.
    explicit SceneFixture(std::optional<std::string> index = kIndex) {
        fs::create_directories(folder);
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before the view is made.
        if (index) std::ofstream(folder / "index.html") << *index;
        std::ofstream(folder / "scene.js") << kScript;
        view = SceneView::make(folder, {10, 10, 40, 20}, loop);
    }

    bool waitFor(const std::function<bool()>& done) { return loop.runUntil(done, 30); }

    // The script's answer comes through a callback, so this runs the loop until it arrives. With
    // no answer, or one without JSON, the result is a null value, which callers must test with
    // is_object().
    nlohmann::json state() {
        std::optional<platform::WebScriptResult> result;
        view->web().evaluateJavaScript("window.sceneState()",
                                       [&](const platform::WebScriptResult& r) { result = r; });
        if (!waitFor([&] { return result.has_value(); }) || !result->json) return {};
        return platform::Json::parse(*result->json);
    }

    // An empty list stands for a page that cannot answer yet, which lets waitForCalls keep asking
    // while it loads.
    std::vector<std::string> calls() {
        const auto json = state();
        return json.is_object() ? json["calls"].get<std::vector<std::string>>()
                                : std::vector<std::string>{};
    }

    // The condition itself runs the loop inside state(), so runUntil is entered again from within
    // runUntil.
    bool waitForCalls(std::size_t count) {
        return waitFor([&] { return calls().size() >= count; });
    }
};

TEST(SceneView, HoldsBridgeCallsUntilThePageHasLoaded) {
    SceneFixture scene;
    scene.view->setOption("note", R"(say "hi" \ / ok)");
    scene.view->pointer("move", {1, 1});
    // Replaces the waiting move to (1, 1). Halves round away from zero, so 2.5 becomes 3 and -0.5
    // becomes -1.
    scene.view->pointer("move", {2.5, -0.5});
    scene.view->pointer("down", {412.5, 300.2});
    // The kind is placed between single quotes in the script text, where this one would end the
    // string and add a setPaused call. The expected queue has no trace of it.
    scene.view->pointer("up'); window.tessaly.setPaused(true); ('", {1, 1});
    scene.view->pointer("up", {-0.5, 2.5});
    scene.view->setPaused(true);
    // Already paused, so this queues nothing more.
    scene.view->setPaused(true);
    scene.view->setMaxFPS(30);

    const std::string bridge = "window.tessaly && window.tessaly.";
    EXPECT_EQ(scene.view->waiting(),
              (std::vector<std::string>{bridge + R"(setOption("note", "say \"hi\" \\ \/ ok"))",
                                        bridge + "pointer('move', 3, -1)",
                                        bridge + "pointer('down', 413, 300)",
                                        bridge + "pointer('up', -1, 3)", bridge + "setPaused(true)",
                                        bridge + "setMaxFPS(30)"}));
    // The loop has not been run yet, so the queue above was read before the page could finish
    // loading.
    EXPECT_FALSE(scene.view->isLoaded());

    ASSERT_TRUE(scene.waitFor([&] { return scene.view->isLoaded(); }));
    EXPECT_TRUE(scene.view->waiting().empty());
    scene.view->pointer("leave", {7.49, 0});
    EXPECT_TRUE(scene.view->waiting().empty());
    // Six held calls plus the leave sent after loading make seven.
    ASSERT_TRUE(scene.waitForCalls(7));
    EXPECT_EQ(scene.calls(),
              (std::vector<std::string>{R"(setOption note=say "hi" \ / ok)", "pointer move 3 -1",
                                        "pointer down 413 300", "pointer up -1 3", "setPaused true",
                                        "setMaxFPS 30", "pointer leave 7 0"}));
}

// The literals are pasted into script source, so quotes, backslashes and control characters must
// be escaped. The slash is escaped too, which keeps a closing script tag from appearing in the
// text, while accented letters stay as they are.
TEST(SceneView, QuotesTextAsJsonStringLiterals) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"("plain")"},
        {R"(a"b\c)", R"("a\"b\\c")"},
        {"</script>", R"("<\/script>")"},
        {"line\nbreak\t", R"("line\nbreak\t")"},
        {"\u00e9t\u00e9", "\"\u00e9t\u00e9\""},
        {"\xff\xfe", R"("")"},
    };
    for (const auto& [text, literal] : cases)
        EXPECT_EQ(SceneView::quoted(text), literal) << text;
}

TEST(SceneView, KeepsTheWaitingQueueBounded) {
    SceneFixture scene;
    EXPECT_TRUE(scene.view->processIDs().empty());
    for (int i = 0; i < 100; ++i) {
        scene.view->pointer(i % 2 ? "down" : "up", {double(i), 0});
        scene.view->pointer("move", {double(i), 1});
        scene.view->setOption("speed", std::to_string(i));
        scene.view->setPaused(i % 2 == 0);
    }
    const auto waiting = scene.view->waiting();
    // Moves, options and pause states each keep one entry, the latest, hence the 3 on top of the
    // limit for presses and releases.
    EXPECT_EQ(waiting.size(), SceneView::kMaxWaitingPointerEvents + 3);
    const std::string bridge = "window.tessaly && window.tessaly.";
    // The oldest presses and releases are dropped first: of those numbered 0 to 99, the 32 from 68
    // to 99 remain.
    EXPECT_EQ(waiting[0], bridge + "pointer('up', 68, 0)");
    EXPECT_EQ(waiting[SceneView::kMaxWaitingPointerEvents - 1], bridge + "pointer('down', 99, 0)");
    // A replaced entry goes to the end instead of keeping its old place, so the last move follows
    // the last press. The final pause state is false because 99 is odd.
    EXPECT_EQ(std::vector<std::string>(waiting.end() - 3, waiting.end()),
              (std::vector<std::string>{bridge + "pointer('move', 99, 1)",
                                        bridge + R"(setOption("speed", "99"))",
                                        bridge + "setPaused(false)"}));
}

TEST(SceneView, ShowsThePageOverBlack) {
    SceneFixture scene;
    ASSERT_TRUE(scene.waitFor([&] { return scene.view->snapshot().pixel(5, 5).r == 255; }));
    auto picture = scene.view->snapshot();
    EXPECT_EQ(picture.width(), 40);
    EXPECT_EQ(picture.pixel(5, 5), (Rgba8{255, 0, 0, 255}));
    // x = 30 lies right of the 20-pixel canvas, where the page is transparent, so this black comes
    // from behind the page.
    EXPECT_EQ(picture.pixel(30, 10), (Rgba8{0, 0, 0, 255}));

    scene.view->setOption("color", "#00ff00");
    ASSERT_TRUE(scene.waitFor([&] { return scene.view->snapshot().pixel(5, 5).g == 255; }));
    EXPECT_EQ(scene.view->snapshot().pixel(5, 5), (Rgba8{0, 255, 0, 255}));
}

TEST(SceneView, ShowsThePageInItsLayerInAWindowAndHoldsItWhilePaused) {
    SceneFixture scene;
    const auto& layer = *scene.view->layer();
    EXPECT_EQ(layer.frame(), (platform::Rect{10, 10, 40, 20}));
    int firstPictures = 0;
    scene.view->onFirstPicture = [&] { ++firstPictures; };

    // Without a window the page draws, but its layer takes nothing and stays see-through.
    ASSERT_TRUE(scene.waitFor([&] { return scene.view->snapshot().pixel(5, 5).r == 255; }));
    // Gives pending work a chance to reach the layer, so the checks below do not pass merely by
    // being early.
    scene.loop.runPending();
    EXPECT_FALSE(scene.view->hasPicture());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(layer.contents()));
    EXPECT_FALSE(layer.isOpaque());

    platform::NotificationCenter centre;
    const auto server = platform::VirtualWindowServer::make(scene.loop, centre);
    const auto window = std::make_shared<platform::Window>(server, platform::Rect{0, 0, 100, 50},
                                                           platform::WindowStyle::kBorderless);
    scene.view->setWindow(window);
    // No loop run lies between setWindow and this check: the waiting frame is handed over within
    // the call.
    EXPECT_TRUE(scene.view->hasPicture()) << "the frame that waited";
    EXPECT_EQ(firstPictures, 1);
    EXPECT_TRUE(layer.isOpaque());
    EXPECT_EQ(layer.backgroundColor(), platform::Color::black());
    EXPECT_EQ(layer.contentsPicture().pixel(5, 5), (Rgba8{255, 0, 0, 255}));

    // Paused, the layer keeps its picture while the page draws; resuming shows the latest frame.
    scene.view->setPaused(true);
    scene.view->setOption("color", "#00ff00");
    // The snapshot shows the page's new green, which proves that a frame was drawn while the layer
    // still holds red.
    ASSERT_TRUE(scene.waitFor([&] { return scene.view->snapshot().pixel(5, 5).g == 255; }));
    scene.loop.runPending();
    EXPECT_EQ(layer.contentsPicture().pixel(5, 5), (Rgba8{255, 0, 0, 255}));
    scene.view->setPaused(false);
    EXPECT_EQ(layer.contentsPicture().pixel(5, 5), (Rgba8{0, 255, 0, 255}));

    // Running, frames follow the page, also at a new size.
    scene.view->setFrame({0, 0, 80, 40});
    EXPECT_EQ(layer.frame(), (platform::Rect{0, 0, 80, 40}));
    scene.view->setOption("color", "#0000ff");
    // Size and colour change separately, so a picture counts when it has both: 80 wide and blue.
    ASSERT_TRUE(scene.waitFor([&] {
        const auto picture = layer.contentsPicture();
        return picture.width() == 80 && picture.pixel(5, 5) == Rgba8{0, 0, 255, 255};
    }));
    // Pausing, resuming and resizing do not report a first picture again.
    EXPECT_EQ(firstPictures, 1);
}

TEST(SceneView, KeepsThePageToItsOwnFiles) {
    SceneFixture scene;
    ASSERT_TRUE(scene.waitFor([&] {
        const auto state = scene.state();
        return state.is_object() && !state["violations"].empty();
    }));
    EXPECT_EQ(scene.state()["violations"][0], "http://127.0.0.1:9/");

    struct Case {
        std::string url;
        bool allowed;
    };
    // The text before the first colon decides, compared with case: a blob address that wraps the
    // scene scheme is refused, and so are the upper-case scheme and the bare name without a colon.
    const Case cases[] = {
        {"tessaly-scene://scene/other.html", true},
        {"tessaly-scene:index.html", true},
        {"http://127.0.0.1/", false},
        {"data:text/html,x", false},
        {"about:blank", false},
        {"blob:tessaly-scene://scene/1", false},
        {"TESSALY-SCENE://scene/x", false},
        {"tessaly-scene", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(scene.view->shouldAllowNavigation({.url = url}), allowed) << url;
}

TEST(SceneView, TellsAReloadedPageTheCurrentState) {
    SceneFixture scene;
    ASSERT_TRUE(
        scene.waitFor([&] { return scene.view->isLoaded() && !scene.view->processIDs().empty(); }));
    scene.view->setPaused(true);
    scene.view->setOption("color", "#0000ff");
    scene.view->setOption("speed", "2");
    scene.view->setOption("color", "#00ff00");
    scene.view->setMaxFPS(20);
    // All five calls reach the first page, including both colours.
    ASSERT_TRUE(scene.waitForCalls(5));

    const auto first = scene.view->processIDs();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(::kill(first[0], SIGKILL), 0);
    // Right after the kill the view may still count as loaded with the old process, so the wait
    // also asks for a different process ID.
    ASSERT_TRUE(scene.waitFor([&] {
        const auto now = scene.view->processIDs();
        return scene.view->isLoaded() && !now.empty() && now != first;
    }));
    ASSERT_TRUE(scene.waitForCalls(4));
    // The new page starts with an empty record and gets the state, not the history: four calls,
    // with the later colour alone. Colour still comes before speed although it was set again after
    // it.
    EXPECT_EQ(scene.calls(), (std::vector<std::string>{"setPaused true", "setOption color=#00ff00",
                                                       "setOption speed=2", "setMaxFPS 20"}));
    EXPECT_TRUE(scene.view->isPaused());
}

TEST(SceneView, ReportsAPageThatCannotLoad) {
    // Capturing starts before the view is made, so errors logged while it is created are caught
    // too.
    platform::LogCapture capture;
    SceneFixture scene(std::nullopt);
    std::vector<std::string> failures;
    scene.view->setOnLoadFailure([&](const std::string& message) { failures.push_back(message); });
    scene.view->setPaused(true);
    ASSERT_TRUE(scene.waitFor([&] { return !failures.empty(); }));
    EXPECT_EQ(scene.view->loadFailure(), failures[0]);
    EXPECT_FALSE(scene.view->isLoaded());
    // The failure empties the queue, which held the pause call, and later calls are dropped
    // instead of piling up for a page that will not come.
    EXPECT_TRUE(scene.view->waiting().empty());
    scene.view->pointer("down", {1, 1});
    EXPECT_TRUE(scene.view->waiting().empty());

    const auto records = capture.records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const platform::LogRecord& r) {
        return r.level == platform::LogLevel::error &&
               r.message.find(scene.folder.string()) != std::string::npos;
    }));
}

TEST(SceneView, GivesUpOnAPageWhoseProcessEndsAgainBeforeItLoads) {
    // A page that takes seconds to load, so its process can be ended while it loads.
    SceneFixture scene(
        "<script>const end = Date.now() + 5000; while (Date.now() < end) {}</script>");
    std::vector<std::string> failures;
    scene.view->setOnLoadFailure([&](const std::string& message) { failures.push_back(message); });
    // Waits for a process ID other than the previous one, since the ended process may still be
    // listed. Returns 0 if none appears in time.
    auto nextProcess = [&](std::int32_t previous) {
        std::int32_t found = 0;
        EXPECT_TRUE(scene.waitFor([&] {
            const auto now = scene.view->processIDs();
            if (!now.empty() && now[0] != previous) found = now[0];
            return found != 0;
        }));
        return found;
    };
    const auto first = nextProcess(0);
    // Must stop the test on 0, because kill with process ID 0 signals the whole process group,
    // this test program included.
    ASSERT_GT(first, 0);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    const auto second = nextProcess(first);
    ASSERT_GT(second, 0);
    // The first end during loading is forgiven with a new process; the second, still before any
    // load, is reported as a failure.
    EXPECT_TRUE(failures.empty());
    EXPECT_FALSE(scene.view->isLoaded());
    ASSERT_EQ(::kill(second, SIGKILL), 0);
    ASSERT_TRUE(scene.waitFor([&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector<std::string>{
                            "the page's content process ended again before the page loaded"});
    EXPECT_FALSE(scene.view->isLoaded());
}

} // namespace
} // namespace tessaly
