/*
 * Checks how the lock screen's record and status pass through files in a shared folder, and which
 * paths may be built from what they hold. A record is encoded to current.json and read back from
 * its folder, while a status goes to status.json and is announced through a notification centre.
 * Text that breaks the format reads as no value. Picture and asset names taken from a record are
 * turned into paths only if they stay inside the folder or, for assets, the resources. Tests that
 * touch the disk work in temporary folders of their own.
 */
#include "TessalyWallpaperShared/LockScreenExchange.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

namespace Exchange = LockScreenExchange;
using platform::AtomicFile::write;

// The two pause flags differ on purpose: swapping them in encoding or decoding would make the
// round trip unequal. The assets test starts from this scene too and replaces only its assets.
Exchange::Scene sampleScene() {
    return {.id = "rain-puddle",
            .options = {{"drops", "many"}},
            .assets = "scene-files-rain-puddle-1700000000",
            .pictures = {{"desktop", "picture-desktop-1234-1700000000.jpg"}},
            .mode = "automatic",
            .pauseOnBattery = true,
            .pauseInLowPowerMode = false};
}

TEST(LockScreenExchange, RecordsRoundTripExactly) {
    testing::TemporaryDirectory folder;
    Exchange::Current record{.revision = 42,
                             .picture = "still-42.heic",
                             .title = "Evening Rain",
                             .scene = sampleScene()};
    record.displays = std::map<std::string, std::string>{
        {"37D8832A-2D66-02CA-B9F7-8F30A301B230", "display-37D8832A-1700000000123.heic"}};
    write(folder / "current.json", Exchange::encode(record));
    EXPECT_EQ(Exchange::read(folder.path()), record);

    // The quarter second has an exact binary form, so comparing the time for equality after its
    // trip through text is sound.
    const Exchange::Status status{
        .revision = 42, .pid = 812, .acquired = 1700000000.25, .problem = ""};
    platform::MainLoop loop(platform::MainLoop::ClockKind::manual);
    platform::DistributedNotificationCenter notifications(folder / "notify", loop);
    Exchange::write(status, folder.path(), notifications);
    EXPECT_EQ(Exchange::readStatus(folder.path()), status);

    // Compact text, and no value is ever written as null.
    const auto text = Exchange::encode(Exchange::Current{.revision = 3});
    EXPECT_EQ(text, R"({"revision":3})");
}

