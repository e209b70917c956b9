/*
 * Checks which applications are hidden to uncover the desktop and how they come back. The fixture
 * fills a virtual window server with applications and windows, and a manual loop moves time only
 * when a test asks, so each step of the staggered return can be observed. Hiding takes effect
 * within the call; a staggered restore needs the loop to run.
 */
#include "TessalyApp/Sky/DesktopReveal.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using platform::ActivationPolicy;
using platform::RunningApplication;

class DesktopRevealTest : public ::testing::Test {
protected:
    DesktopRevealTest() : server(platform::VirtualWindowServer::make(loop.loop(), center)) {
        for (std::int32_t pid : {101, 102, 103, 104, 105})
            server->launchApplication({.processIdentifier = pid, .localizedName = "app" + std::to_string(pid)});
        server->launchApplication({.processIdentifier = 200, .activationPolicy = ActivationPolicy::accessory});
    }

    // Adds a window under a fresh number and hands the server the whole list again, so earlier
    // windows stay and one application can own several.
    void window(std::int32_t pid, int layer = 0) {
        platform::OtherWindow other;
        other.info.number = ++number;
        other.info.ownerPID = pid;
        other.info.layer = layer;
        other.info.bounds = platform::Rect{0, 0, 100, 100};
        windows.push_back(other);
        server->setOtherWindows(windows);
    }

    bool isHidden(std::int32_t pid) { return server->runningApplication(pid)->isHidden; }

    // The server is constructed from the loop and the center, so both must be declared before it.
    platform::ManualMainLoopScope loop;
    platform::NotificationCenter center;
    std::shared_ptr<platform::VirtualWindowServer> server;
    std::vector<platform::OtherWindow> windows;
    std::int64_t number = 1000;
};

TEST(DesktopRevealRules, WhichApplicationsToHide) {
    using W = DesktopReveal::Window;
    // Only layer 0 counts, an application is listed once in the order first met, and the process
    // passed last (9) is left out.
    EXPECT_EQ(DesktopReveal::appsToHide({W{2, 0}, W{3, 0}, W{2, 0}, W{9, 0}, W{4, 25}, W{5, -1}}, 9),
              (std::vector<std::int32_t>{2, 3}));
}

TEST_F(DesktopRevealTest, RevealsOnceAndRestoresStaggeredLastHiddenFirst) {
    window(101);
    window(102);
    window(101);
    window(103, 20);  // a floating panel
    window(200);      // an accessory application
    window(104);
    server->hideApplication(104); // hidden by the user already
    window(105);
    auto reveal = DesktopReveal::make(server);
    reveal->reveal();
    EXPECT_EQ(reveal->hidden(), (std::vector<std::int32_t>{101, 102, 105}));
    reveal->reveal(); // already revealed
    EXPECT_EQ(reveal->hidden().size(), 3u);
    EXPECT_FALSE(isHidden(103));

    reveal->restore(true);
    loop.loop().runPending();
    EXPECT_FALSE(isHidden(105));
    EXPECT_TRUE(isHidden(102));
    loop.loop().advance(0.12);
    EXPECT_FALSE(isHidden(102));
    EXPECT_TRUE(isHidden(101));
    EXPECT_TRUE(reveal->isReturning());

    reveal->reveal(); // during the restore: hide the shown ones again, no new scan
    EXPECT_TRUE(isHidden(105));
    EXPECT_FALSE(reveal->isReturning());
    // Well past every stagger step: the interrupted restore must not go on and show anything.
    loop.loop().advance(1);
    EXPECT_TRUE(isHidden(102));

    reveal->restore(true);
    // The whole return fits in here: 105 comes at once, 102 by 0.12 s and 101 by 0.25 s.
    loop.loop().advance(0.25);
    EXPECT_FALSE(isHidden(101));
    EXPECT_TRUE(reveal->hidden().empty());
    EXPECT_TRUE(isHidden(104)); // never shown by us
}

TEST_F(DesktopRevealTest, QuittingShowsEverythingAtOnce) {
    window(101);
    window(102);
    auto reveal = DesktopReveal::make(server);
    reveal->reveal();
    reveal->restore(true);
    loop.loop().runPending();
    // Only 102 is back by now. The loop is not run again, so 101 has to be shown while the
    // notification is being posted.
    center.post(std::string(DesktopReveal::kWillTerminate));
    EXPECT_FALSE(isHidden(101));
    EXPECT_FALSE(isHidden(102));
    EXPECT_TRUE(reveal->hidden().empty());
}

} // namespace
} // namespace tessaly
