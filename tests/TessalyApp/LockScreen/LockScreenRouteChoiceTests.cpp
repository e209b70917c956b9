/*
 * Checks how one call to updateLockScreen decides between two ways of putting the wallpaper on the
 * lock screen: the mirror, which replaces the desktop pictures, and the live wallpaper service,
 * which is fed through the exchange folder. The fixture wires real settings, mirror, writer,
 * elector and service to temporary files, a hand-driven main loop and a recording desktop. Tests
 * change the settings or the fixture's own fields, call updateLockScreen, and then read the
 * outcome from the desktop pictures, the exchange record and the service status. The inputs are
 * callbacks that read those fields at call time, so a change takes effect at the next update
 * without rebuilding anything.
 */
#include "TessalyApp/LockScreen/LockScreenRouteChoice.hpp"

#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/AtomicFile.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include "Platform/System/RecordingDesktopPictures.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using platform::PropertyList;
using Kind = WallpaperSource::Kind;
using Status = LiveWallpaperStatus;

// Member order matters. The scope comes first because later members take its loop, and settings
// comes before choice because choice is handed a raw pointer to it; members are destroyed in
// reverse order, so the pointer's target goes after the fixture's reference to choice.
struct RouteFixture : ::testing::Test {
    platform::ManualMainLoopScope scope;
    std::shared_ptr<FilePresence> presence = FilePresence::make(scope.loop());
    testing::TemporaryDirectory root;
    platform::DistributedNotificationCenter distributed{root / "notify", scope.loop()};
    platform::UserDefaults defaults{"route-tests"};
    std::unique_ptr<LockScreenSettings> settings;
    std::shared_ptr<platform::RecordingDesktopPictures> desktop =
        std::make_shared<platform::RecordingDesktopPictures>();
    std::shared_ptr<LockScreenMirror> mirror;
    std::shared_ptr<LockScreenExchangeWriter> writer;
    std::shared_ptr<SystemWallpaperElector> elector;
    std::shared_ptr<LiveWallpaperService> service;
    std::shared_ptr<LockScreenRouteChoice> choice;
    int registrations = 0, mainSnapshots = 0;
    bool wallpaperOn = true;
    std::optional<std::string> selectedID;
    std::vector<LockScreenRouteChoice::Wallpaper> catalog;
    std::map<std::string, LockScreenRouteChoice::Wallpaper> own;