// Unknown members are ignored, and optional ones may be null or absent. A missing required member,
// a wrong type or anything after the record makes the whole record unreadable; nothing is read in
// part.
TEST(LockScreenExchange, ReadingIsStrict) {
    struct Case {
        const char* name;
        // A view with its own length, since a plain C string would end at the first NUL and hide
        // the last two cases. It borrows its text, so the strings built below must outlive the
        // loop.
        std::string_view json;
        bool readable;
    };
    using namespace std::string_view_literals;
    const std::string scene =
        R"("scene":{"id":"a","options":{},"assets":"x","pictures":{},"mode":"automatic","pauseOnBattery":true,"pauseInLowPowerMode":false})";
    const std::string sceneWithoutMode =
        R"("scene":{"id":"a","options":{},"assets":"x","pictures":{},"pauseOnBattery":true,"pauseInLowPowerMode":false})";
    const std::string sceneWrongType =
        R"("scene":{"id":"a","options":{},"assets":"x","pictures":{},"mode":"automatic","pauseOnBattery":"yes","pauseInLowPowerMode":false})";
    const std::string withScene = "{\"revision\":1," + scene + "}";
    const std::string withoutMode = "{\"revision\":1," + sceneWithoutMode + "}";
    const std::string wrongType = "{\"revision\":1," + sceneWrongType + "}";
    for (const auto& c : {
             Case{"only a revision", R"({"revision":7})", true},
             Case{"null members",
                  R"({"revision":7,"picture":null,"title":null,"scene":null,"displays":null})",
                  true},
             Case{"unknown members", R"({"revision":7,"future":[1,2]})", true},
             Case{"with a scene", withScene.c_str(), true},
             Case{"no revision", R"({"picture":"still-1.heic"})", false},
             Case{"revision as text", R"({"revision":"7"})", false},
             Case{"revision with fraction", R"({"revision":7.5})", false},
             Case{"scene without mode", withoutMode.c_str(), false},
             Case{"scene member of wrong type", wrongType.c_str(), false},
             Case{"not JSON", "{revision:", false},
             Case{"empty file", "", false},
             Case{"a NUL after the record", "{\"revision\":7}\0{\"revision\":8}"sv, false},
             Case{"a NUL inside a string", "{\"revision\":7,\"title\":\"a\0b\"}"sv, false},
         }) {
        // A fresh folder for each case, so that no record left by an earlier one can be read in
        // its place.
        testing::TemporaryDirectory folder;
        write(folder / "current.json", std::string(c.json));
        EXPECT_EQ(Exchange::read(folder.path()).has_value(), c.readable) << c.name;
    }
    testing::TemporaryDirectory folder;
    write(folder / "current.json", R"({"revision":7,"picture":null})");
    EXPECT_EQ(Exchange::read(folder.path()), (Exchange::Current{.revision = 7}));
    EXPECT_FALSE(Exchange::read(folder / "missing"));

    // 4294967296 is 2^32, one more than 32 bits can hold; cut to 32 bits it would pass as pid 0.
    write(folder / "status.json", R"({"revision":1,"pid":4294967296,"acquired":1.5,"problem":""})");
    EXPECT_FALSE(Exchange::readStatus(folder.path())) << "a pid beyond 32 bits";
    // The problem is required even when there is none to tell: an empty one has to be written out,
    // as the round trip above does.
    write(folder / "status.json", R"({"revision":1,"pid":5,"acquired":1.5})");
    EXPECT_FALSE(Exchange::readStatus(folder.path())) << "no problem member";
}

// A display's own picture wins, and the record's shared picture stands in whenever there is no
// entry: no map, an empty map, a key not in it ("L") or no key at all. Only a missing record gives
// no name.
TEST(LockScreenExchange, PictureForADisplay) {
    Exchange::Current record{.revision = 1, .picture = "still-1.heic"};
    EXPECT_EQ(Exchange::pictureName(std::nullopt, "K"), std::nullopt);
    EXPECT_EQ(Exchange::pictureName(record, "K"), "still-1.heic");
    record.displays = std::map<std::string, std::string>{};
    EXPECT_EQ(Exchange::pictureName(record, "K"), "still-1.heic");
    record.displays = std::map<std::string, std::string>{{"K", "display-K-1.heic"}};
    EXPECT_EQ(Exchange::pictureName(record, "K"), "display-K-1.heic");
    EXPECT_EQ(Exchange::pictureName(record, "L"), "still-1.heic");
    EXPECT_EQ(Exchange::pictureName(record, std::nullopt), "still-1.heic");
}

TEST(LockScreenExchange, NamesThatCouldLeaveTheFolderAreRefused) {
    const std::filesystem::path folder = "/exchange";
    using namespace std::string_literals;
    // The s suffix keeps each literal's full length. "still-9.heic\0.png" is 17 characters long,
    // yet a C path call would stop after 12 and open still-9.heic.
    for (const auto& name : {""s, "/etc/passwd"s, "a/b"s, "sub/"s, ".hidden"s, "."s, ".."s,
                             "../x"s, "still-9.heic\0.png"s, "\0"s})
        EXPECT_FALSE(Exchange::fileURL(name, folder)) << '"' << name << '"';
    // Escaped in the record's JSON, a NUL reaches the name whole and is refused there.
    const auto record = Exchange::decodeCurrent(R"({"revision":1,"picture":"still-9.heic\u0000x"})");
    ASSERT_TRUE(record);
    EXPECT_FALSE(Exchange::pictureURL(record, folder));
    EXPECT_FALSE(Exchange::fileURL(std::nullopt, folder));
    EXPECT_EQ(Exchange::fileURL(std::string("still-9.heic"), folder), folder / "still-9.heic");
    // Two dots within a name are harmless; it is a leading dot or a separator that gets a name
    // refused.
    EXPECT_EQ(Exchange::fileURL(std::string("a..b"), folder), folder / "a..b");

    const Exchange::Current escaping{.revision = 1, .picture = "../still-1.heic"};
    EXPECT_FALSE(Exchange::pictureURL(escaping, folder));
    EXPECT_FALSE(Exchange::pictureURL(std::nullopt, folder));
}

