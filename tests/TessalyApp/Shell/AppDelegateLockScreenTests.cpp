// The delegate's lock-screen routes and scene hooks, on the virtual window server with the manual
// clock.
#include "TessalyApp/AppDelegate.hpp"

#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/PropertyList.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/Dock.hpp"
#include "Platform/System/GnomeDesktopPictures.hpp"
#include "Platform/System/RecordingUrlOpener.hpp"
#include "Platform/System/VirtualSession.hpp"
#include "Platform/System/VirtualSystemConditions.hpp"
#include "Platform/Windowing/Screen.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/LockScreen/LiveWallpaperService.hpp"
#include "TessalyApp/LockScreen/LockScreenController.hpp"
#include "TessalyApp/LockScreen/LockScreenExchangeWriter.hpp"
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/LockScreen/SystemWallpaperElector.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Core/SurfaceBuilder.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Overlay/ScreenOverlay.hpp"
#include "TessalyEngine/Overlay/WallpaperBackdropController.hpp"
#include "TessalyEngine/Overlay/WeatherOverlayController.hpp"
#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/ScenePictures.hpp"
#include "TessalyWallpaperShared/LockScreenExchange.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using platform::PropertyList;
using Status = LiveWallpaperStatus;

// Gives each store its own name within the process, so what one test saves does not show up in the
// next, nor the sound settings in the delegate's defaults.
std::string freshName() {
    static std::atomic<int> counter = 0;
    return "delegate-lock-test-" + std::to_string(counter++);
}

