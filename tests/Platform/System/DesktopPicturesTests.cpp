#include "Platform/Foundation/ProgramAnswer.hpp"
#include "Platform/System/GnomeDesktopPictures.hpp"
#include "Platform/System/KdeDesktopPictures.hpp"
#include "Platform/System/RecordingDesktopPictures.hpp"
#include "Platform/System/WindowServerDesktopPictures.hpp"
#include "Platform/System/XfceDesktopPictures.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/System/SystemWallpaperHost.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/WaylandDesktop/SessionBus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>

namespace tessaly::platform {
namespace {

// Each screen has a key of its own, whatever its name: its UUID, else its name, and where the
// name is only blanks (an output KWin leaves unnamed is a single space) its place on the desktop.
TEST(WindowServerDesktopPictures, EveryScreenHasAKeyOfItsOwn) {
    auto screen = [](std::string uuid, std::string name, double x) {
        auto made = VirtualWindowServer::defaultScreen();
        made.uuid = std::move(uuid);
        made.localizedName = std::move(name);
        made.frame.x = x;
        return made;
    };
    const auto keys = WindowServerDesktopPictures::keysOf({screen("37D8832A", " ", 0), screen("", "HDMI-1", 0),
                                                          screen("", " ", 0), screen("", " ", 1920),
                                                          screen("", "\t ", 3840), screen("", "", 5760)});
    EXPECT_EQ(keys, (std::vector<std::string>{"37D8832A", "HDMI-1", "output at 0,0", "output at 1920,0",
                                              "output at 3840,0"}));
}

TEST(WindowServerDesktopPictures, ReadsAndSetsEachScreensPicture) {
    ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    AtomicFile::write(folder / "a.png", "a");
    NotificationCenter centre;
    const auto server = VirtualWindowServer::make(scope.loop(), centre);
    auto screen = VirtualWindowServer::defaultScreen();
    screen.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    auto withoutEdid = screen;
    withoutEdid.displayID = 2;
    withoutEdid.uuid.clear();
    withoutEdid.localizedName = "Virtual-1";
    auto unnamed = withoutEdid;
    unnamed.displayID = 3;
    unnamed.localizedName.clear();
    server->setScreens({screen, withoutEdid, unnamed});

    WindowServerDesktopPictures desktop(server);
    EXPECT_EQ(desktop.screenKeys(), (std::vector<std::string>{screen.uuid, "Virtual-1"}))
        << "a screen without a UUID is keyed by its name; one with neither is not seen";
    const DesktopPictureOptions fill{{"scaling", 3}, {"allowClipping", true}};
    desktop.set(folder / "a.png", fill, screen.uuid);
    EXPECT_EQ(desktop.picture(screen.uuid), folder / "a.png");
    EXPECT_EQ(desktop.options(screen.uuid), fill);
    EXPECT_THROW(desktop.set(folder / "missing.png", {}, screen.uuid), DesktopPictureError);
    desktop.set(folder / "a.png", {}, "unknown"); // nothing, no error
    EXPECT_FALSE(desktop.picture("unknown"));
    EXPECT_TRUE(desktop.options("unknown").empty());
}

TEST(GnomeDesktopPictures, SetsTheBackgroundThroughTheSettingsTool) {
    ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    const auto picture = folder / "it's 100% mine.png";
    AtomicFile::write(picture, "p");
    const auto original = folder / "default.png";
    AtomicFile::write(original, "d");
    AtomicFile::write(folder / "settings",
                      "org.gnome.desktop.background picture-uri '" +
                          GnomeDesktopPictures::fileURI(original) +
                          "'\n"
                          "org.gnome.desktop.background picture-options 'stretched'\n"
                          "org.gnome.desktop.screensaver picture-uri 'file:///lock.png'\n");
    const auto lockPicture = [&] {
        const auto text = AtomicFile::read(folder / "settings");
        const std::string key = "org.gnome.desktop.screensaver picture-uri ";
        const auto at = text.find(key);
        return at == std::string::npos ? std::string() : text.substr(at + key.size(), text.find('\n', at) - at - key.size());
    };
    setenv("TESSALY_FAKE_GSETTINGS", (folder / "settings").c_str(), 1);
    NotificationCenter centre;
    const auto server = VirtualWindowServer::make(scope.loop(), centre);
    auto screen = VirtualWindowServer::defaultScreen();
    screen.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    server->setScreens({screen});
    int changes = 0;
    const auto observer = centre.addObserver(std::string(kDesktopPicturesDidChange), nullptr,
                                             [&](const Notification&) { ++changes; });
    GnomeDesktopPictures desktop(server, std::filesystem::path(TESSALY_TOOLS_DIR) /
                                             "tessaly-fake-gsettings");
    // Until the tool has had every call made so far: a reading is answered after them.
    const auto settle = [&] {
        bool read = false;
        desktop.readPicture(screen.uuid, scope.loop().handle(), [&](const auto&) { read = true; });
        return scope.loop().runUntil([&] { return read; }, 20);
    };

    // The picture is asked of the tool as the object is made, and never waited for: nothing is
    // known until the answer comes through the loop, which says the picture changed.
    EXPECT_FALSE(desktop.picture(screen.uuid));
    ASSERT_TRUE(scope.loop().runUntil([&] { return desktop.hasAnswer(); }, 10)) << "the tool's answer never came";
    EXPECT_EQ(desktop.picture(screen.uuid), original);
    EXPECT_EQ(changes, 1);
    const auto before = desktop.options(screen.uuid);
    EXPECT_EQ(before, (DesktopPictureOptions{{"gnomeOptions", "stretched"}}));
    desktop.set(picture, {{"scaling", 3}, {"allowClipping", true}}, screen.uuid);
    EXPECT_EQ(desktop.picture(screen.uuid), picture);
    EXPECT_EQ(desktop.options(screen.uuid), (DesktopPictureOptions{{"gnomeOptions", "zoom"}}));
    // The lock screen shows it too, and gets its own picture back.
    ASSERT_TRUE(settle());
    EXPECT_EQ(lockPicture(), GnomeDesktopPictures::quoted(GnomeDesktopPictures::fileURI(picture)));
    desktop.set(original, before, screen.uuid);
    EXPECT_EQ(desktop.options(screen.uuid), before);
    EXPECT_EQ(desktop.picture(screen.uuid), original);
    ASSERT_TRUE(settle());

    // Changed outside tessaly: the answer stands two seconds, then a reading gives it once more
    // and asks again; the new answer is said as a change. The same answer again is not.
    const auto settings = AtomicFile::read(folder / "settings");
    const auto uri = GnomeDesktopPictures::fileURI(original);
    AtomicFile::write(folder / "settings", settings.substr(0, settings.find(uri)) + GnomeDesktopPictures::fileURI(picture) +
                                               settings.substr(settings.find(uri) + uri.size()));
    changes = 0;
    scope.loop().advance(2);
    EXPECT_EQ(desktop.picture(screen.uuid), original);
    EXPECT_TRUE(scope.loop().runUntil([&] { return changes > 0; }, 10)) << "the new answer was not said";
    EXPECT_EQ(desktop.picture(screen.uuid), picture);
    scope.loop().advance(2);
    (void)desktop.picture(screen.uuid);
    scope.loop().runUntil([] { return false; }, 0.5);
    EXPECT_EQ(changes, 1) << "the same answer said as a change";
    AtomicFile::write(folder / "settings", settings);
    desktop.handBack();
    ASSERT_TRUE(settle());
    EXPECT_EQ(lockPicture(), "'file:///lock.png'");
    EXPECT_FALSE(desktop.picture("unknown"));

    setenv("TESSALY_FAKE_GSETTINGS_REFUSE", "1", 1);
    std::optional<bool> applied;
    desktop.setPicture(picture, {}, screen.uuid, scope.loop().handle(), [&](bool took) { applied = took; });
    EXPECT_TRUE(scope.loop().runUntil([&] { return applied.has_value(); }, 20));
    EXPECT_EQ(applied, false) << "the desktop refused it";
    unsetenv("TESSALY_FAKE_GSETTINGS_REFUSE");
    EXPECT_THROW(desktop.set(folder / "missing.png", {}, screen.uuid), DesktopPictureError);
}

// A stand-in for xfconf-query: each property a file under XFCONF_STORE.
constexpr const char* kFakeXfconf = R"SH(#!/bin/sh
store="$XFCONF_STORE"; prop=""; value=""; list=0; set=0
while [ $# -gt 0 ]; do
    case "$1" in
        -c|-t) shift ;;
        -l) list=1 ;;
        -p) shift; prop="$1" ;;
        -s) shift; value="$1"; set=1 ;;
    esac
    shift
