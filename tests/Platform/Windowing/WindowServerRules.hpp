/*
 * Each test shows windows through the fixture, lets areas, monitors or handlers append what they
 * hear to local records, drives the pointer through the desk and then checks those records. Most
 * checks compare a whole sequence, so an extra event fails just as a missing one does. The tests
 * are only registered here and run once a test program instantiates the suite with its desk type.
 * Window changes must be settled before pointer input follows, which the window helper does for
 * newly shown windows.
 */
#pragma once

// The rules every window server keeps alike (tracking areas, monitors, the key and main window),
// as one type-parameterised suite. Each server's test program instantiates it with a desk: a
// driver that makes the server and moves the pointer the way that server's input comes in.
//
// A desk has: start() (false with a reason where the server cannot run here), server(),
// settle() (the server has applied every window change), and pointer input at global
// bottom-left points: move(at), press(at), drag(to), release(at). Its screen is 1512 x 982.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Windowing/Event.hpp"
#include "Platform/Windowing/TrackingArea.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowServer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tessaly::testing {

// The desk is a member, so googletest makes a new one with each test's fixture, and a desk type
// must be default constructible. Windows local to a test body are gone before the desk is
// destroyed.
template <class Desk> class WindowServerRules : public ::testing::Test {
protected:
    // Skipping here also keeps the test body from running, so no test reaches for the server of a
    // desk that did not start.
    void SetUp() override {
        std::string why;
        if (!desk.start(why)) GTEST_SKIP() << why;
    }

    // A shown window at a global bottom-left frame.
    std::shared_ptr<platform::Window> window(platform::Rect frame,
                                             std::uint32_t style = platform::WindowStyle::kBorderless,
                                             platform::WindowKind kind = platform::WindowKind::window) {
        // The caller gets the window and has to hold on to it. Settling after ordering it in means
        // that the next pointer input already finds it on screen.
        auto made = std::make_shared<platform::Window>(desk.server(), frame, style, kind);
        made->setBackgroundColor(platform::Color::rgb8(40, 40, 40));
        made->orderFront();
        desk.settle();
        return made;
    }

    // The types of the events an area of `window` reports, recorded into `log`.
    static void track(platform::Window& window, platform::Rect rect, std::uint32_t options,
                      std::vector<platform::EventType>& log) {
        // The handler keeps a reference to the log, so the log must live for as long as the area
        // can still report. Only the type is stored, which lets a test compare a sequence without
        // spelling out locations or times.
        window.addTrackingArea({.rect = rect,
                                .options = options,
                                .handler = [&log](const platform::Event& event) { log.push_back(event.type); },
                                .identity = 0});
    }

    Desk desk;
};

// The suite is type-parameterised, so its tests are templates over the desk. That makes the
// fixture a dependent base, and its members have to be reached through this-> in the bodies below.
TYPED_TEST_SUITE_P(WindowServerRules);

using platform::EventType;
namespace Tracking = platform::TrackingOptions;

TYPED_TEST_P(WindowServerRules, AreasReportEnteringMovingAndLeaving) {
    // The window's origin is (100, 100), so the area below, given in window coordinates, covers
    // 150 to 250 on both axes of the screen. Of the points used, only (200, 200) and (210, 210)
    // fall inside it.
    auto window = this->window({100, 100, 400, 300});
    std::vector<EventType> log;
    std::vector<platform::Event> entered;
    const auto area = window->addTrackingArea(
        {.rect = {50, 50, 100, 100},
         .options = Tracking::kMouseEnteredAndExited | Tracking::kMouseMoved | Tracking::kActiveAlways,
         .handler =
             [&](const platform::Event& event) {
                 log.push_back(event.type);
                 if (event.type == EventType::mouseEntered) entered.push_back(event);
             },
         .identity = 0});
    auto& desk = this->desk;
    desk.move({700, 700});  // over no window
    desk.move({120, 120});  // in the window, outside the area
    desk.move({200, 200});  // into the area
    desk.move({210, 210});  // within it
    desk.move({400, 300});  // out of the area, still in the window
    desk.move({200, 200});  // back in
    desk.move({700, 700});  // off the window altogether
    // Seven moves give five events. The first two touch no area, and a move that crosses the edge
    // reports only the crossing, with no mouseMoved beside it. Jumping from the area straight off
    // the window still reports the exit.
    EXPECT_EQ(log, (std::vector<EventType>{EventType::mouseEntered, EventType::mouseMoved, EventType::mouseExited,
                                           EventType::mouseEntered, EventType::mouseExited}));
    // The check has to stop the test, because front() on an empty vector is undefined.
    ASSERT_FALSE(entered.empty());
    // The location counts from the window's corner and not from the area's: 200 - 100 = 100 on
    // each axis, where the area's own corner would give 50.
    EXPECT_EQ(entered.front().locationInWindow, (platform::Point{100, 100}));
    EXPECT_EQ(entered.front().trackingAreaID, area);
    EXPECT_EQ(entered.front().windowNumber, window->windowNumber());
}

