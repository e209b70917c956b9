/*
 * Checks who receives pointer and key input from the virtual server. The tests inject input
 * through the server and then look at what window handlers, monitors and tracking areas were
 * given; delivery happens within the injecting call, so the loop need not run in between. Pointer
 * input goes by the window under it, except that a drag stays with the window that was pressed,
 * and input over another application's window goes to global monitors instead of ours. Positions
 * are injected with y growing upwards from the screen's bottom left, and windows receive them
 * relative to their own origin.
 */
#include "tests/Platform/Windowing/WindowingTestSupport.hpp"

#include "Platform/Windowing/TrackingArea.hpp"

namespace tessaly::testing {
namespace {

// One event as its receiver saw it. The location is relative to the window for our windows, but a
// screen position when a global monitor recorded it.
struct Received {
    std::string who;
    EventType type;
    Point location;
    double timestamp;
};

// A 400 x 300 screen with two windows of ours side by side, another application's window over
// the top strip, and a record of who got which event.
struct Desk : WindowingFixture {
    // Holds events in order of delivery, from both windows together, so a test can check the
    // sequence as well as the receiver.
    std::vector<Received> received;
    std::shared_ptr<Window> left, right;

    Desk() {
        useScreens({{0, 0, 400, 300}});
        left = recorded("left", {0, 0, 200, 200});
        right = recorded("right", {200, 0, 200, 200});
        OtherWindow browser;
        browser.info.number = 700;
        browser.info.ownerPID = 4194431;
        browser.info.layer = 0;
        // These bounds count from the top left, so the strip is y 240..300 in pointer positions,
        // above our windows, which end at y = 200.
        browser.info.bounds = Rect{0, 0, 400, 60}; // the top 60 points
        server->addOtherWindow(browser);
    }