done
if [ $list = 1 ]; then cd "$store" && find . -type f | sed 's|^\.||'; exit 0; fi
if [ $set = 1 ]; then mkdir -p "$store$(dirname "$prop")" && printf '%s\n' "$value" > "$store$prop"; exit 0; fi
cat "$store$prop" 2>/dev/null || exit 1
)SH";

// Xfce's backdrop: the screen's own monitor's properties, set with the path as one argument.
TEST(XfceDesktopPictures, SetsTheMonitorsBackdropThroughXfconf) {
    ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    AtomicFile::write(folder / "xfconf-query", kFakeXfconf);
    std::filesystem::permissions(folder / "xfconf-query", std::filesystem::perms::owner_all);
    const auto store = folder / "store";
    setenv("XFCONF_STORE", store.c_str(), 1);
    const auto property = [&](const std::string& name) { return store / ("backdrop/screen0/" + name); };
    std::filesystem::create_directories(property("monitorHDMI-1/workspace0"));
    std::filesystem::create_directories(property("monitorDP-2/workspace0"));
    AtomicFile::write(property("monitorHDMI-1/workspace0/last-image"), "/usr/share/backgrounds/old.png\n");
    AtomicFile::write(property("monitorDP-2/workspace0/last-image"), "/usr/share/backgrounds/other.png\n");
    NotificationCenter centre;
    const auto server = VirtualWindowServer::make(scope.loop(), centre);
    auto screen = VirtualWindowServer::defaultScreen();
    screen.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    screen.localizedName = "HDMI-1";
    server->setScreens({screen});
    XfceDesktopPictures desktop(server, folder / "xfconf-query");
    EXPECT_EQ(desktop.routeName(), "Xfce's desktop backdrop");

    // Read without waiting: none until the tool's answers have come through the loop.
    EXPECT_FALSE(desktop.picture(screen.uuid));
    ASSERT_TRUE(scope.loop().runUntil([&] { return desktop.hasAnswer(screen.uuid); }, 10));
    EXPECT_EQ(desktop.picture(screen.uuid), std::filesystem::path("/usr/share/backgrounds/old.png"));
    const auto picture = folder / "it's \"mine\" $HOME.png";
    AtomicFile::write(picture, "p");
    desktop.set(picture, {}, screen.uuid);
    EXPECT_EQ(desktop.picture(screen.uuid), picture);
    EXPECT_TRUE(scope.loop().runUntil(
        [&] { return AtomicFile::read(property("monitorHDMI-1/workspace0/last-image")) == picture.string() + "\n"; }, 20));
    EXPECT_EQ(AtomicFile::read(property("monitorDP-2/workspace0/last-image")), "/usr/share/backgrounds/other.png\n")
        << "another monitor keeps its backdrop";
    EXPECT_THROW(desktop.set(folder / "missing.png", {}, screen.uuid), DesktopPictureError);

    // A desktop that never had a backdrop: the monitor's first workspace.
    std::filesystem::remove_all(store);
    std::filesystem::create_directories(store);
    desktop.set(picture, {}, screen.uuid);
    const auto written = [&] {
        std::error_code error;
        return std::filesystem::exists(property("monitorHDMI-1/workspace0/last-image"), error) &&
               AtomicFile::read(property("monitorHDMI-1/workspace0/last-image")) == picture.string() + "\n";
    };
    EXPECT_TRUE(scope.loop().runUntil(written, 20)) << "the monitor's first workspace gets the picture";
    unsetenv("XFCONF_STORE");
}