TYPED_TEST_P(WindowServerRules, AWindowInFrontHidesTheAreasBehindIt) {
    auto back = this->window({100, 100, 400, 300});
    std::vector<EventType> log;
    // The rectangle is left empty because kInVisibleRect makes the area follow the window's
    // visible part. The same pairing is used in the tests below.
    this->track(*back, {}, Tracking::kMouseEnteredAndExited | Tracking::kActiveAlways | Tracking::kInVisibleRect, log);
    // The two frames overlap from 300 to 500 across and from 200 to 400 up, so (350, 250) lies in
    // both. The front window has no area of its own: being in the way is enough to end the
    // tracking behind it.
    auto front = this->window({300, 200, 400, 300});
    this->desk.move({150, 150}); // on the back window only
    this->desk.move({350, 250}); // where the front one covers it
    this->desk.move({150, 150});
    EXPECT_EQ(log, (std::vector<EventType>{EventType::mouseEntered, EventType::mouseExited, EventType::mouseEntered}));
}

TYPED_TEST_P(WindowServerRules, AreasThatWaitForTheKeyWindowReportOnlyThere) {
    struct Case {
        std::uint32_t activity;
        bool reportsWhileNotKey;
    };
    // The last row sets no first responder, so the window becoming key has to be enough for its
    // area to report.
    const Case cases[] = {
        {Tracking::kActiveAlways, true},
        {Tracking::kActiveInKeyWindow, false},
        {Tracking::kActiveWhenFirstResponder, false},
    };
    for (const auto& [activity, reportsWhileNotKey] : cases) {
        // Names the option value in a failure message, since the same checks run for each row.
        SCOPED_TRACE(activity);
        // Panels can become key; the other panel takes the key first.
        auto other = this->window({800, 100, 200, 200}, platform::WindowStyle::kBorderless, platform::WindowKind::panel);
        auto window = this->window({100, 100, 400, 300}, platform::WindowStyle::kBorderless, platform::WindowKind::panel);
        // With the key held by the other panel, the tracked one is known not to be key during the
        // first two moves.
        other->makeKeyWindow();
        std::vector<EventType> log;
        this->track(*window, {}, Tracking::kMouseMoved | Tracking::kInVisibleRect | activity, log);
        this->desk.move({200, 200});
        this->desk.move({210, 210});
        // The area asks for moves but not for entering, so the step into it counts as a move too:
        // both (200, 200) and (210, 210) are logged when the area is always active.
        EXPECT_EQ(log.size(), reportsWhileNotKey ? 2u : 0u);
        // Emptied so that the next check sees only what arrives after the window becomes key.
        log.clear();
        window->makeKeyWindow();
        this->desk.move({220, 220});
        EXPECT_EQ(log, std::vector<EventType>{EventType::mouseMoved});
        // Clears the screen for the next row. Without this the panels of one pass would still be
        // shown in the next, and the pointer would start inside the new window instead of coming
        // from outside.
        window->orderOut();
        other->orderOut();
        this->desk.move({700, 700});
        this->desk.settle();
    }
}