// Runs a whole delegate against virtual services. SetUp prepares the desktop, the pictures and the
// wallpaper index; a test then stores its defaults, calls launch(), changes a setting and runs the
// loop before it looks at the result. Stored defaults and extra catalog entries belong before
// launch(), which builds the settings objects from them.
class DelegateLockScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip returns from SetUp and leaves out the test body, but TearDown still runs, so it
        // has to cope with members that are still null.
        if (!platform::GpuDevice::systemDefault()) GTEST_SKIP() << "no GPU device";
        server = platform::VirtualWindowServer::make(scope.loop(), centre);
        session = std::make_shared<platform::VirtualSession>(server.get());
        const auto screen = *server->mainScreen();
        ownPicture = (root / "own.png").string();
        platform::Bitmap own(8, 8);
        own.fill({200, 120, 40, 255});
        platform::writeImageFile(ownPicture, own, platform::ImageFormat::png);
        // The user's own picture is on the desktop before anything launches, so a test can tell
        // whether it was put back.
        ASSERT_TRUE(server->setDesktopImageURL(ownPicture, screen));
        // Two still pictures that exist on disk. With no selection stored, the tests expect the
        // first, "one", to be shown.
        for (const auto* name : {"one", "two"}) {
            const auto file = root / (std::string(name) + ".png");
            platform::Bitmap bitmap(8, 8);
            bitmap.fill({40, 80, 160, 255});
            platform::writeImageFile(file, bitmap, platform::ImageFormat::png);
            catalog.push_back({.id = name, .title = name, .source = {.url = file}});
        }
        // The smallest index the elector gets to work on: a system default with an empty desktop
        // entry. It is written afresh for each test.
        platform::AtomicFile::write(
            root / "Index.plist",
            PropertyList(PropertyList::Dictionary{
                             {"SystemDefault",
                              PropertyList::Dictionary{{"Desktop", PropertyList::Dictionary{}}}}})
                .serialize(PropertyList::Format::binary));
    }

    void TearDown() override {
        // The delegate goes first, then the work it left in the queue runs while the loop and the
        // other members are still alive.
        delegate.reset();
        scope.loop().runPending();
        // Both resolvers are static and would otherwise carry over into the next test.
        SceneAssets::setResolve({});
        ScenePictures::setResolve({});
    }

    // systemRoute: whether this system can show the plug-in on its lock screen.
    std::shared_ptr<AppDelegate> launch(bool systemRoute) {
        settings = std::make_shared<LockScreenSettings>(defaults, systemRoute);
        mirror = std::make_shared<LockScreenMirror>(
            defaults, platform::makeSystemDesktopPictures(server, tessaly::testing::pictureDecoder()), root / "Lock Screen", scope.loop());
        writer = LockScreenExchangeWriter::make(root / "exchange", scope.loop(), [] {});
        // The callback stands in for restarting the wallpaper agent. It counts the restart and, if
        // a test has filled agentWritesBack, overwrites the index with those bytes, as an agent
        // would that still holds the old choice.
        elector = std::make_shared<SystemWallpaperElector>(
            root / "Index.plist", root / "backup", defaults, "tessaly.wallpaper", [this] {
                ++agentRestarts;
                if (agentWritesBack.empty()) return;
                platform::AtomicFile::write(root / "Index.plist", agentWritesBack);
                // Cleared after the write, so the agent interferes once and the next restore pass
                // sticks.
                agentWritesBack.clear();
            },
            scope.loop());
        // The weak pointer keeps the elector from owning the mirror; once the mirror is gone the
        // answer is simply no.
        elector->mirrorIsShowing = [weak = std::weak_ptr(mirror)] {
            auto shown = weak.lock();
            return shown && shown->isShowing();
        };
        // Registration reports ready at once and no process counts as the plug-in, so the status
        // can move on to starting without a real extension. Restarts asked for here go into the
        // same counter as the elector's, and the route is read from the settings at each call.
        service = std::make_shared<LiveWallpaperService>(LiveWallpaperService::Collaborators{
            .elector = elector,
            .folder = root / "exchange",
            .ensureRegistered = [](auto done) { done(WallpaperExtensionRegistration::State::ready); },
            .restartAgent = [this] { ++agentRestarts; },
            .isPlugInProcess = [](std::int32_t) { return false; },
            .route = [this] { return settings->wallpaperRoute(); }},
            scope.loop(), distributed);
        wallpaper =
            std::make_shared<WallpaperSettings>(defaults, catalog, WallpaperSettings::whenFileExists(presence));
        // The delegate shares the fixture's own objects, so a test can change a setting or the
        // session from outside and watch the delegate react. The pause hook records the waits of
        // the quit instead of sleeping through them.
        delegate =
            AppDelegate::make({.server = server,
                               .conditions = std::make_shared<platform::VirtualSystemConditions>(),
                               .session = session,
                               .dock = std::make_shared<platform::Dock>(),
                               .urlOpener = std::make_shared<platform::RecordingUrlOpener>(),
                               .defaults = defaults,
                               .presence = presence,
                               .wallpaper = wallpaper,
                               .skyModel = SkyModel::make(scope.loop(), centre),
                               .sound = sound,
                               .resources = TESSALY_RESOURCES_DIR,
                               .lockScreenSettings = settings,
                               .lockScreenMirror = mirror,
                               .lockScreenWriter = writer,
                               .liveWallpaper = service,
                               .pause = [this](double seconds) { pauses.push_back(seconds); }});
        // Part of launch(), so each test starts with a delegate that has finished launching.
        delegate->applicationDidFinishLaunching();
        return delegate;
    }

    std::optional<std::string> desktopPicture() const {
        return server->desktopImageURL(*server->mainScreen());
    }

    // Declared first because later members take its loop in their initialisers; members are
    // destroyed in reverse order, so the loop also outlives them.
    platform::ManualMainLoopScope scope;
    std::shared_ptr<FilePresence> presence = FilePresence::make(scope.loop());
    platform::NotificationCenter centre;
    // Has to stay above distributed, whose folder lies inside it.
    testing::TemporaryDirectory root;
    platform::DistributedNotificationCenter distributed{root / "notify", scope.loop()};
    std::shared_ptr<platform::VirtualWindowServer> server;
    std::shared_ptr<platform::VirtualSession> session;
    std::string ownPicture;
    std::vector<Wallpaper> catalog;
    platform::UserDefaults defaults{freshName()};
    std::shared_ptr<SoundSettings> sound = std::make_shared<SoundSettings>(platform::UserDefaults(freshName()));
    std::shared_ptr<LockScreenSettings> settings;
    std::shared_ptr<LockScreenMirror> mirror;
    std::shared_ptr<LockScreenExchangeWriter> writer;
    std::shared_ptr<SystemWallpaperElector> elector;
    std::shared_ptr<LiveWallpaperService> service;
    std::shared_ptr<WallpaperSettings> wallpaper;
    std::shared_ptr<AppDelegate> delegate;
    std::vector<double> pauses;
    int agentRestarts = 0;
    // Index bytes the agent puts back at its next restart; empty means it leaves the index alone.
    std::string agentWritesBack;
};