// A stand-in for a desktop's settings tool in its monitoring mode ("gsettings monitor <schema>",
// "xfconf-query -c <channel> -m"): prints each line added to the file TESSALY_TEST_MONITORED names.
constexpr const char* kFakeMonitor = R"SH(#!/bin/sh
case "$1$3" in
    monitor*|-c-m) exec tail -n 0 -F "$TESSALY_TEST_MONITORED" 2>/dev/null ;;
esac
exit 1
)SH";

// A desktop whose settings tool says its picture changed calls its watcher on the loop; other
// settings' changes do not, and nothing is called once the desktop pictures are gone.
TEST(DesktopPicturesWatch, TheDesktopsToolSaysWhenItsPictureChanged) {
    MainLoop loop;
    testing::TemporaryDirectory folder;
    const auto tool = folder / "tool";
    AtomicFile::write(tool, kFakeMonitor);
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    const auto monitored = folder / "monitored";
    AtomicFile::write(monitored, "");
    setenv("TESSALY_TEST_MONITORED", monitored.c_str(), 1);
    NotificationCenter centre;
    const auto server = VirtualWindowServer::make(loop, centre);
    struct Case {
        const char* name;
        std::function<std::unique_ptr<DesktopPictures>()> make;
        std::string picture, other;
    };
    const Case cases[] = {
        {"GNOME", [&] { return std::make_unique<GnomeDesktopPictures>(server, tool); },
         "picture-uri: 'file:///home/someone/new.png'", "picture-options: 'zoom'"},
        {"Xfce", [&] { return std::make_unique<XfceDesktopPictures>(server, tool); },
         "set: /backdrop/screen0/monitorVirtual-1/workspace0/last-image", "set: /backdrop/screen0/monitorVirtual-1/workspace0/color-style"},
    };
    const auto append = [&](const std::string& line) {
        std::ofstream(monitored, std::ios::app) << line << '\n';
    };
    for (const auto& [name, make, picture, other] : cases) {
        auto desktop = make();
        int said = 0;
        desktop->watch(loop.handle(), [&] { ++said; });
        // The tool reads from its start on: said again until it has started.
        for (int tries = 0; said == 0 && tries < 50; ++tries) {
            append(picture);
            loop.runUntil([&] { return said > 0; }, 0.2);
        }
        ASSERT_GT(said, 0) << name;
        loop.runFor(0.3);
        const int before = said;
        append(other);
        loop.runFor(0.5);
        EXPECT_EQ(said, before) << name << ": another setting changed";
        desktop.reset();
        append(picture);
        loop.runFor(0.5);
        EXPECT_EQ(said, before) << name << ": said after the desktop pictures went";
    }
    unsetenv("TESSALY_TEST_MONITORED");
}

