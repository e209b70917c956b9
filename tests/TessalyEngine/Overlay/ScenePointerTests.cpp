#include "TessalyEngine/Overlay/ScenePointer.hpp"
#include "TessalyEngine/Overlay/ScenePointerCatcher.hpp"
#include "TessalyEngine/Overlay/ScenePointerTracker.hpp"
#include "TessalyEngine/Overlay/WindowLayerCache.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "TessalyEngine/Scenes/SceneSurface.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using platform::Event;
using platform::EventType;
using platform::MainLoop;
using platform::OtherWindow;
using platform::Point;
using platform::Rect;
namespace WindowLevel = platform::WindowLevel;

// One pointer event as a scene received it.
struct Received {
    std::string scene;
    std::string kind;
    Point at;
    bool operator==(const Received&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Received& r) {
    return out << r.scene << " " << r.kind << " (" << r.at.x << ", " << r.at.y << ")";
}

using Log = std::vector<Received>;

// A scene that writes every pointer event it gets into a log shared with other scenes, so the
// order across scenes shows.
class RecordingScene final : public SceneSurface {
public:
    RecordingScene(std::string name, Log& log) : mName(std::move(name)), mLog(log) {}
    void pointer(const std::string& kind, Point at) override { mLog.push_back({mName, kind, at}); }
    void setOption(const std::string&, const std::string&) override {}
    bool isPaused() const override { return false; }
    void setPaused(bool) override {}
    std::vector<std::int32_t> processIDs() const override { return {}; }

private:
    std::string mName;
    Log& mLog;
};

// A window of another application, in global top-left coordinates.
OtherWindow otherWindow(std::int64_t number, Rect bounds, std::int32_t layer = 0) {
    OtherWindow w;
    w.info.number = number;
    w.info.bounds = bounds;
    w.info.layer = layer;
    w.info.isOnScreen = true;
    return w;
}

TEST(ScenePointer, DesktopLayersAndViewPoints) {
    EXPECT_TRUE(ScenePointer::isDesktop(-1));
    EXPECT_TRUE(ScenePointer::isDesktop(WindowLevel::kDesktop));
    EXPECT_FALSE(ScenePointer::isDesktop(0));
    EXPECT_FALSE(ScenePointer::isDesktop(WindowLevel::kFloating));

    const Rect frame{100, 50, 400, 300};
    struct Case {
        Point screen;
        std::optional<Point> view;
    };
    // The top row of pixels (the pointer at maxY) is the view's row 0; a point at minY lies below
    // the bottom row, as one at maxX lies right of the last column.
    for (const auto& c : {Case{{100, 350}, Point{0, 0}}, Case{{100, 349.5}, Point{0, 0.5}},
                          Case{{100, 51}, Point{0, 299}}, Case{{499.5, 200}, Point{399.5, 150}},
                          Case{{500, 200}, std::nullopt}, Case{{100, 50}, std::nullopt},
                          Case{{100, 350.5}, std::nullopt}, Case{{99.5, 200}, std::nullopt},
                          Case{{200, 49.5}, std::nullopt}}) {
        EXPECT_EQ(ScenePointer::viewPoint(c.screen, frame), c.view)
            << "at " << c.screen.x << ", " << c.screen.y;
    }
}

TEST(WindowLayerCache, StartsAfreshWhenAgedOrFull) {
    WindowLayerCache cache;
    cache.set(true, 7, 100);
    cache.set(false, 8, 129);
    EXPECT_EQ(cache.answer(7, 129.9), true);
    EXPECT_EQ(cache.answer(8, 129.9), false);
    EXPECT_EQ(cache.answer(9, 129.9), std::nullopt);
    // Trusted for 30 s after the table was started, not after each entry.
    EXPECT_EQ(cache.answer(8, 130), std::nullopt);
    cache.set(false, 9, 130);
    EXPECT_EQ(cache.desktop.size(), 1u);
    EXPECT_EQ(cache.filled, 130);

    WindowLayerCache full;
    for (std::int64_t window = 1; window <= 256; ++window)
        full.set(false, window, 0);
    EXPECT_EQ(full.desktop.size(), 256u);
    full.set(true, 257, 1);
    EXPECT_EQ(full.desktop, (std::unordered_map<std::int64_t, bool>{{257, true}}));
    EXPECT_EQ(full.filled, 1);

    // A table filled on a clock that is ahead of this one is not trusted.
    EXPECT_EQ(full.answer(257, 0.5), std::nullopt);
}

class ScenePointerTrackerTest : public ::testing::Test {
protected:
    ScenePointerTrackerTest() {
        ScenePointerTracker::layers = {};
        platform::Screen a = platform::VirtualWindowServer::defaultScreen();
        a.frame = a.visibleFrame = {0, 0, 1000, 800};
        platform::Screen b = a;
        b.frame = b.visibleFrame = {1000, 0, 1000, 800};
        b.displayID = 2;
        server->setScreens({a, b});
        loop.advance(100);
    }
    ~ScenePointerTrackerTest() override { ScenePointerTracker::layers = {}; }

