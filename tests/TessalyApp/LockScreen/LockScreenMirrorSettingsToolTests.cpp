// The lock-screen mirror over GNOME's and Xfce's settings tools, each a stand-in script that
// answers a second (or three) after it is called and writes down every call in the order they came: the
// user's pictures are read before anything is set and put back when the mirror is turned off, no
// file the tool still names is deleted, and two quick changes end with the later picture.
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"

#include "Platform/Foundation/ProgramAnswer.hpp"
#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/System/GnomeDesktopPictures.hpp"
#include "Platform/System/XfceDesktopPictures.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using platform::GnomeDesktopPictures;
using Picture = LockScreenMirror::Picture;

enum class Tool { gsettings, xfconf };

// gsettings: each key a file "<schema> <key>" in the store holding the value as the tool prints it.
constexpr const char* kStandInGsettings = R"SH(
echo "$*" >> "$store/calls"
sleep "$delay"
[ -e "$store/silent" ] && exit 1
case "$1" in
    get) cat "$store/$2 $3" 2>/dev/null || exit 1 ;;
    set) printf '%s\n' "$4" > "$store/$2 $3" ;;
    *) exit 1 ;;
esac
)SH";

// xfconf-query: each property a file under the store's "properties" folder.
constexpr const char* kStandInXfconf = R"SH(
echo "$*" >> "$store/calls"
sleep "$delay"
[ -e "$store/silent" ] && exit 1
properties="$store/properties"; property=""; value=""; list=0; set=0; reset=0
while [ $# -gt 0 ]; do
    case "$1" in
        -c|-t) shift ;;
        -l) list=1 ;;
        -p) shift; property="$1" ;;
        -s) shift; value="$1"; set=1 ;;
        -r) reset=1 ;;
    esac
    shift
done
if [ $list = 1 ]; then cd "$properties" && find . -type f | sed 's|^\.||' | sort; exit 0; fi
if [ $reset = 1 ]; then rm -f "$properties$property"; exit 0; fi
if [ $set = 1 ]; then mkdir -p "$properties$(dirname "$property")" && printf '%s\n' "$value" > "$properties$property"; exit 0; fi
cat "$properties$property" 2>/dev/null || exit 1
)SH";

constexpr const char* kWorkspace0 = "/backdrop/screen0/monitorHDMI-1/workspace0/last-image";
constexpr const char* kWorkspace1 = "/backdrop/screen0/monitorHDMI-1/workspace1/last-image";

// One screen ("HDMI-1") whose desktop keeps its picture in the stand-in tool's settings, the
// user's own pictures in them, and the mirror, on, over the desktop's pictures.
struct MirrorOnTool {
    // `empties`: the user's settings hold empty entries and a slideshow instead of pictures (GNOME:
    // a plain colour, with an empty background and no lock-screen picture, and a slideshow as the
    // dark background; Xfce: an empty first workspace, a picture on the second).
    explicit MirrorOnTool(Tool kind, double answerAfter = 1, bool empties = false) : kind(kind) {
        for (const char* name : {"light.jpg", "dark.jpg", "lock.jpg", "trips.xml"}) platform::AtomicFile::write(user / name, name);
        program = tools / (kind == Tool::gsettings ? "gsettings" : "xfconf-query");
        std::ofstream(program) << "#!/bin/sh\nstore='" << store.path().string() << "'\ndelay=" << answerAfter << "\n"
                               << (kind == Tool::gsettings ? kStandInGsettings : kStandInXfconf);
        fs::permissions(program, fs::perms::owner_all);
        if (kind == Tool::gsettings && !empties) {
            put("org.gnome.desktop.background picture-uri", quotedURI(user / "light.jpg"));
            put("org.gnome.desktop.background picture-uri-dark", quotedURI(user / "dark.jpg"));
            put("org.gnome.desktop.background picture-options", "'stretched'");
            put("org.gnome.desktop.screensaver picture-uri", quotedURI(user / "lock.jpg"));
        } else if (kind == Tool::gsettings) {
            put("org.gnome.desktop.background picture-uri", "''");
            put("org.gnome.desktop.background picture-uri-dark", quotedURI(user / "trips.xml"));
            put("org.gnome.desktop.background picture-options", "'none'");
            put("org.gnome.desktop.screensaver picture-uri", "''");
        } else {
            // Two workspaces, each with a picture of its own (or the first one's entry empty).
            put(std::string("properties") + kWorkspace0, empties ? std::string() : (user / "light.jpg").string());
            put(std::string("properties") + kWorkspace1, (user / "dark.jpg").string());
        }
        auto screen = platform::VirtualWindowServer::defaultScreen();
        screen.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
        screen.localizedName = "HDMI-1";
        server->setScreens({screen});
        key = screen.uuid;
        defaults.removeDomain();
        startRun();
        mirror->setOn(true);
    }
    // The mirror and the desktop's pictures of a run of tessaly, over the same defaults and folder.
    void startRun() {
        if (kind == Tool::gsettings) desktop = std::make_shared<GnomeDesktopPictures>(server, program);
        else desktop = std::make_shared<platform::XfceDesktopPictures>(server, program);
        mirror = std::make_shared<LockScreenMirror>(defaults, desktop, root / "Lock Screen", scope.loop());
    }
    // Every setting the tool keeps, as it keeps it.
    std::map<std::string, std::string> settings() const {
        std::map<std::string, std::string> all;
        for (const auto& entry : fs::recursive_directory_iterator(store.path()))
            if (entry.is_regular_file() && entry.path().filename() != "calls") {
                std::ifstream file(entry.path());
                all[fs::relative(entry.path(), store.path()).string()] =
                    std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
            }
        return all;
    }