// A stand-in for GNOME's and Xfce's settings tools that notes each call but its monitoring mode
// in "calls" under TESSALY_TEST_STORE, names the picture in "picture" there, and in its
// monitoring mode notes its process in "monitor.pid" and prints each line added to "announced".
constexpr const char* kCountingTool = R"SH(#!/bin/sh
store="$TESSALY_TEST_STORE"
case "$1 $3" in
    "monitor "*|"-c -m") echo $$ > "$store/monitor.pid"; exec tail -n 0 -F "$store/announced" 2>/dev/null ;;
esac
echo "$*" >> "$store/calls"
case "$1 $3" in
    "get picture-uri") echo "'file://$(cat "$store/picture")'" ;;
    "get "*) echo "'zoom'" ;;
    "-c -l") echo /backdrop/screen0/monitor0/workspace0/last-image ;;
    "-c -p") cat "$store/picture" ;;
    *) exit 1 ;;
esac
)SH";

// While the tool's monitor runs, the picture is asked again only on its word, however long the
// answer stands and however often it is read; once the monitor has died, again when the answer is
// two seconds old.
TEST(DesktopPicturesWatch, TheToolIsAskedAgainOnlyOnItsMonitorsWord) {
    ManualMainLoopScope scope;
    auto& loop = scope.loop();
    testing::TemporaryDirectory folder;
    const auto tool = folder / "tool";
    AtomicFile::write(tool, kCountingTool);
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    setenv("TESSALY_TEST_STORE", folder.path().c_str(), 1);
    NotificationCenter centre;
    const auto server = VirtualWindowServer::make(loop, centre);
    const auto key = WindowServerDesktopPictures::keysOf(server->screens()).at(0);
    const auto calls = [&] {
        std::error_code error;
        if (!std::filesystem::exists(folder / "calls", error)) return 0;
        const auto text = AtomicFile::read(folder / "calls");
        return int(std::count(text.begin(), text.end(), '\n'));
    };
    const auto name = [&](const std::string& picture) { AtomicFile::write(folder / "picture", "/pictures/" + picture); };
    struct Case {
        const char* name;
        std::function<std::unique_ptr<DesktopPictures>()> make;
        std::string announced;
    };
    const Case cases[] = {
        {"GNOME", [&] { return std::make_unique<GnomeDesktopPictures>(server, tool); }, "picture-uri: 'file:///pictures/b.png'"},
        {"Xfce", [&] { return std::make_unique<XfceDesktopPictures>(server, tool); },
         "set: /backdrop/screen0/monitor0/workspace0/last-image"},
    };
    for (const auto& [desktopName, make, announced] : cases) {
        SCOPED_TRACE(desktopName);
        std::filesystem::remove(folder / "calls");
        std::filesystem::remove(folder / "monitor.pid");
        AtomicFile::write(folder / "announced", "");
        name("a.png");
        auto desktop = make();
        int said = 0;
        desktop->watch(loop.handle(), [&] { ++said; });
        const auto shows = [&](const std::string& picture, double wait = 10) {
            const std::filesystem::path path = "/pictures/" + picture;
            return loop.runUntil([&] { return desktop->picture(key) == path; }, wait);
        };
        ASSERT_TRUE(shows("a.png"));
        ASSERT_TRUE(loop.runUntil([&] { return std::filesystem::exists(folder / "monitor.pid"); }, 10));
        const int asked = calls();

        // Changed without a word from the monitor: not seen, since the tool is not asked.
        name("b.png");
        for (int turn = 0; turn < 5; ++turn) {
            loop.advance(2);
            (void)desktop->picture(key);
            loop.runUntil([] { return false; }, 0.1);
        }
        EXPECT_EQ(calls(), asked) << "asked again without the monitor's word";
        EXPECT_EQ(desktop->picture(key), std::filesystem::path("/pictures/a.png"));

        // The monitor's word: asked again at the next reading. The monitor reads from its start
        // on: said again until it has started.
        for (int tries = 0; said == 0 && tries < 50; ++tries) {
            std::ofstream(folder / "announced", std::ios::app) << announced << '\n';
            loop.runUntil([&] { return said > 0; }, 0.2);
        }
        ASSERT_GT(said, 0);
        EXPECT_TRUE(shows("b.png"));
        EXPECT_GT(calls(), asked);

        // The monitor has died: asked again once the answer is two seconds old.
        ::kill(std::stoi(AtomicFile::read(folder / "monitor.pid")), SIGTERM);
        name("c.png");
        bool seen = false;
        for (int tries = 0; !seen && tries < 50; ++tries) {
            loop.advance(2);
            seen = shows("c.png", 0.3);
        }
        EXPECT_TRUE(seen) << "not asked again after the monitor died";
    }
    unsetenv("TESSALY_TEST_STORE");
}

