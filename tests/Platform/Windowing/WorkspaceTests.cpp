/*
 * Checks what the virtual server tells others when applications, displays, screens and window
 * stacking change. Notifications are recorded in order as pairs of name and process id, while
 * window signals are counted, so both a missing notice and a needless one show up. The server has
 * two centres: workspace events go to its own, changed screen parameters to the application's.
 * Time-based cases advance the fixture's manual loop past the end of the animation.
 */
#include "tests/Platform/Windowing/WindowingTestSupport.hpp"

#include "Platform/Windowing/WorkspaceNotifications.hpp"

namespace tessaly::testing {
namespace {

// Records every workspace notification, with the process id of the application it names.
struct Recorder {
    std::vector<std::pair<std::string, std::int64_t>> heard;
    NotificationCenter::ObserverToken token;
    explicit Recorder(NotificationCenter& centre) {
        // The observer captures this, so a recorder must stay where it was built while it is
        // registered: a copy or a move would leave the callback writing to the old object.
        token = centre.addObserver("", nullptr, [this](const Notification& n) {
            // The value comes back as a pointer that is null when a notice names no application.
            // Those are stored with -1, as the changes of space, sleep and screen are below.
            const auto* pid = n.value<std::int64_t>("processIdentifier");
            heard.emplace_back(n.name, pid ? *pid : -1);
        });
    }
};

TEST(Workspace, ApplicationLifecyclePostsItsNotifications) {
    WindowingFixture desk;
    Recorder recorder(desk.server->workspaceNotificationCenter());
    // Our own process is among the running applications too, and takes part in the hand-over each
    // time another one is activated.
    const auto ours = desk.server->processIdentifier();
    desk.server->launchApplication(application(90, "org.example.mail", ActivationPolicy::accessory));
    desk.server->activateApplication(90);
    EXPECT_TRUE(desk.server->hideApplication(90));
    EXPECT_TRUE(desk.server->runningApplication(90)->isHidden);
    EXPECT_EQ(desk.server->runningApplication(90)->activationPolicy, ActivationPolicy::accessory);
    // The result tells whether the application is hidden now, not whether the call changed
    // anything, so the repeat is true although it posts nothing.
    EXPECT_TRUE(desk.server->hideApplication(90)) << "hiding a hidden application is no change";
    EXPECT_TRUE(desk.server->unhideApplication(90));
    desk.server->activate();
    desk.server->terminateApplication(90);
    desk.server->changeActiveSpace();
    using namespace WorkspaceNotifications;
    // Eight calls lead to nine notices: each of the two activations posts a pair, the old
    // application leaving before the new one arrives, and the second hide posts none. Hiding 90
    // while it is active does not deactivate it; that comes only when ours is activated.
    const std::vector<std::pair<std::string, std::int64_t>> expected{
        {std::string(kDidLaunchApplication), 90},    {std::string(kDidDeactivateApplication), ours},
        {std::string(kDidActivateApplication), 90},  {std::string(kDidHideApplication), 90},
        {std::string(kDidUnhideApplication), 90},    {std::string(kDidDeactivateApplication), 90},
        {std::string(kDidActivateApplication), ours}, {std::string(kDidTerminateApplication), 90},
        {std::string(kActiveSpaceDidChange), -1},
    };
    EXPECT_EQ(recorder.heard, expected);
    EXPECT_TRUE(desk.server->isActive());
    EXPECT_EQ(desk.server->runningApplications().size(), 1u);
    EXPECT_EQ(desk.server->runningApplication(90), std::nullopt);

    // Repeats that change nothing post nothing.
    recorder.heard.clear();
    desk.server->activate();
    // A process id that was never launched gives false, and so does unhiding an application that
    // is not hidden.
    EXPECT_FALSE(desk.server->hideApplication(12345));
    EXPECT_FALSE(desk.server->unhideApplication(ours));
    EXPECT_TRUE(recorder.heard.empty());

    // Activating a hidden application shows it again, with its own notice.
    desk.server->launchApplication(application(91, "org.example.notes", ActivationPolicy::regular));
    EXPECT_TRUE(desk.server->hideApplication(91));
    // Drops the notices of the launch and the hide, so that only the activation is compared.
    recorder.heard.clear();
    desk.server->activateApplication(91);
    EXPECT_FALSE(desk.server->runningApplication(91)->isHidden);
    // The order matters: the application is shown first, and only then does the active role pass
    // from ours to it.
    const std::vector<std::pair<std::string, std::int64_t>> shown{
        {std::string(kDidUnhideApplication), 91},
        {std::string(kDidDeactivateApplication), ours},
        {std::string(kDidActivateApplication), 91},
    };
    EXPECT_EQ(recorder.heard, shown);
}

TEST(Workspace, DisplaySleepAndScreenChangesAreVisibleAndAnnounced) {
    WindowingFixture desk;
    // One recorder on each centre, so a notice posted to the wrong one would show up as an extra
    // entry there.
    Recorder workspace(desk.server->workspaceNotificationCenter());
    Recorder application(desk.appCenter);

    desk.server->setDisplaysAsleep(true);
    EXPECT_TRUE(desk.server->isDisplayAsleep(VirtualWindowServer::kDefaultDisplayID));
    // A display that sleeps is still online, so it stays in the list.
    EXPECT_EQ(desk.server->onlineDisplayIDs(), std::vector<std::uint32_t>{VirtualWindowServer::kDefaultDisplayID});
    desk.server->setDisplaysAsleep(false);
    EXPECT_FALSE(desk.server->isDisplayAsleep(VirtualWindowServer::kDefaultDisplayID));
    // Simulates a failing query: the caller gets an empty list, the same as with no displays at
    // all.
    desk.server->setOnlineDisplayListFails(true);
    EXPECT_TRUE(desk.server->onlineDisplayIDs().empty());

    desk.server->setReduceMotion(true);
    EXPECT_TRUE(desk.server->accessibilityDisplayShouldReduceMotion());
    desk.useScreens({{0, 0, 800, 600}});
    using namespace WorkspaceNotifications;
    // Changing the screens adds nothing here, and the sleep notices do not appear in the other
    // list. The failing display list posts to neither.
    EXPECT_EQ(workspace.heard, (std::vector<std::pair<std::string, std::int64_t>>{
                                   {std::string(kScreensDidSleep), -1},
                                   {std::string(kScreensDidWake), -1},
                                   {std::string(kAccessibilityDisplayOptionsDidChange), -1}}));
    EXPECT_EQ(application.heard, (std::vector<std::pair<std::string, std::int64_t>>{
                                     {std::string(kApplicationDidChangeScreenParameters), -1}}));
}

TEST(Workspace, WindowsHearWhenTheirScreenChanges) {
    WindowingFixture desk;
    desk.useScreens({{0, 0, 400, 300}, {400, 0, 400, 300}});
    // The screens meet at x = 400, so a window from 450 to 550 lies wholly on the second one.
    auto window = desk.window({450, 10, 100, 100}, Color::white());
    int changes = 0;
    auto subscription = window->screenChanged().sink([&] { ++changes; });
    EXPECT_EQ(window->screen()->displayID, 2u);
    EXPECT_DOUBLE_EQ(window->backingScaleFactor(), 1);

    // This is a copy of the list, so editing it has no effect until it is set again.
    auto screens = desk.server->screens();
    screens[0].backingScaleFactor = 2; // not the window's screen
    desk.server->setScreens(screens);
    EXPECT_EQ(changes, 0);
    // The first screen keeps the scale of 2 from the step before, so now both have it.
    screens[1].backingScaleFactor = 2;
    desk.server->setScreens(screens);
    EXPECT_EQ(changes, 1);
    EXPECT_DOUBLE_EQ(window->backingScaleFactor(), 2);
    // The scale is 2 on both screens by now, so this second change is reported for the move to
    // another screen alone.
    window->setFrameOrigin({10, 10}); // onto the primary screen
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(window->screen()->displayID, 1u);

    // Sleep and a new visible frame leave the window on the same screen.
    desk.server->setDisplaysAsleep(true);
    desk.server->setDisplaysAsleep(false);
    screens = desk.server->screens();
    screens[0].visibleFrame = {0, 40, 400, 236};
    desk.server->setScreens(screens);
    // Still two: neither a sleep and wake nor a smaller visible area on the window's own screen
    // counts as a change of screen.
    EXPECT_EQ(changes, 2);
}

TEST(Workspace, OcclusionFollowsCoveringWindowsAndSleep) {
    WindowingFixture desk;
    desk.useScreens({{0, 0, 400, 300}});
    auto scene = desk.window({0, 0, 400, 300}, Color::black(), WindowLevel::kDesktop);
    int changes = 0;
    auto subscription = scene->occlusionStateChanged().sink([&] { ++changes; });
    EXPECT_TRUE(scene->occlusionStateVisible());

    // Two opaque windows that only together cover it.
    OtherWindow top, bottom;
    // The first reaches from 0 to 160 and the second from 150 to 300. Either alone leaves a strip
    // of the scene open, so only their union hides it, and checking the covering windows one at a
    // time would miss that.
    top.info.number = 10;
    top.info.bounds = Rect{0, 0, 400, 160};
    bottom.info.number = 11;
    bottom.info.bounds = Rect{0, 150, 400, 150};
    desk.server->addOtherWindow(top);
    EXPECT_TRUE(scene->occlusionStateVisible());
    desk.server->addOtherWindow(bottom);
    EXPECT_FALSE(scene->occlusionStateVisible());
    desk.server->updateOtherWindow(11, [](OtherWindow& w) { w.info.alpha = 0.8; });
    EXPECT_TRUE(scene->occlusionStateVisible()) << "a translucent window does not hide it";
    desk.server->setDisplaysAsleep(true);
    // A sleeping display hides the window even though nothing covers it any more.
    EXPECT_FALSE(scene->occlusionStateVisible());
    desk.server->setDisplaysAsleep(false);
    scene->orderOut();
    EXPECT_FALSE(scene->occlusionStateVisible());
    // Covered, uncovered by the translucent window, asleep, awake, ordered out: five changes. The
    // first opaque window left the state as it was and so did not count.
    EXPECT_EQ(changes, 5);
}

TEST(Workspace, AWindowThatGoesAwayUncoversTheOneBehind) {
    WindowingFixture desk;
    desk.useScreens({{0, 0, 400, 300}});
    auto back = desk.window({0, 0, 100, 100}, Color::white());
    auto front = desk.window({0, 0, 200, 200}, Color::white());
    int changes = 0;
    auto subscription = back->occlusionStateChanged().sink([&] { ++changes; });
    EXPECT_FALSE(back->occlusionStateVisible());
    // This was the only owner held by the test, so the window is destroyed here. The server must
    // notice that by itself, update the window behind and drop the entry from its ordered list.
    front.reset(); // dropped while on show, never ordered out
    EXPECT_TRUE(back->occlusionStateVisible());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(desk.server->orderedWindows().size(), 1u);
}

TEST(Workspace, AWindowFadingOutUncoversTheOneBehindForGood) {
    WindowingFixture desk;
    desk.useScreens({{0, 0, 400, 300}});
    auto back = desk.window({0, 0, 100, 100}, Color::white());
    auto front = desk.window({0, 0, 200, 200}, Color::white());
    EXPECT_FALSE(back->occlusionStateVisible());
    // The fade lasts 0.35 and the loop is advanced by 0.5, so it has finished before the checks.
    // The front window is never ordered out: at opacity 0 it stays in the stack but covers
    // nothing.
    desk.server->animationContext()->runAnimationGroup(0.35, [&] { front->animateAlphaValue(0); });
    desk.loop.advance(0.5);
    EXPECT_DOUBLE_EQ(front->presentationAlphaValue(), 0);
    EXPECT_TRUE(back->occlusionStateVisible());
    desk.server->animationContext()->runAnimationGroup(0.35, [&] { front->animateAlphaValue(1); });
    desk.loop.advance(0.5);
    EXPECT_FALSE(back->occlusionStateVisible()) << "covered again once the fade is over";
}

TEST(Workspace, AWindowThatChangesTheStackOnHearingOfItKeepsEveryStateCurrent) {
    WindowingFixture desk;
    desk.useScreens({{0, 0, 400, 300}});
    auto back = desk.window({0, 0, 100, 100}, Color::white());
    auto cover = desk.window({0, 0, 200, 200}, Color::white());
    // Made but not yet shown, so the subscription is in place before its first change of state. It
    // lies at (300, 200), clear of the cover, which ends at 200, and can therefore become visible.
    auto shy = std::make_shared<Window>(desk.server, Rect{300, 200, 50, 50});
    // Shown, the shy window takes the cover away from the back window.
    auto subscription = shy->occlusionStateChanged().sink([&] {
        // Runs while the server is still reporting the change that orderFront caused, so the stack
        // changes in the middle of the round. The test on the state keeps it from acting when the
        // window becomes hidden. The pointer is captured by reference, so the handler does not
        // keep its own window alive.
        if (shy->occlusionStateVisible()) cover->orderOut();
    });
    shy->orderFront();
    // All three states are read after the nested change. A server that finished its round with
    // values worked out before the cover left would still report the back window as hidden.
    EXPECT_TRUE(shy->occlusionStateVisible());
    EXPECT_FALSE(cover->occlusionStateVisible()) << "ordered out";
    EXPECT_TRUE(back->occlusionStateVisible()) << "nothing covers it any more";
}

} // namespace
} // namespace tessaly::testing