    static std::string quotedURI(const fs::path& path) { return GnomeDesktopPictures::quoted(GnomeDesktopPictures::fileURI(path)); }
    void put(const std::string& name, const std::string& value) {
        fs::create_directories((store / name).parent_path());
        std::ofstream(store / name) << value << '\n';
    }
    // A value in the tool's settings as a path (GNOME's are file URIs); empty when unset.
    fs::path named(const std::string& name) const {
        std::ifstream file(store / name);
        std::string value;
        if (!std::getline(file, value)) return {};
        if (kind == Tool::xfconf) return value;
        return GnomeDesktopPictures::pathOfFileURI(platform::ProgramAnswer::stringLiteral(value).value_or("")).value_or(fs::path());
    }
    // What the desktop shows: the background (Xfce: the first workspace's).
    fs::path shown() const {
        return named(kind == Tool::gsettings ? "org.gnome.desktop.background picture-uri"
                                             : std::string("properties") + kWorkspace0);
    }
    // Every file the tool's settings name.
    std::vector<fs::path> allNamed() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(store.path()))
            if (entry.is_regular_file() && entry.path().filename() != "calls") {
                const auto path = named(fs::relative(entry.path(), store.path()).string());
                if (!path.empty()) found.push_back(path);
            }
        return found;
    }
    // The calls the tool had, in order.
    std::vector<std::string> calls() const {
        std::ifstream file(store / "calls");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }
    // Where the first call that sets a value comes, and the first that reads the background.
    std::ptrdiff_t firstSet() const {
        const auto all = calls();
        return std::ranges::find_if(all, [&](const std::string& call) {
                   return kind == Tool::gsettings ? call.starts_with("set ") : call.find(" -s ") != std::string::npos;
               }) - all.begin();
    }
    std::ptrdiff_t firstRead() const {
        const auto all = calls();
        return std::ranges::find_if(all, [&](const std::string& call) {
                   return kind == Tool::gsettings ? call == "get org.gnome.desktop.background picture-uri"
                                                  : call.find(" -p ") != std::string::npos && call.find(" -s ") == std::string::npos;
               }) - all.begin();
    }
    // Until the tool has had every call asked for so far (a reading comes after them); what it read.
    std::optional<platform::DesktopPictureReading> settle() {
        bool came = false;
        std::optional<platform::DesktopPictureReading> reading;
        desktop->readPicture(key, scope.loop().handle(), [&](std::optional<platform::DesktopPictureReading> found) {
            came = true;
            reading = std::move(found);
        });
        scope.loop().runUntil([&] { return came; }, 60);
        return reading;
    }
    Picture frame() {
        return Picture::frame([]() -> std::optional<platform::Bitmap> { return platform::Bitmap(8, 8); });
    }
    bool waitFor(const std::function<bool()>& done, double seconds = 60) { return scope.loop().runUntil(done, seconds); }

    Tool kind;
    platform::ManualMainLoopScope scope;
    testing::TemporaryDirectory root, user, store, tools;
    fs::path program;
    platform::NotificationCenter centre;
    std::shared_ptr<platform::VirtualWindowServer> server = platform::VirtualWindowServer::make(scope.loop(), centre);
    std::string key;
    std::shared_ptr<platform::DesktopPictures> desktop;
    platform::UserDefaults defaults{"mirror-settings-tool-tests"};
    std::shared_ptr<LockScreenMirror> mirror;
};