TEST_F(DelegateLockScreenTest, TheSystemRouteFollowsTheSettingsAndIsHandedBackBeforeQuitEnds) {
    defaults.set("wallpaper.on", true);
    defaults.set("weather.rainOn", false); // nothing animates while the clock runs on
    launch(true);
    // The wallpaper is on, but the live wallpaper setting is not, so nothing is elected and no
    // record is written to the exchange folder.
    EXPECT_EQ(service->status(), Status::off);
    EXPECT_FALSE(LockScreenExchange::read(root / "exchange"));

    settings->setLiveWallpaper(true);
    EXPECT_EQ(service->status(), Status::off) << "decided on the main loop, not inside the setter";
    scope.loop().runPending();
    // Nothing here plays the part of the plug-in, so the status stays at starting with the
    // deadline still running. The quit below has to cancel it.
    EXPECT_EQ(service->status(), Status::starting);
    EXPECT_TRUE(elector->isElected());
    const auto record = LockScreenExchange::read(root / "exchange");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->title, "one");

    // The wallpaper switched off: nothing to show, so the choice is handed back at once.
    wallpaper->setOn(false);
    scope.loop().runPending();
    EXPECT_EQ(service->status(), Status::needsWallpaper);

    // Switching the wallpaper on again elects the plug-in a second time without touching the live
    // wallpaper setting. The index read below therefore holds the elected state.
    wallpaper->setOn(true);
    scope.loop().runPending();
    ASSERT_TRUE(elector->isElected());
    // The agent writes the plug-in back once after the first restore pass: the quit waits, looks
    // again and restores again, all before terminate() returns, and stops at the first pass that
    // finds nothing to do.
    agentWritesBack =
        PropertyList::readFile(root / "Index.plist").serialize(PropertyList::Format::binary);
    // No loop run follows, so the checks below hold only if terminate() did the whole hand-back
    // itself.
    delegate->terminate();
    EXPECT_FALSE(elector->isElected());
    EXPECT_FALSE(elector->needsRestore());
    EXPECT_TRUE(elector->journal().empty());
    EXPECT_EQ(service->status(), Status::off);
    // The first restore is undone by the agent. After one pause the second pass finds that and
    // restores again; after another pause the third finds nothing to do. That makes two pauses for
    // three looks.
    EXPECT_EQ(pauses, std::vector<double>(2, AppDelegate::kQuitLookAgainDelay));
    // Taken after the quit, so a restart still waiting on the clock would show up as a difference
    // once the time has passed the deadline.
    const auto restarts = agentRestarts;
    scope.loop().advance(LiveWallpaperService::kDeadline + 1);
    EXPECT_EQ(agentRestarts, restarts) << "nothing of the hand-back is left for later";
    EXPECT_EQ(service->status(), Status::off) << "the 35 s deadline was cancelled";
}

TEST_F(DelegateLockScreenTest, TheMirrorShowsTheWallpaperAndPutsTheOwnPictureBackAtQuit) {
    defaults.set("wallpaper.on", true);
    // Without the system route the plug-in is not elected, and the desktop picture itself carries
    // the wallpaper.
    launch(false);
    mirror->setOn(true);
    scope.loop().runPending();
    EXPECT_EQ(desktopPicture(), catalog[0].source.url.string());

    // A second change while the mirror is showing: the quit must still bring back the user's
    // picture, not "one", which was on the desktop just before "two".
    wallpaper->setSelectedID("two");
    scope.loop().runPending();
    EXPECT_EQ(desktopPicture(), catalog[1].source.url.string());

    delegate->terminate();
    EXPECT_EQ(desktopPicture(), ownPicture);
    EXPECT_FALSE(mirror->isShowing());
    EXPECT_EQ(service->status(), Status::off);
    EXPECT_TRUE(pauses.empty()) << "nothing was elected, so nothing waits";
}

TEST_F(DelegateLockScreenTest, TheWindowRouteLiftsTheWallpaperWhileLocked) {
    defaults.set("wallpaper.on", true);
    launch(false);
    // The controller exists from launch on; its watcher waits until there is something to show.
    ASSERT_TRUE(delegate->lockScreen());
    EXPECT_FALSE(delegate->lockScreen()->watcher()->isStarted()) << "nothing to show yet";

    settings->setLiveWallpaper(true);
    scope.loop().runPending();
    EXPECT_TRUE(delegate->lockScreen()->watcher()->isStarted());
    EXPECT_EQ(service->status(), Status::off) << "the window route never elects the plug-in";
    // The virtual session announces the lock and the delegate acts on it in the loop, hence the
    // run before the checks.
    session->lock();
    scope.loop().runPending();
    // This is the controller's own session, present just while locked, and not the fixture's
    // virtual one. It is asserted because the model is read through it below.
    ASSERT_TRUE(delegate->lockScreen()->session());
    EXPECT_TRUE(delegate->wallpaperBackdrop()->isOnLockScreen());
    EXPECT_TRUE(delegate->lockScreen()->session()->model->showsWallpaperChrome.get());
    // Unlocking must undo both halves: the controller's session ends and the backdrop leaves the
    // lock screen.
    session->unlock();
    scope.loop().runPending();
    EXPECT_FALSE(delegate->lockScreen()->session());
    EXPECT_FALSE(delegate->wallpaperBackdrop()->isOnLockScreen());
}