    RouteFixture() {
        // The domain is cleared before LockScreenSettings is built on it, so values left by an
        // earlier test cannot pick the route.
        defaults.removeDomain();
        settings = std::make_unique<LockScreenSettings>(defaults);
        // Two displays with known pictures of their own. Tests compare against these paths to see
        // whether the mirror put a display back.
        desktop->connect("A", "/home/me/a.jpg");
        desktop->connect("B", "/home/me/b.jpg");
        mirror = std::make_shared<LockScreenMirror>(defaults, desktop, root / "Lock Screen",
                                                    scope.loop());
        writer = LockScreenExchangeWriter::make(root / "exchange", scope.loop(), [] {});
        // The elector is pointed at this file, so a small binary property list with a
        // SystemDefault desktop entry is in place before the elector is built.
        platform::AtomicFile::write(
            root / "Index.plist",
            PropertyList(PropertyList::Dictionary{
                             {"SystemDefault",
                              PropertyList::Dictionary{{"Desktop", PropertyList::Dictionary{}}}}})
                .serialize(PropertyList::Format::binary));
        elector = std::make_shared<SystemWallpaperElector>(root / "Index.plist", root / "backup",
                                                           defaults, "p", [] {}, scope.loop());
        service = std::make_shared<LiveWallpaperService>(LiveWallpaperService::Collaborators{
            .elector = elector,
            .folder = root / "exchange",
            .ensureRegistered =
                [this](auto done) {
                    ++registrations;
                    done(WallpaperExtensionRegistration::State::ready);
                },
            .restartAgent = [] {},
            .isPlugInProcess = [](std::int32_t) { return false; },
            .route = [this] { return settings->wallpaperRoute(); }},
            scope.loop(), distributed);
        // Tests refer to these by index: 0 is the image, 1 the scene and 2 the video.
        catalog = {item("beach", Kind::image), item("fog", Kind::scene),
                   item("waves", Kind::video)};
        choice = std::make_shared<LockScreenRouteChoice>(
            LockScreenRouteChoice::Inputs{
                .wallpaperIsOn = [this] { return wallpaperOn; },
                .selectedID = [this] { return selectedID; },
                .catalog = [this] { return catalog; },
                .ownWallpapers = [this] { return own; },
                .connectedScreenKeys = [this] { return desktop->screenKeys(); },
                .mainSnapshot =
                    [this] {
                        // Counted so that a test can tell how often the main picture was captured
                        // during an update.
                        ++mainSnapshots;
                        return std::optional(platform::Bitmap(64, 64));
                    },
                .displaySnapshot =
                    [](const std::string&) { return std::optional(platform::Bitmap(64, 64)); },
                .sceneManifest =
                    [](const std::string& id) { return std::optional(SceneDescriptor{.id = id}); },
                .sceneFolder = [this] { return std::optional(root / "Scenes"); },
                .energy =
                    [] {
                        return LockScreenRouteChoice::Energy{.mode = "efficient",
                                                             .pauseOnBattery = true};
                    },
                .optionValues =
                    [](const SceneDescriptor&) {
                        return SceneOptionValues{{"backdrop", "photo"}, {"speed", "2"}};
                    },
                .resolvePicture = [this](const std::string& key) -> std::optional<fs::path> {
                    // Only "photo" and "desktop" resolve to a path, and no test creates
                    // missing.jpg. Other option values, such as the speed "2", resolve to nothing.
                    if (key == "photo") return root / "photo.jpg";
                    if (key == "desktop") return root / "missing.jpg";
                    return std::nullopt;
                },
                .isNative = [](const std::string& id) { return id != "web"; },
                .presence = presence},
            LockScreenRouteChoice::Routes{.settings = settings.get(),
                                          .mirror = mirror,
                                          .writer = writer,
                                          .service = service});
    }
    // Creates the wallpaper on disk as well as describing it, a folder for a scene and a small
    // file otherwise, because a wallpaper whose file is gone counts as none. The files hold only
    // the id as text, so they are not decodable pictures.
    LockScreenRouteChoice::Wallpaper item(const std::string& id, Kind kind) {
        const auto path = root / (id + (kind == Kind::scene   ? ""
                                        : kind == Kind::video ? ".mp4"
                                                              : ".jpg"));
        if (kind == Kind::scene)
            fs::create_directories(path);
        else
            platform::AtomicFile::write(path, id);
        return {.id = id, .title = id, .source = {.url = path, .kind = kind}};
    }
    // Reads the exchange folder afresh on each call, so a test sees what was really written there.
    // The result is empty when there is no record.
    std::optional<LockScreenExchange::Current> record() {
        return LockScreenExchange::read(root / "exchange");
    }
};

TEST_F(RouteFixture, TheSystemRouteWinsOverAShowingMirror) {
    mirror->setOn(true);
    selectedID = "beach";
    // The mirror has to be showing first, otherwise the later check that it stood down would prove
    // nothing.
    choice->updateLockScreen();
    ASSERT_TRUE(mirror->isShowing());
    settings->setLiveWallpaper(true);
    choice->updateLockScreen();
    EXPECT_FALSE(mirror->isShowing());
    // Standing down also gives the display its earlier picture back.
    EXPECT_EQ(desktop->picture("A"), fs::path("/home/me/a.jpg"));
    EXPECT_EQ(record()->picture, "still-1.jpg");
    EXPECT_EQ(service->status(), Status::starting);
    EXPECT_EQ(registrations, 0) << "the start waits 1.5 s after the mirror stood down";
    // The status is already "starting" while registration waits, so the loop is advanced by
    // exactly the 1.5 s delay before the count is checked again.
    scope.loop().advance(1.5);
    EXPECT_EQ(registrations, 1);
}