// A plain name is looked up in the exchange folder, an absolute path is accepted only below the
// resources, and anything else gives no path.
TEST(LockScreenExchange, AbsoluteAssetsOnlyInsideTheResources) {
    testing::TemporaryDirectory root;
    std::filesystem::create_directories(root / "resources/Scenes");
    const auto folder = root / "exchange";
    const auto resources = root / "resources";
    auto scene = sampleScene();
    struct Case {
        std::string assets;
        std::optional<std::filesystem::path> expected;
    };
    // Absolute paths must be resolved and compared by whole components. "Scenes/../../exchange"
    // starts with the resources' path but climbs to the root and ends in root/exchange, and
    // "resources-other" merely shares its first letters. In the last case a C call would see only
    // resources/Scenes, while the full text climbs out past the root.
    for (const auto& c : {
             Case{"scene-files-a-1", folder / "scene-files-a-1"},
             Case{".making-scene-files-a-1", std::nullopt},
             Case{"", std::nullopt},
             Case{(resources / "Scenes").string(), resources / "Scenes"},
             Case{(resources / "Scenes/../../exchange").string(), std::nullopt},
             Case{(root / "resources-other/Scenes").string(), std::nullopt},
             Case{"/etc", std::nullopt},
             Case{(resources / "Scenes").string() + std::string(1, '\0') + "/../../..",
                  std::nullopt},
         }) {
        scene.assets = c.assets;
        EXPECT_EQ(Exchange::assetsURL(scene, folder, resources), c.expected) << c.assets;
    }
}

TEST(LockScreenExchange, StatusIsAnnouncedEvenWhenItCannotBeWritten) {
    platform::ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    platform::DistributedNotificationCenter notifications(folder / "notify", scope.loop());
    int heard = 0;
    auto token = notifications.addObserver(std::string(Exchange::statusNotification),
                                           [&](const std::string&) { ++heard; });
    // The target folder does not exist, so the status cannot be stored; the notification centre
    // has a folder of its own and is unaffected. The write must neither throw nor create the
    // folder.
    Exchange::write(Exchange::Status{.revision = 1, .pid = 2}, folder / "missing", notifications);
    EXPECT_TRUE(scope.loop().runUntil([&] { return heard == 1; }));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST(LockScreenExchange, DisplayKeysAreUuids) {
    platform::ManualMainLoopScope scope;
    platform::NotificationCenter centre;
    const auto server = platform::VirtualWindowServer::make(scope.loop(), centre);
    auto screen = platform::VirtualWindowServer::defaultScreen();
    screen.displayID = 5;
    screen.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    // A screen that is present but has no UUID gets no key, just like display 7, which is not
    // there at all. With no key, pictureName falls back to the shared picture.
    auto plain = screen;
    plain.displayID = 6;
    plain.uuid.clear();
    server->setScreens({screen, plain});
    EXPECT_EQ(Exchange::displayKey(*server, 5), screen.uuid);
    EXPECT_EQ(Exchange::displayKey(*server, 6), std::nullopt);
    EXPECT_EQ(Exchange::displayKey(*server, 7), std::nullopt);
}

} // namespace
} // namespace tessaly