    std::shared_ptr<ScenePointerTracker> makeTracker() {
        auto made = std::make_shared<ScenePointerTracker>(server, [this] { return shown; });
        made->start();
        return made;
    }

    // Global bottom-left points on screen a (x < 1000) or b.
    void move(Point to, double after = 0.1) {
        loop.advance(after);
        server->moveMouse(to);
    }

    MainLoop loop{MainLoop::ClockKind::manual};
    platform::NotificationCenter center;
    std::shared_ptr<platform::VirtualWindowServer> server =
        platform::VirtualWindowServer::make(loop, center);
    Log log;
    std::shared_ptr<RecordingScene> a = std::make_shared<RecordingScene>("a", log);
    std::shared_ptr<RecordingScene> b = std::make_shared<RecordingScene>("b", log);
    std::vector<ScenePointerTracker::ShownScene> shown = {{{0, 0, 1000, 800}, a},
                                                          {{1000, 0, 1000, 800}, b}};
};

TEST_F(ScenePointerTrackerTest, TellsTheDesktopFromApplicationWindows) {
    const auto& s = *server;
    // The desktop behind everything, an application window at its top-left and a weather panel
    // that lets the mouse through over the rest of the screen.
    server->setOtherWindows({otherWindow(10, {0, 0, 2000, 800}, WindowLevel::kDesktop),
                             otherWindow(11, {0, 0, 200, 200})});
    auto weather = std::make_shared<platform::Window>(server, Rect{0, 0, 1000, 800});
    weather->setLevel(WindowLevel::kFloating);
    weather->setIgnoresMouseEvents(true);
    weather->orderFrontRegardless();

    EXPECT_TRUE(ScenePointerTracker::isOverDesktop(s, {500, 300}));  // the desktop window
    EXPECT_FALSE(ScenePointerTracker::isOverDesktop(s, {100, 700})); // the application window
    EXPECT_TRUE(ScenePointerTracker::isOverDesktop(s, {2500, 300})); // no window at all

    // A panel that takes the mouse is in the way.
    weather->setIgnoresMouseEvents(false);
    EXPECT_FALSE(ScenePointerTracker::isOverDesktop(s, {500, 300}));
}

TEST_F(ScenePointerTrackerTest, RemembersWindowLayersForThirtySeconds) {
    const auto& s = *server;
    server->addOtherWindow(otherWindow(11, {0, 0, 200, 200}));
    EXPECT_FALSE(ScenePointerTracker::isOverDesktop(s, {100, 700}));

    // The window server is not asked again while the table is fresh.
    server->updateOtherWindow(11, [](OtherWindow& w) { w.info.layer = -5; });
    loop.advance(29.9);
    EXPECT_FALSE(ScenePointerTracker::isOverDesktop(s, {100, 700}));
    loop.advance(0.1);
    EXPECT_TRUE(ScenePointerTracker::isOverDesktop(s, {100, 700}));

    // A window the server cannot describe is not the desktop, and that answer is not kept.
    server->addOtherWindow(otherWindow(12, {300, 0, 200, 200}));
    server->updateOtherWindow(12, [](OtherWindow& w) { w.info.layer.reset(); });
    EXPECT_FALSE(ScenePointerTracker::isOverDesktop(s, {400, 700}));
    server->updateOtherWindow(12, [](OtherWindow& w) { w.info.layer = -5; });
    EXPECT_TRUE(ScenePointerTracker::isOverDesktop(s, {400, 700}));
    server->addOtherWindow(otherWindow(13, {600, 0, 200, 200}, -5));
    server->setWindowListFails(true);
    EXPECT_FALSE(ScenePointerTracker::isOverDesktop(s, {700, 700}));
    EXPECT_EQ(ScenePointerTracker::layers.answer(13, loop.now()), std::nullopt);
}

TEST_F(ScenePointerTrackerTest, FeedsTheSceneUnderThePointerAndLeavesTheOneBefore) {
    const auto tracker = makeTracker();
    move({250, 600});
    move({1250, 600}); // onto the second screen
    move({1250, 600});
    EXPECT_EQ(log, (Log{{"a", "move", {250, 200}},
                        {"a", "leave", {0, 0}},
                        {"b", "move", {250, 200}},
                        {"b", "move", {250, 200}}}));
    EXPECT_EQ(tracker->lastFrame(), (Rect{1000, 0, 1000, 800}));

    // Past every scene: every scene is told.
    log.clear();
    move({2500, 600});
    EXPECT_EQ(log, (Log{{"a", "leave", {0, 0}}, {"b", "leave", {0, 0}}}));
    EXPECT_FALSE(tracker->isOverScene());
}

TEST_F(ScenePointerTrackerTest, APressOverAnApplicationWindowIsNotForwarded) {
    server->addOtherWindow(otherWindow(11, {0, 0, 200, 200}));
    const auto tracker = makeTracker();
    move({500, 500});
    log.clear();
    loop.advance(0.1);
    server->mouseDown({100, 700});
    EXPECT_EQ(log, (Log{{"a", "leave", {0, 0}}, {"b", "leave", {0, 0}}}));
    EXPECT_FALSE(tracker->isPressed());
    log.clear();
    server->mouseUp({100, 700});
    EXPECT_TRUE(log.empty());
}

TEST_F(ScenePointerTrackerTest, ADragFromTheDesktopFeedsItsSceneAcrossWindowsToTheRelease) {
    server->addOtherWindow(otherWindow(11, {0, 0, 200, 200}));
    const auto tracker = makeTracker();
    loop.advance(0.1);
    server->mouseDown({500, 500});
    EXPECT_TRUE(tracker->isPressed());
    move({100, 700}); // over the application window, still pressed
    loop.advance(0.1);
    server->mouseUp({100, 700});
    EXPECT_EQ(log,
              (Log{{"a", "down", {500, 300}}, {"a", "move", {100, 100}}, {"a", "up", {100, 100}}}));
    EXPECT_FALSE(tracker->isPressed());

    // Released, the next move over the window is not the desktop any more.
    log.clear();
    move({110, 700});
    EXPECT_EQ(log, (Log{{"a", "leave", {0, 0}}, {"b", "leave", {0, 0}}}));
}

TEST_F(ScenePointerTrackerTest, ThrottlesMoves) {
    server->addOtherWindow(otherWindow(11, {0, 0, 200, 200}));
    const auto tracker = makeTracker();
    // Over a scene, moves 10 ms apart: every second one goes through.
    for (int i = 0; i < 6; ++i)
        move({300.0 + i, 400}, 0.01);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].at.x, 302);
    EXPECT_EQ(log[2].at.x, 304);

    // Away from the scenes, moves are looked at 15 times a second at most.
    move({100, 700}, 0.1);
    const double away = tracker->lastMove();
    move({101, 700}, 0.05);
    EXPECT_EQ(tracker->lastMove(), away);
    move({102, 700}, 0.02);
    EXPECT_EQ(tracker->lastMove(), loop.now());

    // Presses and releases are never dropped.
    log.clear();
    server->mouseDown({300, 400});
    server->mouseUp({300, 400});
    EXPECT_EQ(log, (Log{{"a", "down", {300, 400}}, {"a", "up", {300, 400}}}));
}