TEST_F(RouteFixture, AVideoIsNeverShownOnTheLockScreen) {
    settings->setLiveWallpaper(true);
    selectedID = "beach";
    // The first update publishes a still image, so that the switch to the video has something to
    // clear.
    choice->updateLockScreen();
    mirror->setOn(true);
    selectedID = "waves";
    choice->updateLockScreen();
    // The record is still expected to be readable; just its picture is gone.
    EXPECT_FALSE(record()->picture) << "the exchange folder is cleared";
    EXPECT_EQ(service->status(), Status::needsWallpaper);
    EXPECT_FALSE(mirror->isShowing()) << "a switched-on mirror is restored, not fed";
}

TEST_F(RouteFixture, WithTheLiveWallpaperOffTheMirrorGetsSceneFrames) {
    mirror->setOn(true);
    selectedID = "fog";
    // Three cases in one map: B has a wallpaper of its own, "Gone" is not a connected display, and
    // A's own wallpaper is the scene that is also the shared selection.
    own = {{"B", catalog[0]}, {"Gone", catalog[0]}, {"A", catalog[1]}};
    choice->updateLockScreen();
    // One capture is enough for the whole update, even though the selection is also listed as A's
    // own wallpaper.
    EXPECT_EQ(mainSnapshots, 1);
    EXPECT_TRUE(mirror->isOurs(desktop->picture("A"))) << "A shows the shared selection: a frame";
    // An image needs no captured frame, so B gets the wallpaper's own file.
    EXPECT_EQ(desktop->picture("B"), catalog[0].source.url);
    EXPECT_EQ(mirror->shownOthers().size(), 1u) << "no entry for A or for a disconnected display";
    EXPECT_FALSE(fs::exists(root / "exchange")) << "the exchange folder is untouched";
    EXPECT_EQ(service->status(), Status::off);
}

TEST_F(RouteFixture, AScenesRequestCarriesItsPicturesAndEnergySettings) {
    // The picture is written before the request is built, so the path that "photo" resolves to
    // exists.
    platform::AtomicFile::write(root / "photo.jpg", "photo");
    const auto request = choice->sceneRequest(catalog[1]);
    ASSERT_TRUE(request);
    // The map is keyed by the option's value, "photo", not by its name, "backdrop". The speed
    // option leaves no entry because "2" resolves to no picture.
    EXPECT_EQ(request->pictures, (std::map<std::string, fs::path>{{"photo", root / "photo.jpg"}}));
    EXPECT_EQ(request->assets, root / "Scenes");
    EXPECT_EQ(request->mode, "efficient");
    EXPECT_TRUE(request->pauseOnBattery);
    // isNative answers false for "web", and such a scene gets no request at all.
    EXPECT_FALSE(choice->sceneRequest({.id = "web", .source = {.kind = Kind::scene}}));
}

TEST_F(RouteFixture, TheWindowRouteNeverWantsTheSystemRoute) {
    // The override is written straight to the defaults, past the settings object, and must still
    // win over the live wallpaper being switched on.
    defaults.set(LockScreenSettings::wallpaperRouteKey, "window");
    settings->setLiveWallpaper(true);
    selectedID = "beach";
    choice->updateLockScreen();
    EXPECT_EQ(service->status(), Status::off);
    // No record at all, which differs from the video case, where a record without a picture
    // remains.
    EXPECT_FALSE(record());
    EXPECT_EQ(registrations, 0);
}

TEST_F(RouteFixture, AMissingFileCountsAsNoWallpaper) {
    settings->setLiveWallpaper(true);
    selectedID = "beach";
    // The selection still names the wallpaper and the catalog still lists it; only the file on
    // disk is gone, and that alone must give needsWallpaper.
    fs::remove(catalog[0].source.url);
    choice->updateLockScreen();
    EXPECT_EQ(service->status(), Status::needsWallpaper);
    wallpaperOn = false;
    choice->updateLockScreen();
    EXPECT_EQ(service->status(), Status::needsWallpaper);
}

} // namespace
} // namespace tessaly