TEST_F(DelegateLockScreenTest, ScenesFindTheirOwnFilesInTheResourceFolder) {
    launch(false);
    // One real file from each of three scenes; the result must be the exact path under Scenes, not
    // just any file of that name.
    for (const auto& [scene, file] :
         std::vector<std::pair<std::string, std::string>>{{"cosmos", "pinwheel.jpg"},
                                                          {"zen-garden", "sand_albedo.jpg"},
                                                          {"leaf-wind", "leaves_normal.png"}}) {
        const auto found = SceneAssets::resolve(scene, file);
        ASSERT_TRUE(found) << scene << "/" << file;
        EXPECT_EQ(*found, fs::path(TESSALY_RESOURCES_DIR) / "Scenes" / scene / file);
    }
    const auto device = platform::GpuDevice::systemDefault();
    EXPECT_TRUE(SceneAssets::texture(device, "cosmos", "whirlpool.jpg", true));
    EXPECT_TRUE(SceneAssets::texture(device, "zen-garden", "sand_normal.png", false));

    // Nothing outside a scene's own folder, and nothing that is not there.
    for (const auto& [scene, file] : std::vector<std::pair<std::string, std::string>>{
             {"cosmos", "missing.jpg"},
             {"cosmos", "../zen-garden/sand_albedo.jpg"},
             {"..", "Scenes"},
             {"cosmos", ".hidden"},
             {"", "pinwheel.jpg"},
             {"cosmos", ""}})
        EXPECT_FALSE(SceneAssets::resolve(scene, file)) << scene << "/" << file;

    // With the mirror off, "desktop" is whatever picture the server shows, here the one from
    // SetUp. Names it does not know give nothing.
    EXPECT_EQ(ScenePictures::resolve("desktop"), fs::path(ownPicture));
    EXPECT_FALSE(ScenePictures::resolve("beach"));
    // While the mirror shows a scene's frames there, "desktop" is the user's own saved picture.
    mirror->setOn(true);
    scope.loop().runPending();
    // Hands the mirror a frame instead of a file, so it has to put a picture of its own on the
    // desktop.
    mirror->show(
        LockScreenMirror::Picture::frame([] { return std::optional(platform::Bitmap(16, 16)); }),
        {});
    // Makes sure the desktop really holds the mirror's file. Otherwise the last check would pass
    // without the saved picture ever being used.
    ASSERT_TRUE(mirror->isOurs(fs::path(*desktopPicture())));
    EXPECT_EQ(ScenePictures::resolve("desktop"), fs::path(ownPicture));
}

TEST_F(DelegateLockScreenTest, WeatherBehindTheWindowsLandsOnTheShownScenesLedges) {
    // The scene's source is a folder and the settings check that a wallpaper's file exists, so it
    // has to be there before launch, even empty.
    fs::create_directories(root / "dice");
    catalog.push_back({.id = "dice",
                       .title = "Dice",
                       .source = {.url = root / "dice", .kind = WallpaperSource::Kind::scene}});
    defaults.set("wallpaper.on", true);
    defaults.set("wallpaper.selected", std::string("dice"));
    defaults.set("weather.placement", std::string("behindWindows"));
    launch(false);
    ASSERT_TRUE(delegate->wallpaperBackdrop()->isEnabled());
    const auto& shown = delegate->wallpaperBackdrop()->shownScenes();
    ASSERT_EQ(shown.size(), 1u);
    // The ledges belong to the native scene inside the view, so the shown view must be of that
    // kind.
    const auto native = std::dynamic_pointer_cast<NativeSceneView>(shown.front().view);
    ASSERT_TRUE(native);
    const auto ledges = native->scene()->weatherLedges();
    ASSERT_FALSE(ledges.empty()) << "the dice offer their tops";

    const auto screen = *server->mainScreen();
    // sceneSurfaces() returns a function, which is then asked for the surfaces of this one screen.
    const auto surfaces = delegate->overlay()->sceneSurfaces()(screen);
    ASSERT_EQ(surfaces.size(), ledges.size());
    // Surfaces keep the order of the ledges, so the two lists are compared index by index.
    for (std::size_t i = 0; i < ledges.size(); ++i) {
        // Tests that all the bits of sceneID are set while leaving the others free, since an id
        // may carry more than the mark.
        EXPECT_EQ(surfaces[i].id & SurfaceBuilder::sceneID, SurfaceBuilder::sceneID);
        EXPECT_FLOAT_EQ(surfaces[i].x0, static_cast<float>(ledges[i].x0));
        EXPECT_FLOAT_EQ(surfaces[i].y, static_cast<float>(ledges[i].y));
    }
    // The weather over that screen lands on them besides the ground from its next refresh.
    scope.loop().advance(WeatherOverlayController::kSurfaceInterval * 1.5);
    const auto& landing = delegate->overlay()->overlays().front()->scene().context().surfaces;
    // The extra one is the ground: three ledges, for example, would make four surfaces.
    EXPECT_EQ(landing.size(), ledges.size() + 1);
    // The count alone could match by chance; finding the same id shows that the scene's surface
    // itself reached the weather.
    EXPECT_TRUE(std::ranges::any_of(landing,
                                    [&](const Surface& s) { return s.id == surfaces.front().id; }));
}

} // namespace
} // namespace tessaly