TEST_F(ScenePointerTrackerTest, StoppingLeavesAndStartingTwiceWatchesOnce) {
    auto tracker = makeTracker();
    tracker->start();
    move({250, 600});
    EXPECT_EQ(log.size(), 1u);

    tracker->stop();
    EXPECT_FALSE(tracker->isWatching());
    EXPECT_EQ(log.back(), (Received{"b", "leave", {0, 0}}));
    log.clear();
    move({260, 600});
    tracker->stop(); // nothing was fed since: nobody to tell
    EXPECT_TRUE(log.empty());

    // Dropping a tracker that was feeding a scene leaves too.
    tracker->start();
    move({270, 600});
    tracker.reset();
    EXPECT_EQ(log,
              (Log{{"a", "move", {270, 200}}, {"a", "leave", {0, 0}}, {"b", "leave", {0, 0}}}));
}

class ScenePointerCatcherTest : public ::testing::Test {
protected:
    ScenePointerCatcherTest() {
        loop.advance(100);
        // The wallpaper window lifted over the lock screen, taking the mouse.
        window->setLevel(WindowLevel::kShielding + 1);
        window->setAcceptsMouseMovedEvents(true);
        window->setEventHandler([this](const Event& event) { catcher->handle(event); });
        window->orderFrontRegardless();
        catcher->moveToWindow(window);
    }