TYPED_TEST_P(WindowServerRules, DragsReachMovingAreasAsDrags) {
    auto window = this->window({100, 100, 400, 300});
    std::vector<EventType> log;
    // Only moves are asked for, yet a move with the button down must arrive too, under its own
    // type leftMouseDragged. The press and the release are not logged, so five inputs leave three
    // entries.
    this->track(*window, {}, Tracking::kMouseMoved | Tracking::kActiveAlways | Tracking::kInVisibleRect, log);
    auto& desk = this->desk;
    desk.move({200, 200});
    desk.press({200, 200});
    desk.drag({250, 250});
    desk.release({250, 250});
    desk.move({260, 260});
    EXPECT_EQ(log, (std::vector<EventType>{EventType::mouseMoved, EventType::leftMouseDragged, EventType::mouseMoved}));
}

TYPED_TEST_P(WindowServerRules, LocalMonitorsComeFirstAndMayChangeOrSwallowEvents) {
    auto window = this->window({100, 100, 400, 300});
    std::vector<platform::Event> received;
    window->setEventHandler([&](const platform::Event& event) {
        if (event.type == EventType::leftMouseDown) received.push_back(event);
    });
    auto server = this->desk.server();
    // Captured by reference, so flipping it later changes what the registered monitor does without
    // registering it again.
    bool swallow = true;
    int lateCalls = 0;
    // Declared before the first monitor so that its handler can cancel it, but filled in after
    // that monitor is added. The late one therefore comes second in line, which the test depends
    // on.
    platform::Cancellable late;
    std::vector<int> order;
    auto first = server->addLocalMonitor(platform::EventMask::kLeftMouseDown, [&](const platform::Event& event)
                                         -> std::optional<platform::Event> {
        order.push_back(1);
        // Returning nothing ends the event's journey: neither the later monitor nor the window
        // gets it.
        if (swallow) return std::nullopt;
        auto changed = event;
        changed.characters = "changed";
        // The cancel happens while the same press is being handed round, so a server that walks a
        // copy of its monitor list must still check whether each one is live.
        late.cancel(); // a monitor cancelled on the way is not called
        return changed;
    });
    late = server->addLocalMonitor(platform::EventMask::kLeftMouseDown, [&](const platform::Event& event) {
        ++lateCalls;
        return std::optional(event);
    });
    auto& desk = this->desk;
    desk.move({200, 200});
    desk.press({200, 200});
    desk.release({200, 200});
    EXPECT_TRUE(received.empty()) << "the first monitor swallowed the press";
    EXPECT_EQ(lateCalls, 0);
    // The second press goes through. The late monitor stays at zero calls again, this time because
    // it was cancelled and not because the event was swallowed.
    swallow = false;
    desk.press({200, 200});
    desk.release({200, 200});
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front().characters, "changed");
    // The monitor returned an altered copy, and the copy still finds its way to the window that
    // was pressed.
    EXPECT_EQ(received.front().windowNumber, window->windowNumber());
    EXPECT_EQ(lateCalls, 0);
    EXPECT_EQ(order, (std::vector<int>{1, 1}));
}

TYPED_TEST_P(WindowServerRules, MovesReachOnlyWindowsThatAcceptThem) {
    auto window = this->window({100, 100, 400, 300});
    int moves = 0;
    std::optional<platform::Event> current;
    window->setEventHandler([&](const platform::Event& event) {
        if (event.type != EventType::mouseMoved) return;
        ++moves;
        // Read inside the handler because the current event exists only during delivery. The last
        // check of the test finds it empty again once the move has returned.
        current = this->desk.server()->currentEvent();
    });
    this->desk.move({200, 200});
    this->desk.move({210, 200});
    // Both moves were over the window, so its position is not what kept them away: it had not yet
    // accepted mouse moves.
    EXPECT_EQ(moves, 0);
    window->setAcceptsMouseMovedEvents(true);
    this->desk.move({220, 200});
    // Only a lower bound, so a server that reports one step as several moves passes as well.
    EXPECT_GE(moves, 1);
    ASSERT_TRUE(current.has_value()) << "the move is the current event while it is handled";
    EXPECT_EQ(current->type, EventType::mouseMoved);
    EXPECT_FALSE(this->desk.server()->currentEvent().has_value());
}