    std::shared_ptr<Window> recorded(std::string name, Rect frame) {
        auto made = window(frame, Color::white());
        // The name is captured by value because the handler outlives this call. It also keeps a
        // pointer to the desk, so the desk must not be moved while its windows can still receive
        // events.
        made->setEventHandler([this, name](const Event& event) {
            received.push_back({name, event.type, event.locationInWindow, event.timestamp});
        });
        return made;
    }
};

TEST(EventRouting, PressesGoToTheWindowUnderThePointerAndDragsFollowThePress) {
    Desk desk;
    // Moves the clock off zero, so the timestamp check proves that events are stamped with the
    // loop's time.
    desk.loop.advance(2.5);
    desk.server->mouseDown({50, 50});
    desk.server->dragMouse({250, 60}); // across into the right window
    desk.server->mouseUp({260, 70});
    ASSERT_EQ(desk.received.size(), 3u);
    EXPECT_EQ(desk.received[0].who, "left");
    EXPECT_EQ(desk.received[0].type, EventType::leftMouseDown);
    EXPECT_EQ(desk.received[0].location, (Point{50, 50}));
    EXPECT_DOUBLE_EQ(desk.received[0].timestamp, 2.5);
    EXPECT_EQ(desk.received[1].who, "left");
    // The left window starts at (0, 0), so its local positions equal the screen's, and x = 250
    // lies beyond its width of 200.
    EXPECT_EQ(desk.received[1].location, (Point{250, 60})) << "outside its own bounds, still its drag";
    EXPECT_EQ(desk.received[2].who, "left");
    EXPECT_EQ(desk.received[2].type, EventType::leftMouseUp);

    // The earlier release ended the left window's drag, so this press is matched afresh by
    // position. It arrives as a right press, at x = 300 - 200 = 100.
    desk.server->mouseDown({300, 20}, ModifierFlags::kControl, true);
    ASSERT_EQ(desk.received.size(), 4u);
    EXPECT_EQ(desk.received[3].who, "right");
    EXPECT_EQ(desk.received[3].type, EventType::rightMouseDown);
    EXPECT_EQ(desk.received[3].location, (Point{100, 20})) << "local to the right window";
}

TEST(EventRouting, AWindowTakesPressesOnItsBottomEdgeAndNotOnItsTopEdge) {
    WindowingFixture desk;
    desk.useScreens({{0, 0, 400, 300}});
    // Covers x 100..300 and y 100..200, with the lower bounds included and the upper ones not: y =
    // 100 is local 0, while y = 200 is already outside.
    auto window = desk.window({100, 100, 200, 100}, Color::white());
    std::vector<Point> pressed;
    window->setEventHandler([&](const Event& event) {
        if (event.type == EventType::leftMouseDown) pressed.push_back(event.locationInWindow);
    });
    desk.server->mouseDown({150, 100});
    desk.server->mouseUp({150, 100});
    desk.server->mouseDown({150, 200});
    desk.server->mouseUp({150, 200});
    ASSERT_EQ(pressed.size(), 1u) << "only the bottom edge lies inside the content";
    EXPECT_EQ(pressed[0], (Point{50, 0}));
    EXPECT_EQ(desk.server->windowNumberAt({299.5, 199.5}), window->windowNumber());
    // Zero stands for no window of any application at that point.
    EXPECT_EQ(desk.server->windowNumberAt({300, 150}), 0) << "nor its right edge";
}

TEST(EventRouting, OtherApplicationsEventsReachOnlyGlobalMonitors) {
    Desk desk;
    std::vector<Received> global;
    auto monitor = desk.server->addGlobalMonitor(
        EventMask::kLeftMouseDown | EventMask::kLeftMouseUp | EventMask::kMouseMoved,
        [&](const Event& event) { global.push_back({"global", event.type, event.locationInWindow, event.timestamp}); });

    desk.server->mouseDown({100, 280}); // on the browser over our left window
    desk.server->mouseUp({100, 280});
    desk.server->moveMouse({390, 290});
    desk.server->mouseDown({100, 100}); // ours: not for global monitors
    desk.server->scrollWheel({100, 280}, 0, 3); // not in the mask
    // The one event our windows got is the press at (100, 100).
    EXPECT_EQ(desk.received.size(), 1u);
    ASSERT_EQ(global.size(), 3u);
    EXPECT_EQ(global[0].type, EventType::leftMouseDown);
    EXPECT_EQ(global[0].location, (Point{100, 280})) << "global events carry global locations";
    EXPECT_EQ(global[2].type, EventType::mouseMoved);
    // The scroll is absent from the monitor's mask but still moved the pointer, which was last
    // pressed at (100, 100).
    EXPECT_EQ(desk.server->mouseLocation(), (Point{100, 280}));

    // After cancelling, the same press on the browser must leave the count at three.
    monitor.cancel();
    desk.server->mouseDown({100, 280});
    EXPECT_EQ(global.size(), 3u);
}

TEST(EventRouting, LocalMonitorsSeeOurEventsFirstAndMaySwallowThem) {
    Desk desk;
    int seen = 0;
    // Returning the event passes it on and returning nothing swallows it. The return type is
    // spelled out because the two returns would otherwise deduce different types.
    auto monitor = desk.server->addLocalMonitor(EventMask::kLeftMouseDown, [&](const Event& event) -> std::optional<Event> {
        ++seen;
        EXPECT_EQ(event.windowNumber, desk.left->windowNumber());
        if (event.hasModifier(ModifierFlags::kOption)) return std::nullopt;
        return event;
    });
    desk.server->mouseDown({10, 10}, ModifierFlags::kOption);
    // The monitor's mask covers presses only, so this release reaches the window although its
    // press was swallowed.
    desk.server->mouseUp({10, 10});
    desk.server->mouseDown({10, 10});
    EXPECT_EQ(seen, 2);
    ASSERT_EQ(desk.received.size(), 2u);
    EXPECT_EQ(desk.received[0].type, EventType::leftMouseUp);
    EXPECT_EQ(desk.received[1].type, EventType::leftMouseDown);
}

TEST(EventRouting, MovesReachOnlyWindowsThatAcceptThemAndKeysTheKeyWindow) {
    Desk desk;
    // A window gets no plain moves until it asks for them, so this one vanishes.
    desk.server->moveMouse({50, 50});
    EXPECT_TRUE(desk.received.empty());
    desk.left->setAcceptsMouseMovedEvents(true);
    desk.server->moveMouse({60, 50});
    ASSERT_EQ(desk.received.size(), 1u);
    EXPECT_EQ(desk.received[0].type, EventType::mouseMoved);

    // Borderless windows take no keys; a panel does once it is key.
    desk.server->keyDown(12, "q", ModifierFlags::kCommand);
    EXPECT_EQ(desk.received.size(), 1u);
    auto panel = std::make_shared<Window>(desk.server, Rect{0, 0, 50, 50}, WindowStyle::kNonactivatingPanel,
                                          WindowKind::panel);
    std::vector<std::string> keys;
    panel->setEventHandler([&](const Event& event) {
        if (event.type == EventType::keyDown) keys.push_back(event.characters);
    });
    // Being shown is not enough to get keys; the panel has to be the key window when the key goes
    // down.
    panel->makeKeyAndOrderFront();
    EXPECT_TRUE(panel->isKeyWindow());
    desk.server->keyDown(12, "q", ModifierFlags::kCommand);
    EXPECT_EQ(keys, std::vector<std::string>{"q"});
}

TEST(EventRouting, KeysReachGlobalMonitorsOnlyWhileAnotherApplicationIsActive) {
    Desk desk;
    std::vector<std::string> global;
    auto monitor = desk.server->addGlobalMonitor(EventMask::kKeyDown, [&](const Event& event) {
        global.push_back(event.characters);
    });
    desk.server->keyDown(0, "a"); // we are active, with no window that takes keys
    EXPECT_TRUE(global.empty());
    RunningApplication editor;
    editor.processIdentifier = 4194431;
    desk.server->launchApplication(editor);
    // Once another application is active, keys no longer belong to us, and the monitor sees them.
    desk.server->activateApplication(4194431);
    desk.server->keyDown(11, "b");
    EXPECT_EQ(global, std::vector<std::string>{"b"});
}

TEST(EventRouting, TrackingAreasReportEnteringMovingAndLeaving) {
    Desk desk;
    std::vector<EventType> events;
    // The empty rectangle does not matter here: with kInVisibleRect the area follows the window's
    // visible part. The right window has not asked for moves, yet the area's own handler gets
    // them.
    desk.right->addTrackingArea({.rect = {},
                                 .options = TrackingOptions::kMouseEnteredAndExited | TrackingOptions::kMouseMoved |
                                            TrackingOptions::kActiveAlways | TrackingOptions::kInVisibleRect,
                                 .handler = [&](const Event& event) { events.push_back(event.type); },
                                 .identity = 0});
    desk.server->moveMouse({100, 100}); // left window
    // The move that crosses the edge reports entering only; the next one, already inside, is
    // reported as a move.
    desk.server->moveMouse({250, 100}); // enters the right one
    desk.server->moveMouse({260, 100});
    desk.server->moveMouse({260, 280}); // out onto the browser
    EXPECT_EQ(events, (std::vector<EventType>{EventType::mouseEntered, EventType::mouseMoved,
                                              EventType::mouseExited}));
}

TEST(EventRouting, CursorChangesAndHidingAreRecorded) {
    WindowingFixture desk;
    desk.server->setCursor(Cursor::openHand);
    desk.server->setCursor(Cursor::closedHand);
    desk.server->setCursor(Cursor::arrow);
    EXPECT_EQ(desk.server->cursorHistory(),
              (std::vector<Cursor>{Cursor::openHand, Cursor::closedHand, Cursor::arrow}));
    // Two hides need two unhides, so after the first unhide the cursor is still hidden.
    desk.server->hideCursor();
    desk.server->hideCursor();
    desk.server->unhideCursor();
    EXPECT_TRUE(desk.server->isCursorHidden()) << "hiding nests";
    desk.server->unhideCursor();
    EXPECT_FALSE(desk.server->isCursorHidden());
}

} // namespace
} // namespace tessaly::testing