    Event event(EventType type, Point inWindow, double timestamp) {
        Event e;
        e.type = type;
        e.locationInWindow = inWindow;
        e.timestamp = timestamp;
        return e;
    }

    MainLoop loop{MainLoop::ClockKind::manual};
    platform::NotificationCenter center;
    std::shared_ptr<platform::VirtualWindowServer> server =
        platform::VirtualWindowServer::make(loop, center);
    Log log;
    std::shared_ptr<RecordingScene> scene = std::make_shared<RecordingScene>("s", log);
    std::shared_ptr<platform::Window> window =
        std::make_shared<platform::Window>(server, Rect{100, 100, 400, 300});
    std::shared_ptr<ScenePointerCatcher> catcher =
        std::make_shared<ScenePointerCatcher>(scene, Rect{0, 0, 400, 300});
};

TEST_F(ScenePointerCatcherTest, ForwardsTheWindowsPointerInTopLeftPoints) {
    server->moveMouse({150, 200});
    loop.advance(0.1);
    server->mouseDown({150, 200});
    loop.advance(0.1);
    server->dragMouse({160, 210});
    server->mouseUp({160, 210});
    loop.advance(0.1);
    server->moveMouse({700, 200}); // out of the window
    EXPECT_EQ(log, (Log{{"s", "move", {50, 200}},
                        {"s", "down", {50, 200}},
                        {"s", "move", {60, 190}},
                        {"s", "up", {60, 190}},
                        {"s", "leave", {0, 0}}}));
}

TEST_F(ScenePointerCatcherTest, CornersAndOffsetFrames) {
    catcher->mouseDown(event(EventType::leftMouseDown, {0, 0}, 1));
    catcher->mouseDown(event(EventType::leftMouseDown, {0, 300}, 2));
    // Moved within its window, it measures from its own frame.
    catcher->setFrame({50, 20, 300, 200});
    catcher->mouseUp(event(EventType::leftMouseUp, {50, 20}, 3));
    EXPECT_EQ(log, (Log{{"s", "down", {0, 300}}, {"s", "down", {0, 0}}, {"s", "up", {0, 200}}}));

    struct Case {
        Point at;
        bool hits;
    };
    for (const auto& c : {Case{{50, 220}, true}, Case{{50, 20}, false}, Case{{349.5, 100}, true},
                          Case{{350, 100}, false}, Case{{49.5, 100}, false}})
        EXPECT_EQ(catcher->hitTest(c.at), c.hits) << c.at.x << ", " << c.at.y;
    // Presses off the catcher are not its own.
    EXPECT_FALSE(catcher->handle(event(EventType::leftMouseDown, {10, 10}, 4)));
}

TEST_F(ScenePointerCatcherTest, MovesAtMostSixtyTimesASecond) {
    for (int i = 0; i < 6; ++i) {
        loop.advance(0.01);
        server->moveMouse({200.0 + i, 200});
    }
    // Each move also reaches the tracking area; one timestamp is forwarded once.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].at.x, 100);
    EXPECT_EQ(log[1].at.x, 102);
    EXPECT_EQ(log[2].at.x, 104);
}

TEST_F(ScenePointerCatcherTest, TakenOutOfItsWindowItLeavesAndStopsTracking) {
    ASSERT_TRUE(catcher->area());
    EXPECT_EQ(window->trackingAreas().size(), 1u);
    catcher->setFrame({0, 0, 200, 100});
    ASSERT_EQ(window->trackingAreas().size(), 1u);
    EXPECT_EQ(window->trackingAreas().front().rect, (Rect{0, 0, 200, 100}));

    catcher->moveToWindow(nullptr);
    EXPECT_EQ(log, (Log{{"s", "leave", {0, 0}}}));
    EXPECT_TRUE(window->trackingAreas().empty());
    EXPECT_FALSE(catcher->area());
    catcher->moveToWindow(nullptr); // already out: nobody to tell
    EXPECT_EQ(log.size(), 1u);

    // Taken out after its window went away, it still leaves.
    catcher->moveToWindow(window);
    window->close();
    window.reset();
    catcher->moveToWindow(nullptr);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(ScenePointerCatcherTest, AGoneSceneIsNotFed) {
    scene.reset();
    server->mouseDown({150, 200});
    server->mouseUp({150, 200});
    catcher->moveToWindow(nullptr);
    EXPECT_TRUE(log.empty());
}

} // namespace
} // namespace tessaly
