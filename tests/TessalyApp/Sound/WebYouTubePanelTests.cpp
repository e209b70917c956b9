/*
 * Checks the window that holds the YouTube player on a virtual window server: its level, size and
 * place when made, and that closing hides it without destroying it, so that ordering it front
 * again shows it in the same place.
 */
#include "TessalyApp/Sound/WebYouTubePanel.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Screen.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(WebYouTubePanel, AFloatingPanelInTheBottomRightCornerThatStaysWhenClosed) {
    platform::ManualMainLoopScope scope;
    platform::NotificationCenter centre;
    auto server = platform::VirtualWindowServer::make(scope.loop(), centre);
    const auto screen = server->mainScreen();
    ASSERT_TRUE(screen);
    auto panel = WebYouTubePanel::make(server);
    const auto& window = *panel->window();
    EXPECT_EQ(window.level(), platform::WindowLevel::kFloating);
    EXPECT_FALSE(window.hidesOnDeactivate());
    EXPECT_FALSE(window.isReleasedWhenClosed());
    const auto frame = window.frame();
    EXPECT_DOUBLE_EQ(frame.width, 384);
    EXPECT_DOUBLE_EQ(frame.height, 216);
    // The margin is measured from the visible frame, not the whole screen. If that frame ended at
    // x = 1920, the panel would span 1512 to 1896.
    EXPECT_DOUBLE_EQ(frame.maxX(), screen->visibleFrame.maxX() - 24);
    EXPECT_DOUBLE_EQ(frame.minY(), screen->visibleFrame.minY() + 24);

    panel->setTitle("Rainy Window · YouTube");
    panel->orderFront();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(window.title(), "Rainy Window · YouTube");
    int closes = 0;
    // The callback has to run once per close, before performClose returns.
    panel->onClose = [&] { ++closes; };
    panel->performClose();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(panel->isVisible());
    panel->orderFront(); // the same panel comes back where it was
    EXPECT_EQ(panel->window()->frame(), frame);
}

} // namespace
} // namespace tessaly
