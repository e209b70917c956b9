/*
 * Follows the mirror's note on the Lock Screen page as the desktop loses and gains screens. The
 * mirror hands pictures to a recording desktop and remembers whether it found a screen, and the
 * page builds its note from that at each call. The pictures are paths only, with no files behind
 * them.
 */
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"

#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/System/RecordingDesktopPictures.hpp"
#include "TessalyApp/LockScreen/LiveWallpaperService.hpp"
#include "TessalyApp/LockScreen/LockScreenPage.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using Picture = LockScreenMirror::Picture;

// A mirror whose desktop names no screen sets nothing: the Lock Screen page says so, emphasised,
// instead of saying the picture is set, and says the usual again once a screen takes it or the
// mirror is off.
TEST(LockScreenMirrorWithNothingToSet, ThePageSaysNothingIsSet) {
    platform::ManualMainLoopScope scope;
    testing::TemporaryDirectory root;
    platform::UserDefaults defaults{"mirror-nothing-to-set-tests"};
    // Clears what an earlier run may have stored, so that the mirror starts off.
    defaults.removeDomain();
    const auto desktop = std::make_shared<platform::RecordingDesktopPictures>();
    const auto mirror = std::make_shared<LockScreenMirror>(defaults, desktop, root / "Lock Screen", scope.loop());
    LockScreenSettings settings{defaults, true};
    platform::DistributedNotificationCenter distributed{root / "notify", scope.loop()};
    // The page keeps a plain pointer to the settings, so they are declared before it and outlive
    // it.
    const LockScreenPage page{
        .choices = &settings,
        .mirror = mirror,
        .wallpaper = std::make_shared<WallpaperSettings>(defaults, std::vector<Wallpaper>{},
                                                         [](const Wallpaper&) { return true; }),
        .live = std::make_shared<LiveWallpaperService>(
            LiveWallpaperService::Collaborators{.folder = root / "exchange"}, scope.loop(), distributed),
        .mirrorRoute = "the X11 root window's picture"};
    const auto says = [&](const char* text) { return page.mirrorNote().find(text) != std::string::npos; };
    // Taken while the mirror is off, this is the text that both returns to normal are compared
    // with.
    const std::string usual = page.mirrorNote();
    ASSERT_TRUE(says("Sets the wallpaper as the X11 root window's picture"));

    mirror->setOn(true);
    // Counting starts after the mirror is turned on, so the changes seen come from the showing.
    int changes = 0;
    auto watch = mirror->objectWillChange.sink([&] { ++changes; });
    mirror->show(Picture::file(root / "beach.jpg"), {});
    EXPECT_TRUE(mirror->findsNoScreen());
    EXPECT_GT(changes, 0) << "the page observes the mirror";
    EXPECT_TRUE(says("finds no screen to set the wallpaper on as the X11 root window's picture")) << page.mirrorNote();
    EXPECT_TRUE(says("nothing is set"));
    // The search minds case and endings: "to set the wallpaper on" in the new note does not match.
    EXPECT_FALSE(says("Sets the wallpaper"));

    desktop->connect("Virtual-1", root / "mine.jpg");
    // The mirror is shown a picture again after the screen connects, and the checks below rest on
    // that showing.
    mirror->show(Picture::file(root / "hills.jpg"), {});
    EXPECT_FALSE(mirror->findsNoScreen());
    EXPECT_EQ(desktop->picture("Virtual-1"), root / "hills.jpg");
    EXPECT_EQ(page.mirrorNote(), usual);

    desktop->disconnect("Virtual-1");
    mirror->show(Picture::file(root / "lake.jpg"), {});
    EXPECT_TRUE(mirror->findsNoScreen());
    // No screen is connected at this point, so it is turning off alone that clears the finding.
    mirror->setOn(false);
    EXPECT_FALSE(mirror->findsNoScreen());
    EXPECT_EQ(page.mirrorNote(), usual);
}

} // namespace
} // namespace tessaly
