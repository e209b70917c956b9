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
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using platform::GnomeDesktopPictures;
using Picture = LockScreenMirror::Picture;

// The mirror over the real Plasma route, on a session bus of the test's own where a stand-in
// Plasma answers each script `answerAfter` seconds after it came: a screen for each of
// `wallpapers` (as the stand-in keeps them), or two screens, each showing the user's own picture
// at the start (Plasma's default for an empty entry of `images`).
struct MirrorOnPlasma {
    explicit MirrorOnPlasma(const std::vector<std::string>& images) {
        std::map<int, std::string> shown;
        for (std::size_t index = 0; index < images.size(); ++index) {
            if (images[index].empty()) {
                shown[int(index)] = "";
                continue;
            }
            own.push_back(user / images[index]);
            platform::AtomicFile::write(own.back(), "the user's own");
            shown[int(index)] = GnomeDesktopPictures::fileURI(own.back());
        }
        start([&] { return std::make_unique<testing::StandInPlasma>(bus.address(), shown); }, 2);
    }
    MirrorOnPlasma(const std::vector<nlohmann::json>& wallpapers, double answerAfter) {
        std::map<int, nlohmann::json> shown;
        for (std::size_t index = 0; index < wallpapers.size(); ++index) shown[int(index)] = wallpapers[index];
        start([&] { return std::make_unique<testing::StandInPlasma>(bus.address(), shown, answerAfter); },
              int(wallpapers.size()));
    }
    void start(const std::function<std::unique_ptr<testing::StandInPlasma>()>& makePlasma, int screens) {
        if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) kept = previous;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        plasma = makePlasma();
        std::vector<platform::Screen> all;
        for (int index = 0; index < screens; ++index) {
            auto screen = platform::VirtualWindowServer::defaultScreen();
            screen.uuid = "00000000-0000-0000-0000-00000000000" + std::to_string(index + 1);
            screen.frame.x = index * screen.frame.width;
            all.push_back(screen);
            keys.push_back(screen.uuid);
        }
        server->setScreens(all);
        defaults.removeDomain();
        startRun();
        mirror->setOn(true);
    }
    // The mirror and the desktop's pictures of a run of tessaly, over the same defaults and folder.
    void startRun() {
        desktop = std::make_shared<platform::KdeDesktopPictures>(server);
        mirror = std::make_shared<LockScreenMirror>(defaults, desktop, root / "Lock Screen", scope.loop());
    }
    // Until Plasma has answered every script it was sent.
    bool settled() {
        return waitFor([&] { return plasma->answered() == int(plasma->scripts().size()); });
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
    // Turns the loop until `done`, for up to 60 s.
    bool waitFor(const std::function<bool()>& done, double seconds = 60) { return scope.loop().runUntil(done, seconds); }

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

// Plasma's default picture (an empty Image entry), a slideshow and a plain colour, one a screen,
// come back exactly as they were, with every setting of their plug-in: after the mirror is turned
// off; at quit, with pictures still on their way to Plasma, which are given up so that the
// hand-back goes first and comes within the time quitting waits; and after a run that was killed,
// at the next start, which also deletes the frames that run left. With a Plasma that answers after
// one second, and one that answers after three.
enum class StandDown { off, quit, killAndStart };
class LockScreenMirrorOnPlasmaStandingDown : public ::testing::TestWithParam<std::tuple<StandDown, double>> {};

TEST_P(LockScreenMirrorOnPlasmaStandingDown, EveryWallpaperComesBackExactly) {
    const auto [way, answerAfter] = GetParam();
    const std::vector<nlohmann::json> wallpapers{
        {{"plugin", "org.kde.image"}, {"configs", {{"org.kde.image", {{"Image", ""}, {"FillMode", 2}}}}}},
        {{"plugin", "org.kde.slideshow"},
         {"configs",
          {{"org.kde.slideshow", {{"SlidePaths", {"/home/someone/Pictures/Trips/"}}, {"SlideInterval", 600}}},
           {"org.kde.image", {{"Image", "file:///home/someone/old.jpg"}}}}}},
        {{"plugin", "org.kde.color"}, {"configs", {{"org.kde.color", {{"Color", "30,60,90"}}}}}},
    };
    MirrorOnPlasma desk(wallpapers, answerAfter);
    ASSERT_TRUE(desk.plasma->isReady()) << "no stand-in Plasma";
    const auto every = [&](const std::function<bool(int)>& holds) {
        for (int screen = 0; screen < int(wallpapers.size()); ++screen)
            if (!holds(screen)) return false;
        return true;
    };
    // What Plasma tells of a screen's wallpaper: its plug-in with every entry of that plug-in, and
    // the picture plug-in's Image (empty where it has none), which a change to a picture writes.
    const auto told = [&](int screen) {
        auto wallpaper = desk.plasma->wallpaper(screen);
        const std::string plugin = wallpaper["plugin"];
        return nlohmann::json{{"plugin", plugin},
                              {"config", wallpaper["configs"].contains(plugin) ? wallpaper["configs"][plugin] : nlohmann::json()},
                              {"image", wallpaper["configs"]["org.kde.image"].value("Image", std::string())}};
    };
    std::vector<nlohmann::json> before;
    for (int screen = 0; screen < int(wallpapers.size()); ++screen) before.push_back(told(screen));
    const auto asTheUserLeftThem = [&] { return every([&](int screen) { return told(screen) == before[screen]; }); };

    desk.mirror->show(desk.frame(), {});
    ASSERT_TRUE(desk.waitFor([&] { return every([&](int screen) { return desk.mirror->isOurs(desk.imageOf(screen)); }); }))
        << "the frame reaches every screen";
    const auto frame = desk.imageOf(0);
    ASSERT_TRUE(fs::exists(frame));
    EXPECT_EQ(desk.mirror->savedPictures().size(), wallpapers.size()) << "one saved entry a screen";

    switch (way) {
    case StandDown::off:
        desk.mirror->setOn(false);
        ASSERT_TRUE(desk.waitFor([&] { return !desk.mirror->isHandingBack(); }));
        break;
    case StandDown::quit: {
        // Pictures asked for just before quitting, still on their way: the hand-back goes first.
        const auto hills = desk.user / "hills.jpg", beach = desk.user / "beach.jpg";
        platform::AtomicFile::write(hills, "hills");
        platform::AtomicFile::write(beach, "beach");
        desk.mirror->show(Picture::file(hills), {});
        desk.mirror->show(Picture::file(beach), {});
        const auto sentBefore = desk.plasma->scripts().size();
        desk.mirror->restore();
        ASSERT_TRUE(desk.waitFor([&] { return asTheUserLeftThem(); }, 20))
            << "the user's wallpapers are not back within the time quitting waits";
        ASSERT_TRUE(desk.settled());
        // A script already on its way when quitting began (a loaded machine may record it only
        // now) cannot be called back; once the hand-back's first script arrived, none may follow.
        const auto scripts = desk.plasma->scripts();
        const auto isLate = [&](const auto& script) {
            return script.writes && (script.image == GnomeDesktopPictures::fileURI(hills) ||
                                     script.image == GnomeDesktopPictures::fileURI(beach));
        };
        auto handBack = scripts.begin() + std::ptrdiff_t(sentBefore);
        while (handBack != scripts.end() && isLate(*handBack)) ++handBack;
        EXPECT_LE(handBack - (scripts.begin() + std::ptrdiff_t(sentBefore)), 1) << "only the script already on its way went before";
        for (auto it = handBack; it != scripts.end(); ++it)
            EXPECT_FALSE(isLate(*it)) << "a picture asked for before quitting reached screen " << it->screen << " after the hand-back";
        ASSERT_TRUE(desk.waitFor([&] { return !desk.mirror->isHandingBack(); }));
        break;
    }
    case StandDown::killAndStart:
        // Killed: the run ends with nothing given back; the next start gives back what it left.
        ASSERT_TRUE(desk.settled());
        desk.mirror.reset();
        desk.desktop.reset();
        ASSERT_FALSE(asTheUserLeftThem());
        desk.startRun();
        desk.mirror->handBackLeftovers();
        ASSERT_TRUE(desk.waitFor([&] { return !desk.mirror->isHandingBack(); }));
        break;
    }
    for (int screen = 0; screen < int(wallpapers.size()); ++screen)
        EXPECT_EQ(told(screen), before[screen]) << "screen " << screen;
    EXPECT_TRUE(desk.mirror->savedPictures().empty());
    EXPECT_FALSE(fs::exists(frame)) << "no screen names the frame any more";
}

INSTANTIATE_TEST_SUITE_P(Ways, LockScreenMirrorOnPlasmaStandingDown,
                         ::testing::Combine(::testing::Values(StandDown::off, StandDown::quit, StandDown::killAndStart),
                                            ::testing::Values(1.0, 3.0)),
                         [](const auto& info) {
                             const auto way = std::get<0>(info.param);
                             return std::string(way == StandDown::off ? "Off" : way == StandDown::quit ? "Quit" : "KillAndStart") +
                                    "AnsweringAfter" + std::to_string(int(std::get<1>(info.param))) + "s";
                         });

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