// Plasma's scripting gets the picture as a JSON string literal: a path with quotes, backslashes
// or a line break cannot end the literal and run as script.
// A virtual window server with two screens side by side, and a picture file named `pictureName`.
struct TwoScreens {
    explicit TwoScreens(const std::string& pictureName) : picture(folder / pictureName) {
        AtomicFile::write(picture, "p");
        first.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
        second.uuid = "00000000-0000-0000-0000-000000000002";
        second.frame.x = first.frame.maxX();
        server->setScreens({first, second});
    }
    ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    std::filesystem::path picture;
    NotificationCenter centre;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(scope.loop(), centre);
    Screen first = VirtualWindowServer::defaultScreen(), second = first;
};

TEST(KdeDesktopPictures, SetsEachScreensDesktopThroughPlasmasScripting) {
    TwoScreens screens("it's \"mine\"\n'); evil('.png");
    const auto& picture = screens.picture;
    const auto& server = screens.server;
    const auto& first = screens.first;
    const auto& second = screens.second;
    std::vector<std::string> scripts;
    std::optional<std::string> answer = R"({"plugin":"org.kde.image","config":{"Image":"file:///usr/share/wallpapers/Next/a%20b.png"},"image":""})"
                                        "\n";
    KdeDesktopPictures desktop(server, [&](const std::string& script) {
        scripts.push_back(script);
        return answer;
    });
    EXPECT_EQ(desktop.routeName(), "Plasma's desktop wallpaper");
    EXPECT_EQ(desktop.picture(second.uuid), std::filesystem::path("/usr/share/wallpapers/Next/a b.png"));
    EXPECT_NE(scripts.back().find("d.screen == 1"), std::string::npos);
    desktop.set(picture, {}, first.uuid);
    const auto& script = scripts.back();
    EXPECT_NE(script.find("d.screen == 0"), std::string::npos);
    const auto literal = script.substr(script.find("var wallpaper = ") + 16);
    const auto parsed = nlohmann::json::parse(literal.substr(0, literal.find("; desktops()")));
    EXPECT_EQ(parsed["plugin"], "org.kde.image");
    EXPECT_EQ(GnomeDesktopPictures::pathOfFileURI(parsed["config"]["Image"].get<std::string>()), picture);
    EXPECT_EQ(GnomeDesktopPictures::pathOfFileURI(parsed["image"].get<std::string>()), picture);
    EXPECT_EQ(script.find("evil('"), script.rfind("evil('")) << "the name appears once, inside the literal";
    answer.reset();
    EXPECT_THROW(desktop.set(picture, {}, first.uuid), DesktopPictureError);
    EXPECT_FALSE(desktop.picture(first.uuid));
}

