/*
 * Checks how a picture key becomes a file path through the one resolver that ScenePictures holds
 * for its static calls. A virtual window server supplies the screens and their desktop images, so
 * the answers for "desktop" follow its state. Since the resolver outlives a test body, each test
 * ends by clearing it.
 */
#include "TessalyEngine/Scenes/ScenePictures.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tessaly {
namespace {

TEST(ScenePictures, TheDesktopIsTheMainScreensPicture) {
    platform::ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    std::ofstream(folder / "first.png") << "x";
    std::ofstream(folder / "second.png") << "x";
    platform::NotificationCenter centre;
    auto server = platform::VirtualWindowServer::make(scope.loop(), centre);
    auto second = platform::VirtualWindowServer::defaultScreen();
    second.displayID = 2;
    second.uuid = "00000000-0000-0000-0000-000000000002";
    // Assigns right to left, so both frames start one screen width along and the two screens don't
    // share an origin.
    second.frame.x = second.visibleFrame.x = second.frame.width;
    server->setScreens({platform::VirtualWindowServer::defaultScreen(), second});
    // The images are set after setScreens because index 1 needs the second screen to be listed.
    ASSERT_TRUE(server->setDesktopImageURL((folder / "first.png").string(), server->screens()[0]));
    ASSERT_TRUE(server->setDesktopImageURL((folder / "second.png").string(), server->screens()[1]));

    EXPECT_EQ(ScenePictures::resolve("desktop"), std::nullopt) << "nothing installed yet";
    ScenePictures::setResolve(ScenePictures::desktopResolver(server));
    EXPECT_EQ(ScenePictures::resolve("desktop"), folder / "first.png");
    EXPECT_EQ(ScenePictures::resolve("gallery.dunes"), std::nullopt);

    // With no screens there is no main one to ask, so the same key now resolves to nothing.
    server->setScreens({});
    EXPECT_EQ(ScenePictures::resolve("desktop"), std::nullopt);
    // The resolver stays installed after the test drops its pointer, and calling it must still be
    // harmless.
    server.reset();
    EXPECT_EQ(ScenePictures::resolve("desktop"), std::nullopt);

    ScenePictures::setResolve([](const std::string& key) -> std::optional<std::filesystem::path> {
        return "/pictures/" + key;
    });
    EXPECT_EQ(ScenePictures::resolve("desktop"), std::filesystem::path("/pictures/desktop"));
    ScenePictures::setResolve(nullptr);
}

TEST(ScenePictures, TheDefaultHookAnswersTheDesktop) {
    platform::ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    std::ofstream(folder / "desktop.png") << "x";
    platform::NotificationCenter centre;
    auto server = platform::VirtualWindowServer::make(scope.loop(), centre);
    ASSERT_TRUE(server->setDesktopImageURL((folder / "desktop.png").string(), server->screens()[0]));

    // Installs a resolver without a setResolve call here; it answers "desktop" and leaves other
    // keys such as "gallery.dunes" unresolved.
    ScenePictures::installDefault(server);
    EXPECT_EQ(ScenePictures::resolve("desktop"), folder / "desktop.png");
    EXPECT_EQ(ScenePictures::resolve("gallery.dunes"), std::nullopt);
    ScenePictures::setResolve(nullptr);
}

} // namespace
} // namespace tessaly
