#include "TessalyApp/LockScreen/LockScreenMirror.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/System/GnomeDesktopPictures.hpp"
#include "Platform/System/KdeDesktopPictures.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "tests/Platform/System/StandInPlasma.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/WaylandDesktop/SessionBus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using platform::GnomeDesktopPictures;
using Picture = LockScreenMirror::Picture;

// The mirror over the real Plasma route, on a session bus of the test's own where a stand-in
// Plasma answers each script a second after it came: two screens, each showing the user's own
// picture at the start (none for an empty entry of `images`).
struct MirrorOnPlasma {
    explicit MirrorOnPlasma(const std::vector<std::string>& images) {
        std::map<int, std::string> shown;
        for (std::size_t index = 0; index < images.size(); ++index) {
            if (images[index].empty()) continue;
            own.push_back(user / images[index]);
            platform::AtomicFile::write(own.back(), "the user's own");
            shown[int(index)] = GnomeDesktopPictures::fileURI(own.back());
        }
        if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) kept = previous;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        plasma = std::make_unique<testing::StandInPlasma>(bus.address(), shown);

        auto first = platform::VirtualWindowServer::defaultScreen(), second = first;
        first.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
        second.uuid = "00000000-0000-0000-0000-000000000002";
        second.frame.x = first.frame.maxX();
        server->setScreens({first, second});
        keys = {first.uuid, second.uuid};
        desktop = std::make_shared<platform::KdeDesktopPictures>(server);
        defaults.removeDomain();
        mirror = std::make_shared<LockScreenMirror>(defaults, desktop, root / "Lock Screen", scope.loop());
        mirror->setOn(true);
    }
    ~MirrorOnPlasma() {
        plasma.reset();
        if (kept) ::setenv("DBUS_SESSION_BUS_ADDRESS", kept->c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    Picture frame() {
        return Picture::frame([]() -> std::optional<platform::Bitmap> { return platform::Bitmap(8, 8); });
    }
    fs::path imageOf(int screen) const {
        return GnomeDesktopPictures::pathOfFileURI(plasma->image(screen)).value_or(fs::path());
    }
    // Turns the loop until `done`, for up to 15 s.
    bool waitFor(const std::function<bool()>& done) { return scope.loop().runUntil(done, 15); }

    platform::ManualMainLoopScope scope;
    testing::TemporaryDirectory root, user;
    testing::SessionBus bus;
    std::optional<std::string> kept;
    std::unique_ptr<testing::StandInPlasma> plasma;
    std::vector<fs::path> own;
    platform::NotificationCenter centre;
    std::shared_ptr<platform::VirtualWindowServer> server = platform::VirtualWindowServer::make(scope.loop(), centre);
    std::vector<std::string> keys;
    std::shared_ptr<platform::KdeDesktopPictures> desktop;
    platform::UserDefaults defaults{"mirror-plasma-tests"};
    std::shared_ptr<LockScreenMirror> mirror;
};

// The first showing reads each screen's picture and saves it before anything is set; turning the
// mirror off puts both back, and the frame goes only once Plasma no longer names it.
TEST(LockScreenMirrorOnPlasma, TheUsersPicturesAreSavedFirstAndPutBack) {
    MirrorOnPlasma desk({"a.jpg", "b.jpg"});
    ASSERT_TRUE(desk.plasma->isReady()) << "no stand-in Plasma";

    desk.mirror->show(desk.frame(), {});
    ASSERT_TRUE(desk.waitFor([&] { return desk.mirror->isOurs(desk.imageOf(0)) && desk.mirror->isOurs(desk.imageOf(1)); }))
        << "the frame reaches both screens";
    const auto frame = desk.imageOf(0);
    EXPECT_TRUE(fs::exists(frame));
    const auto saved = desk.mirror->savedPictures();
    ASSERT_EQ(saved.size(), 2u) << "each screen's own picture is saved";
    EXPECT_EQ(saved.at(desk.keys[0]).url, desk.own[0]);
    EXPECT_EQ(saved.at(desk.keys[1]).url, desk.own[1]);
    // Plasma was asked for each screen's picture before any was set.
    const auto scripts = desk.plasma->scripts();
    for (const int screen : {0, 1}) {
        const auto firstRead = std::ranges::find_if(scripts, [&](const auto& s) { return !s.writes && s.screen == screen; });
        const auto firstWrite = std::ranges::find_if(scripts, [&](const auto& s) { return s.writes && s.screen == screen; });
        EXPECT_LT(firstRead, firstWrite) << "screen " << screen;
    }

    desk.mirror->setOn(false);
    ASSERT_TRUE(desk.waitFor([&] { return !desk.mirror->isHandingBack(); }));
    EXPECT_EQ(desk.imageOf(0), desk.own[0]);
    EXPECT_EQ(desk.imageOf(1), desk.own[1]);
    EXPECT_TRUE(desk.mirror->savedPictures().empty());
    EXPECT_FALSE(fs::exists(frame)) << "no screen names the frame any more";
}

// A screen that showed no picture of the user's has none to get back: it still names the frame
// after the mirror is off, so the frame stays.
TEST(LockScreenMirrorOnPlasma, AFramePlasmaStillNamesIsKept) {
    MirrorOnPlasma desk({"a.jpg", ""});
    ASSERT_TRUE(desk.plasma->isReady()) << "no stand-in Plasma";

    desk.mirror->show(desk.frame(), {});
    ASSERT_TRUE(desk.waitFor([&] { return desk.mirror->isOurs(desk.imageOf(0)) && desk.mirror->isOurs(desk.imageOf(1)); }));
    const auto frame = desk.imageOf(1);
    EXPECT_EQ(desk.mirror->savedPictures().size(), 1u);
    EXPECT_TRUE(fs::exists(frame)) << frame;

    desk.mirror->setOn(false);
    ASSERT_TRUE(desk.waitFor([&] { return !desk.mirror->isHandingBack(); }));
    EXPECT_EQ(desk.imageOf(0), desk.own[0]);
    EXPECT_EQ(desk.imageOf(1), frame);
    EXPECT_TRUE(fs::exists(frame)) << "Plasma names it";
}

// Two pictures asked for in quick succession reach Plasma in that order: the later one stays.
TEST(LockScreenMirrorOnPlasma, TwoQuickChangesEndWithTheLaterPicture) {
    MirrorOnPlasma desk({"a.jpg", "b.jpg"});
    ASSERT_TRUE(desk.plasma->isReady()) << "no stand-in Plasma";
    const auto beach = desk.user / "beach.jpg", hills = desk.user / "hills.jpg";
    platform::AtomicFile::write(beach, "beach");
    platform::AtomicFile::write(hills, "hills");

    desk.mirror->show(Picture::file(beach), {});
    ASSERT_TRUE(desk.waitFor([&] { return desk.imageOf(0) == beach && desk.imageOf(1) == beach; }));
    desk.mirror->show(Picture::file(hills), {});
    desk.mirror->show(Picture::file(beach), {{desk.keys[1], Picture::file(hills)}});
    EXPECT_EQ(desk.desktop->picture(desk.keys[1]), hills) << "a reading answers with the picture set last";
    ASSERT_TRUE(desk.waitFor([&] {
        const auto scripts = desk.plasma->scripts();
        return desk.plasma->answered() == int(scripts.size()) &&
               std::ranges::count_if(scripts, [](const auto& s) { return s.writes; }) == 6;
    })) << "three pictures for each screen";
    EXPECT_EQ(desk.imageOf(0), beach);
    EXPECT_EQ(desk.imageOf(1), hills);
}

} // namespace
} // namespace tessaly