TYPED_TEST_P(WindowServerRules, GlobalMonitorsSeeOnlyWhatOurWindowsDoNotTake) {
    auto window = this->window({100, 100, 400, 300});
    std::vector<platform::Event> global;
    // This handler returns nothing, unlike a local monitor's, so it can watch an event but not
    // change or stop it.
    auto monitor = this->desk.server()->addGlobalMonitor(
        platform::EventMask::kLeftMouseDown, [&](const platform::Event& event) { global.push_back(event); });
    auto& desk = this->desk;
    desk.move({200, 200});
    desk.press({200, 200});
    desk.release({200, 200});
    EXPECT_TRUE(global.empty());
    // The point lies outside the window, which ends at (500, 400), but still on the desk's screen.
    desk.move({900, 700});
    desk.press({900, 700});
    desk.release({900, 700});
    ASSERT_EQ(global.size(), 1u);
    // With no window of ours to refer to, the number is 0, the weak window reference is empty and
    // the location in the window falls back to the global point.
    EXPECT_EQ(global.front().windowNumber, 0);
    EXPECT_TRUE(global.front().window.expired());
    EXPECT_EQ(global.front().globalLocation, (platform::Point{900, 700}));
    EXPECT_EQ(global.front().locationInWindow, (platform::Point{900, 700}));
    monitor.cancel();
    // A press at the same place after the cancel must leave the count at one.
    desk.press({900, 700});
    desk.release({900, 700});
    EXPECT_EQ(global.size(), 1u);
}

TYPED_TEST_P(WindowServerRules, KeyAndMainFollowWhatWindowsCanBeAndLeaveWithThem) {
    auto server = this->desk.server();
    auto plain = this->window({100, 100, 200, 200});
    auto document = this->window({400, 100, 300, 200}, platform::WindowStyle::kTitled);
    auto panel = this->window({800, 100, 200, 200}, platform::WindowStyle::kBorderless, platform::WindowKind::panel);

    // Showing three windows has not made any of them key, and the request from the borderless one
    // is refused, so there is still no key window.
    plain->makeKeyWindow();
    EXPECT_EQ(server->keyWindow(), nullptr) << "a borderless window takes no keys";
    document->makeKeyWindow();
    EXPECT_EQ(server->keyWindow(), document);
    EXPECT_EQ(server->mainWindow(), document);
    // The panel takes the keyboard only. Main stays with the document, so the two roles are held
    // by different windows from here on.
    panel->makeKeyWindow();
    EXPECT_EQ(server->keyWindow(), panel);
    EXPECT_EQ(server->mainWindow(), document) << "a panel is key without becoming main";
    EXPECT_TRUE(panel->isKeyWindow());
    EXPECT_TRUE(document->isMainWindow());

    panel->orderOut();
    EXPECT_EQ(server->keyWindow(), document) << "the panel gives the keyboard back to the window that had it";
    // The request is ignored altogether: it neither succeeds nor takes the key away from the
    // document.
    panel->makeKeyWindow();
    EXPECT_EQ(server->keyWindow(), document) << "a hidden window does not become key";
    // Once the document is miniaturised, main falls to nobody. The plain window is still on screen
    // but is not picked as a substitute, and the panel is hidden.
    document->miniaturize();
    this->desk.settle();
    EXPECT_EQ(server->mainWindow(), nullptr);
    EXPECT_FALSE(document->isMainWindow());
}

// googletest needs every TYPED_TEST_P of the suite named here, so a new test has to be added to
// this list as well.
REGISTER_TYPED_TEST_SUITE_P(WindowServerRules, AreasReportEnteringMovingAndLeaving,
                            AWindowInFrontHidesTheAreasBehindIt, AreasThatWaitForTheKeyWindowReportOnlyThere,
                            DragsReachMovingAreasAsDrags, LocalMonitorsComeFirstAndMayChangeOrSwallowEvents,
                            MovesReachOnlyWindowsThatAcceptThem, GlobalMonitorsSeeOnlyWhatOurWindowsDoNotTake,
                            KeyAndMainFollowWhatWindowsCanBeAndLeaveWithThem);

} // namespace tessaly::testing