class LockScreenMirrorOnSettingsTool : public ::testing::TestWithParam<Tool> {};

// The first showing reads the user's pictures and saves them before anything is set; turning the
// mirror off puts every one back (GNOME: background, dark background, how it is shown and the lock
// screen's picture; Xfce: each workspace's), and the frame goes once nothing names it.
TEST_P(LockScreenMirrorOnSettingsTool, TheUsersPicturesAreSavedFirstAndPutBack) {
    MirrorOnTool desk(GetParam());
    const auto before = desk.allNamed();

    desk.mirror->show(desk.frame(), {});
    ASSERT_TRUE(desk.waitFor([&] { return desk.mirror->isOurs(desk.shown()); })) << "the frame reaches the desktop";
    const auto frame = desk.shown();
    EXPECT_TRUE(fs::exists(frame));
    EXPECT_LT(desk.firstRead(), desk.firstSet()) << "the background was read before anything was set";
    const auto saved = desk.mirror->savedPictures();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.at(desk.key).url, desk.user / "light.jpg");
    ASSERT_TRUE(desk.settle());
    if (desk.kind == Tool::gsettings)
        EXPECT_EQ(desk.named("org.gnome.desktop.screensaver picture-uri"), frame) << "the lock screen shows it";
    else
        EXPECT_EQ(desk.named(std::string("properties") + kWorkspace1), frame) << "every workspace shows it";

    desk.mirror->setOn(false);
    ASSERT_TRUE(desk.waitFor([&] { return !desk.mirror->isHandingBack(); }));
    EXPECT_EQ(desk.allNamed(), before) << "every picture of the user's is back where it was";
    EXPECT_TRUE(desk.mirror->savedPictures().empty());
    EXPECT_FALSE(fs::exists(frame)) << "nothing names the frame any more";
    if (desk.kind == Tool::gsettings) {
        std::ifstream options(desk.store / "org.gnome.desktop.background picture-options");
        std::string style;
        std::getline(options, style);
        EXPECT_EQ(style, "'stretched'");
    }
}

// A tool that gives no answer about the picture leaves the desktop as it is: nothing is set.
TEST_P(LockScreenMirrorOnSettingsTool, WithoutTheUsersPictureNothingIsSet) {
    MirrorOnTool desk(GetParam());
    std::ofstream(desk.store / "silent") << "";
    desk.mirror->show(desk.frame(), {});
    EXPECT_FALSE(desk.settle()) << "the tool says nothing";
    EXPECT_EQ(desk.firstSet(), std::ptrdiff_t(desk.calls().size())) << "a value was set";
    EXPECT_TRUE(desk.mirror->savedPictures().empty());
    EXPECT_EQ(desk.shown(), desk.user / "light.jpg");
}

// Pictures asked for in quick succession reach the tool in that order: the later one stays, and a
// reading at once and the tool's own answer both give it. A file the tool names is never deleted.
TEST_P(LockScreenMirrorOnSettingsTool, TwoQuickChangesEndWithTheLaterPicture) {
    MirrorOnTool desk(GetParam());
    const auto hills = desk.root / "hills.jpg", beach = desk.root / "beach.jpg";
    platform::AtomicFile::write(hills, "hills");
    platform::AtomicFile::write(beach, "beach");
    desk.mirror->show(desk.frame(), {});
    ASSERT_TRUE(desk.waitFor([&] { return desk.mirror->isOurs(desk.shown()); }));
    const auto frame = desk.shown();
    desk.mirror->show(Picture::file(hills), {});
    desk.mirror->show(Picture::file(beach), {});
    EXPECT_EQ(desk.desktop->picture(desk.key), beach) << "a reading answers the picture set last";
    const auto reading = desk.settle();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->picture, beach);
    EXPECT_EQ(desk.shown(), beach);
    const auto calls = desk.calls();
    const auto named = [&](const fs::path& file) {
        const auto text = desk.kind == Tool::gsettings ? GnomeDesktopPictures::fileURI(file) : file.string();
        return std::ranges::find_if(calls, [&](const std::string& call) { return call.find(text) != std::string::npos; }) -
               calls.begin();
    };
    EXPECT_LT(named(hills), named(beach)) << "the pictures reached the tool in the order they were shown";
    for (const auto& path : desk.allNamed()) EXPECT_TRUE(fs::exists(path)) << path << " is named and was deleted";
    EXPECT_TRUE(desk.waitFor([&] { return !fs::exists(frame); })) << "the frame nothing names";
}