// A Plasma that has its name on the session bus but never answers: the first script gives up
// within about a second instead of D-Bus's 25, and the scripts after it do not wait at all.
TEST(KdeDesktopPictures, APlasmaThatNeverAnswersIsNotWaitedFor) {
    testing::SessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no private bus";
    sd_bus* plasma = bus.connect();
    ASSERT_TRUE(plasma);
    ASSERT_GE(sd_bus_request_name(plasma, "org.kde.plasmashell", 0), 0);
    const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string kept = previous ? previous : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

    TwoScreens screens("picture.png");
    const auto& picture = screens.picture;
    const auto& screen = screens.first;
    KdeDesktopPictures desktop(screens.server);
    const auto seconds = [](const auto& act) {
        const auto start = std::chrono::steady_clock::now();
        act();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    EXPECT_LT(seconds([&] { EXPECT_FALSE(desktop.picture(screen.uuid)); }), 5);
    // The reading runs in the background and gives up after its two seconds; from then on
    // Plasma is left alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_LT(seconds([&] { EXPECT_THROW(desktop.set(picture, {}, screen.uuid), DesktopPictureError); }), 0.5);
    EXPECT_LT(seconds([&] { EXPECT_FALSE(desktop.picture(screen.uuid)); }), 0.5);

    if (previous) ::setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    sd_bus_flush_close_unref(plasma);
}

TEST(GnomeDesktopPictures, QuotingAndUris) {
    EXPECT_EQ(GnomeDesktopPictures::quoted("it's a \\ b"), "'it\\'s a \\\\ b'");
    EXPECT_EQ(ProgramAnswer::stringLiteral(GnomeDesktopPictures::quoted("it's a \\ b")),
              "it's a \\ b");
    EXPECT_EQ(GnomeDesktopPictures::fileURI("/a b/c%'.png"), "file:///a%20b/c%25%27.png");
    EXPECT_EQ(GnomeDesktopPictures::pathOfFileURI("file:///a%20b/c%25%27.png"),
              std::filesystem::path("/a b/c%'.png"));
    EXPECT_FALSE(GnomeDesktopPictures::pathOfFileURI("https://example.org/x.png"));
    EXPECT_FALSE(ProgramAnswer::stringLiteral("nothing"));
}

TEST(SystemWallpaperHost, TheEnvironmentOverridesTheUsualPlaces) {
    setenv("TESSALY_WALLPAPER_STORE", "/tmp/store.plist", 1);
    setenv("TESSALY_WALLPAPER_AGENT_RESTART", "/tmp/restart", 1);
    auto host = SystemWallpaperHost::standard();
    EXPECT_EQ(host.storeFile, "/tmp/store.plist");
    EXPECT_EQ(host.agentRestartProgram, "/tmp/restart");
    EXPECT_TRUE(host.agentRestartArguments.empty());
    unsetenv("TESSALY_WALLPAPER_STORE");
    unsetenv("TESSALY_WALLPAPER_AGENT_RESTART");
    host = SystemWallpaperHost::standard();
    EXPECT_TRUE(host.storeFile.empty()) << "a Linux desktop keeps no wallpaper store";
    EXPECT_EQ(host.agentRestartArguments, std::vector<std::string>{"WallpaperAgent"});
}

} // namespace
} // namespace tessaly::platform