// The user's settings come back exactly as they were, empty entries and a slideshow included:
// after the mirror is turned off; at quit, with pictures still on their way to the tool, which are
// given up so that the hand-back goes first and comes within the time quitting waits; and after a
// run that was killed, at the next start, which also deletes the frames that run left. With a tool
// that answers after one second, and one that answers after three.
enum class HandBackWay { off, quit, killAndStart };
class LockScreenMirrorOnSettingsToolStandingDown
    : public ::testing::TestWithParam<std::tuple<Tool, HandBackWay, double>> {};

TEST_P(LockScreenMirrorOnSettingsToolStandingDown, TheUsersSettingsComeBackExactly) {
    const auto [kind, way, answerAfter] = GetParam();
    MirrorOnTool desk(kind, answerAfter, true);
    const auto before = desk.settings();

    desk.mirror->show(desk.frame(), {});
    ASSERT_TRUE(desk.waitFor([&] { return desk.mirror->isOurs(desk.shown()); })) << "the frame reaches the desktop";
    const auto frame = desk.shown();
    ASSERT_TRUE(fs::exists(frame));
    switch (way) {
    case HandBackWay::off:
        desk.mirror->setOn(false);
        ASSERT_TRUE(desk.waitFor([&] { return !desk.mirror->isHandingBack(); }));
        break;
    case HandBackWay::quit: {
        // Pictures asked for just before quitting, still on their way: the hand-back goes first.
        const auto hills = desk.user / "hills.jpg", beach = desk.user / "beach.jpg";
        platform::AtomicFile::write(hills, "hills");
        platform::AtomicFile::write(beach, "beach");
        desk.mirror->show(Picture::file(hills), {});
        desk.mirror->show(Picture::file(beach), {});
        desk.mirror->restore();
        ASSERT_TRUE(desk.waitFor([&] { return desk.settings() == before; }, 20))
            << "the user's settings are not back within the time quitting waits";
        ASSERT_TRUE(desk.waitFor([&] { return !desk.mirror->isHandingBack(); }));
        desk.settle();
        const auto calls = desk.calls();
        const auto named = [&](const fs::path& file) {
            const auto text = kind == Tool::gsettings ? GnomeDesktopPictures::fileURI(file) : file.string();
            return std::ranges::any_of(calls, [&](const std::string& call) { return call.find(text) != std::string::npos; });
        };
        EXPECT_FALSE(named(beach)) << "a picture asked for before quitting reached the tool after the hand-back";
        break;
    }
    case HandBackWay::killAndStart:
        // Killed: the run ends with nothing given back; the next start gives back what it left.
        desk.settle();
        desk.mirror.reset();
        desk.desktop.reset();
        ASSERT_NE(desk.settings(), before);
        desk.startRun();
        desk.mirror->handBackLeftovers();
        ASSERT_TRUE(desk.waitFor([&] { return !desk.mirror->isHandingBack(); }));
        break;
    }
    EXPECT_EQ(desk.settings(), before);
    EXPECT_TRUE(desk.mirror->savedPictures().empty());
    EXPECT_FALSE(fs::exists(frame)) << "nothing names the frame any more";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LockScreenMirrorOnSettingsToolStandingDown,
    ::testing::Combine(::testing::Values(Tool::gsettings, Tool::xfconf),
                       ::testing::Values(HandBackWay::off, HandBackWay::quit, HandBackWay::killAndStart), ::testing::Values(1.0, 3.0)),
    [](const auto& info) {
        const auto way = std::get<1>(info.param);
        return std::string(std::get<0>(info.param) == Tool::gsettings ? "GNOME" : "Xfce") +
               (way == HandBackWay::off ? "Off" : way == HandBackWay::quit ? "Quit" : "KillAndStart") + "AnsweringAfter" +
               std::to_string(int(std::get<2>(info.param))) + "s";
    });

INSTANTIATE_TEST_SUITE_P(Tools, LockScreenMirrorOnSettingsTool, ::testing::Values(Tool::gsettings, Tool::xfconf),
                         [](const ::testing::TestParamInfo<Tool>& info) {
                             return info.param == Tool::gsettings ? "GNOME" : "Xfce";
                         });

} // namespace
} // namespace tessaly
