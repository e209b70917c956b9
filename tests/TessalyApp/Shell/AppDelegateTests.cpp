#include "TessalyApp/AppDelegate.hpp"

#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Media/AudioPlayerNode.hpp"
#include "Platform/Media/OfflineAudioOutput.hpp"
#include "Platform/System/Dock.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/System/RecordingUrlOpener.hpp"
#include "Platform/System/SystemBeep.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/System/VirtualSession.hpp"
#include "Platform/System/VirtualSystemConditions.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/MenuItem.hpp"
#include "Platform/Windowing/StatusItem.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/AppLinks.hpp"
#include "TessalyApp/AppEnvironment.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "tests/Support/TestRunContext.hpp"
#include "TessalyApp/Now/EnergySettings.hpp"
#include "TessalyApp/Now/NowText.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/Now/SceneEditor.hpp"
#include "TessalyApp/Now/TiltSettings.hpp"
#include "Platform/Foundation/AtomicFile.hpp"
#include "TessalyEngine/Scenes/EnergyMonitor.hpp"
#include "TessalyEngine/Scenes/TiltController.hpp"
#include "TessalyApp/Settings/ControlDeck.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/SettingsModels/WeatherPreset.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/Now/DockIcons.hpp"
#include "TessalyApp/Now/SceneStill.hpp"
#include "TessalyApp/Sky/SkyPage.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyApp/Sound/SoundCenter.hpp"
#include "TessalyApp/Sound/SoundEngine.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/StatusPanel/StatusPanelModel.hpp"
#include "TessalyApp/Wallpaper/StillBackground.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "Platform/System/DesktopBackgroundSetter.hpp"
#include "Platform/System/GnomeDesktopPictures.hpp"
#include "TessalyApp/Telemetry/UsageReporter.hpp"
#include "TessalyApp/Updates/AppUpdater.hpp"
#include "TessalyApp/Updates/GlassUserDriver.hpp"
#include "TessalyApp/Wallpaper/GallerySyncNotice.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/SettingsWindow/SettingsPages.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Windowing/PixelLayer.hpp"
#include "TessalyEngine/Overlay/OverlayView.hpp"
#include "TessalyEngine/Overlay/ScreenOverlay.hpp"
#include "TessalyEngine/Overlay/WallpaperBackdropController.hpp"
#include "TessalyEngine/Overlay/WeatherOverlayController.hpp"
#include "TessalyEngine/Sky/SkyBackdropController.hpp"
#include "TessalyApp/SettingsWindow/SettingsSectionTracker.hpp"
#include "TessalyApp/SettingsWindow/SettingsWindowController.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyApp/Glass/GlassTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>

namespace tessaly {
namespace {

using platform::EventType;

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::GpuDevice::systemDefault()) GTEST_SKIP() << "no GPU device";
        server = platform::VirtualWindowServer::make(scope.loop(), centre);
        conditions = std::make_shared<platform::VirtualSystemConditions>();
        session = std::make_shared<platform::VirtualSession>(server.get());
        dock = std::make_shared<platform::Dock>();
        opener = std::make_shared<platform::RecordingUrlOpener>();
        for (const auto* name : {"one", "two", "three"}) {
            const auto file = pictures / (std::string(name) + ".png");
            platform::Bitmap bitmap(8, 8);
            bitmap.fill({40, 80, 160, 255});
            platform::writeImageFile(file, bitmap, platform::ImageFormat::png);
            catalog.push_back({.id = name, .title = name, .source = {.url = file}});
        }
        catalog.push_back({.id = "remote", .title = "remote", .source = {.url = pictures / "remote.png"}});
    }

    void TearDown() override {
        delegate.reset();
        scope.loop().runPending();
    }

    platform::UserDefaults& defaults() { return *mDefaults; }

    std::shared_ptr<AppDelegate> launch() {
        wallpaper = std::make_shared<WallpaperSettings>(defaults(), catalog, WallpaperSettings::whenFileExists(presence));
        sky = SkyModel::make(scope.loop(), centre);
        delegate = AppDelegate::make({.server = server,
                                      .conditions = conditions,
                                      .session = session,
                                      .dock = dock,
                                      .urlOpener = opener,
                                      .defaults = defaults(),
                                      .presence = presence,
                                      .library = library,
                                      .wallpaper = wallpaper,
                                      .skyModel = sky,
                                      .sound = sound,
                                      .soundCenter = soundCenter,
                                      .sceneCatalog = sceneCatalog,
                                      .desktopBackground = backgroundSetter,
                                      .distributed = &distributed});
        delegate->applicationDidFinishLaunching();
        return delegate;
    }

    void click(EventType type = EventType::leftMouseUp, std::uint32_t modifiers = 0) {
        server->clickStatusItem(*delegate->statusItem(), type, modifiers);
    }

    static std::string freshName() {
        static std::atomic<int> counter = 0;
        return "delegate-test-" + std::to_string(counter++);
    }

    platform::ManualMainLoopScope scope;
    platform::NotificationCenter centre;
    testing::TemporaryDirectory notify;
    platform::DistributedNotificationCenter distributed{notify.path(), scope.loop()};
    std::shared_ptr<platform::VirtualWindowServer> server;
    std::shared_ptr<platform::VirtualSystemConditions> conditions;
    std::shared_ptr<platform::VirtualSession> session;
    std::shared_ptr<platform::Dock> dock;
    std::shared_ptr<platform::RecordingUrlOpener> opener;
    testing::TemporaryDirectory pictures;
    std::vector<Wallpaper> catalog;
    std::optional<platform::UserDefaults> mDefaults{std::in_place, freshName()};
    std::shared_ptr<SoundSettings> sound = std::make_shared<SoundSettings>(platform::UserDefaults(freshName()));
    std::shared_ptr<platform::OfflineAudioOutput> audio = std::make_shared<platform::OfflineAudioOutput>();
    std::shared_ptr<SoundCenter> soundCenter = SoundCenter::make(
        *sound, std::make_shared<MusicPlayer>(MusicPlayer::Services{}),
        SoundEngine::make(audio, scope.loop(), std::filesystem::path(TESSALY_RESOURCES_DIR) / "Sounds"), scope.loop());
    // What the delegate's models ask whether a file is there.
    std::shared_ptr<FilePresence> presence = FilePresence::make(scope.loop());
    // The gallery's library; the delegate makes one of the built-in wallpapers when none is set.
    std::shared_ptr<WallpaperLibrary> library;
    std::shared_ptr<WallpaperSettings> wallpaper;
    std::shared_ptr<SkyModel> sky;
    std::shared_ptr<SceneCatalog> sceneCatalog;
    // The desktop's own background setting, for a desktop that keeps no window of ours behind
    // its own; none: a desktop that does.
    std::shared_ptr<platform::DesktopBackgroundSetter> backgroundSetter;
    std::shared_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, SoundFollowsTheWeatherAndAnswersStrikes) {
    sound->setAmbientOn(true);
    launch();
    scope.loop().runPending();
    const auto& engine = soundCenter->engine();
    EXPECT_TRUE(engine->isRunning());
    const auto rain = engine->player(SoundLayer::rainSteady);
    ASSERT_TRUE(rain);
    EXPECT_TRUE(rain->isPlaying());
    EXPECT_EQ(soundCenter->summary(), "Steady rain · Breeze");
    scope.loop().advance(2);
    const auto frames = audio->pull(4800);
    float loudest = 0;
    for (const float sample : frames) loudest = std::max(loudest, std::fabs(sample));
    EXPECT_GT(loudest, 0.01f);

    ASSERT_TRUE(delegate->overlay()->onStrike());
    delegate->overlay()->onStrike()({.kind = StrikeKind::tree, .level = LightningLevel::high, .x = 0.2f});
    EXPECT_GT(engine->thunderUntil(), scope.loop().now());

    delegate->settings().setRainOn(false);
    scope.loop().runPending();
    scope.loop().advance(10);
    EXPECT_EQ(engine->current(SoundLayer::rainSteady), 0.0);
}

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrder) {
    launch();
    const std::vector<std::string> steps = {
        "first launch", "status item", "tilt", "termination observer", "scene picture resolvers",
        "scene still hooks", "scene settled", "lock screen changes", "energy settings",
        "lock screen controller", "scene editor", "energy changes", "energy inputs", "main menu",
        "accessibility", "weather", "sky clock", "sky subscriptions", "wallpaper subscriptions",
        "wallpaper or sky", "apply wallpaper", "wallpaper library", "sound centre",
        "settings subscriptions", "low power mode", "apply", "updates", "usage reports", "tour window",
        "tour requests", "first tour"};
    EXPECT_EQ(delegate->launchTrace(), steps);
    // Every subsystem a step waits for is built, so no step is listed as waiting.
    EXPECT_TRUE(delegate->waitingLaunchSteps().empty());
    auto* button = delegate->statusItem()->button();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->imageIsTemplate());
    EXPECT_EQ(button->image()->width(), 36);
    delegate->settingsWindowOpenChanged(true);
    EXPECT_EQ(server->activationPolicy(), platform::ActivationPolicy::regular);
    EXPECT_TRUE(delegate->applicationIcon());
    delegate->settingsWindowOpenChanged(false);
    EXPECT_EQ(server->activationPolicy(), platform::ActivationPolicy::accessory);
    EXPECT_FALSE(delegate->applicationIcon());
    ASSERT_TRUE(delegate->mainMenu());
    EXPECT_EQ(delegate->mainMenu()->items().front()->submenu()->items().size(), 5u);
}

TEST_F(AppDelegateTest, FirstLaunchAsksNothingAndOpensTheTourLater) {
    launch();
    EXPECT_TRUE(defaults().boolForKey("askedAccessibilityOnce"));
    EXPECT_EQ(dock->accessibilityPromptCount(), 0);
    scope.loop().advance(0.59);
    EXPECT_EQ(delegate->tourRequests(), 0);
    scope.loop().advance(0.02);
    EXPECT_EQ(delegate->tourRequests(), 1);
}

TEST_F(AppDelegateTest, AnUntrustedLaterLaunchPromptsOnce) {
    defaults().set("onboardingCompleted", true);
    dock->setAccessibilityTrusted(false);
    launch();
    EXPECT_EQ(dock->accessibilityPromptCount(), 1);
    EXPECT_TRUE(defaults().boolForKey("askedAccessibilityOnce"));
    launch();
    EXPECT_EQ(dock->accessibilityPromptCount(), 1);
    scope.loop().advance(1);
    EXPECT_EQ(delegate->tourRequests(), 0);
}

TEST_F(AppDelegateTest, StoredWallpaperAndSkyLaunchWithTheSkyOff) {
    defaults().set("wallpaper.on", true);
    defaults().set("sky.on", true);
    launch();
    EXPECT_FALSE(delegate->settings().skyOn());
    EXPECT_TRUE(wallpaper->isOn());
    EXPECT_TRUE(delegate->wallpaperBackdrop()->isEnabled());
    EXPECT_FALSE(delegate->sky()->isEnabled());
    EXPECT_EQ(delegate->desktopShowing(), "one");
}

TEST_F(AppDelegateTest, SettingsReachTheEngineOnTheNextLoopTurn) {
    launch();
    int applied = 0;
    auto counter = delegate->settings().changes.sink([&] { ++applied; });
    EXPECT_FLOAT_EQ(delegate->overlay()->rain(), 0.55f);
    delegate->settings().setRainAmount(0.8);
    EXPECT_FLOAT_EQ(delegate->overlay()->rain(), 0.55f);
    scope.loop().runPending();
    EXPECT_FLOAT_EQ(delegate->overlay()->rain(), 0.8f);
    delegate->settingsPreviewVisibilityChanged(true);
    EXPECT_TRUE(delegate->overlay()->isSuspended());
    delegate->settingsPreviewVisibilityChanged(false);
    EXPECT_FALSE(delegate->overlay()->isSuspended());
    applied = 0;
    delegate->settings().setSkyOn(true); // sky on, rain off: two events
    EXPECT_EQ(applied, 2);
    EXPECT_FALSE(delegate->sky()->isEnabled()); // not inside the setter
    scope.loop().runPending();
    EXPECT_TRUE(delegate->sky()->isEnabled());
    EXPECT_EQ(delegate->desktopShowing(), "_sky");

    // The sky follows the shown moment synchronously, with the model's transition.
    sky->preview(sky->shownDate() + 3600);
    EXPECT_DOUBLE_EQ(delegate->sky()->date(), sky->shownDate());

    // A time-lapse shows the sky even with the live sky off.
    delegate->settings().setRainOn(true);
    scope.loop().runPending();
    EXPECT_FALSE(delegate->sky()->isEnabled());
    sky->play();
    EXPECT_TRUE(delegate->sky()->isEnabled());
    sky->stop();
    EXPECT_FALSE(delegate->sky()->isEnabled());
    EXPECT_EQ(delegate->desktopShowing(), std::nullopt);
}

TEST_F(AppDelegateTest, OnlyRealSkyChangesReachTheWallpaper) {
    defaults().set("sky.on", true);
    defaults().set("weather.rainOn", false);
    defaults().set("weather.snowOn", false);
    defaults().set("wallpaper.resumesAfterSky", true);
    launch();
    // The stored value at launch does not count as a switch, and neither does the same value.
    EXPECT_TRUE(wallpaper->resumesAfterSky());
    delegate->settings().setSkyOn(true);
    EXPECT_TRUE(wallpaper->resumesAfterSky());
    EXPECT_FALSE(wallpaper->isOn());
    delegate->settings().setSkyOn(false); // heard at once, not on the next loop turn
    EXPECT_FALSE(wallpaper->resumesAfterSky());
    EXPECT_TRUE(wallpaper->isOn());
}

TEST_F(AppDelegateTest, AChangedTimeZoneMovesTheSky) {
    setenv("TZ", "Europe/Berlin", 1);
    launch();
    const auto berlin = delegate->sky()->coordinate();
    setenv("TZ", "America/New_York", 1);
    scope.loop().advance(20); // the sky clock notices the zone
    EXPECT_NE(delegate->sky()->coordinate(), berlin);
    EXPECT_EQ(sky->coordinate(), delegate->sky()->coordinate());
    EXPECT_LT(sky->coordinate().longitude, -60);
    unsetenv("TZ");
}

TEST_F(AppDelegateTest, QuittingRunsTheTerminationWorkOnce) {
    launch();
    click();
    delegate->terminate();
    EXPECT_TRUE(delegate->isTerminated());
    EXPECT_FALSE(delegate->isUsageRunning());
}

// Two delegates in one process, each on its own window server and notification centre: what is
// posted to one centre reaches only its own delegate, and quitting one leaves the other running.
TEST_F(AppDelegateTest, TwoDelegatesInOneProcessKeepToTheirOwnCentres) {
    setenv("TZ", "Europe/Berlin", 1);
    launch();
    platform::NotificationCenter otherCentre;
    const auto otherServer = platform::VirtualWindowServer::make(scope.loop(), otherCentre);
    platform::UserDefaults otherDefaults(freshName());
    const auto otherPresence = FilePresence::make(scope.loop());
    const auto otherSound = std::make_shared<SoundSettings>(platform::UserDefaults(freshName()));
    const auto other = AppDelegate::make(
        {.server = otherServer,
         .conditions = std::make_shared<platform::VirtualSystemConditions>(),
         .session = std::make_shared<platform::VirtualSession>(otherServer.get()),
         .dock = std::make_shared<platform::Dock>(),
         .urlOpener = std::make_shared<platform::RecordingUrlOpener>(),
         .defaults = otherDefaults,
         .presence = otherPresence,
         .wallpaper = std::make_shared<WallpaperSettings>(otherDefaults, catalog,
                                                          WallpaperSettings::whenFileExists(otherPresence)),
         .skyModel = SkyModel::make(scope.loop(), otherCentre),
         .sound = otherSound,
         .soundCenter = SoundCenter::make(
             *otherSound, std::make_shared<MusicPlayer>(MusicPlayer::Services{}),
             SoundEngine::make(std::make_shared<platform::OfflineAudioOutput>(), scope.loop(),
                               std::filesystem::path(TESSALY_RESOURCES_DIR) / "Sounds"),
             scope.loop()),
         .distributed = &distributed});
    other->applicationDidFinishLaunching();

    centre.post(std::string(AppDelegate::kShowWelcomeTour));
    scope.loop().runPending();
    EXPECT_EQ(delegate->tourRequests(), 1);
    EXPECT_EQ(other->tourRequests(), 0);
    otherCentre.post(std::string(AppDelegate::kShowWelcomeTour));
    scope.loop().runPending();
    EXPECT_EQ(delegate->tourRequests(), 1);
    EXPECT_EQ(other->tourRequests(), 1);

    // A changed zone told to one centre moves only that delegate's sky.
    const auto berlin = delegate->sky()->coordinate();
    EXPECT_EQ(other->sky()->coordinate(), berlin);
    setenv("TZ", "America/New_York", 1);
    otherCentre.post(std::string(SkyModel::kTimeZoneDidChange));
    EXPECT_NE(other->sky()->coordinate(), berlin);
    EXPECT_EQ(delegate->sky()->coordinate(), berlin);
    unsetenv("TZ");

    delegate->terminate();
    EXPECT_TRUE(delegate->isTerminated());
    EXPECT_FALSE(other->isTerminated());
    other->terminate();
    EXPECT_TRUE(other->isTerminated());
}

// Two delegates in one process, each with the models its environment gave it or it made: the
// launch refreshes only its own gallery library, each updater's window opens on its own window
// server, and a change to one's usage reporter, gallery desk or sync notice leaves the other's as
// it was.
TEST_F(AppDelegateTest, TwoDelegatesInOneProcessKeepTheirOwnModels) {
    // This delegate's library has a server of its own (where nothing answers), so its launch asks
    // for the catalogue; the other's is made by its delegate, of the built-in wallpapers only.
    testing::TemporaryDirectory gallery;
    library = WallpaperLibrary::make(
        {.baseURL = "http://127.0.0.1:9/", .folder = gallery.path(), .bundled = catalog, .loop = &scope.loop(),
         .presence = presence});
    launch();
    platform::NotificationCenter otherCentre;
    const auto otherServer = platform::VirtualWindowServer::make(scope.loop(), otherCentre);
    platform::UserDefaults otherDefaults(freshName());
    const auto otherPresence = FilePresence::make(scope.loop());
    const auto otherSound = std::make_shared<SoundSettings>(platform::UserDefaults(freshName()));
    const auto other = AppDelegate::make(
        {.server = otherServer,
         .conditions = std::make_shared<platform::VirtualSystemConditions>(),
         .session = std::make_shared<platform::VirtualSession>(otherServer.get()),
         .dock = std::make_shared<platform::Dock>(),
         .urlOpener = std::make_shared<platform::RecordingUrlOpener>(),
         .defaults = otherDefaults,
         .presence = otherPresence,
         .wallpaper = std::make_shared<WallpaperSettings>(otherDefaults, catalog,
                                                          WallpaperSettings::whenFileExists(otherPresence)),
         .skyModel = SkyModel::make(scope.loop(), otherCentre),
         .sound = otherSound,
         .soundCenter = SoundCenter::make(
             *otherSound, std::make_shared<MusicPlayer>(MusicPlayer::Services{}),
             SoundEngine::make(std::make_shared<platform::OfflineAudioOutput>(), scope.loop(),
                               std::filesystem::path(TESSALY_RESOURCES_DIR) / "Sounds"),
             scope.loop()),
         .distributed = &distributed});
    other->applicationDidFinishLaunching();
    const auto& mine = delegate->environment();
    const auto& theirs = other->environment();
    ASSERT_TRUE(theirs.library && theirs.thumbnails && theirs.gallerySync && theirs.desk && theirs.updater &&
                theirs.usage && theirs.presets && theirs.dockIcons && theirs.lockScreenSettings && theirs.sceneStill);
    ASSERT_TRUE(mine.presets && mine.dockIcons && mine.lockScreenSettings && mine.sceneStill);
    EXPECT_EQ(mine.library, library);
    EXPECT_NE(mine.thumbnails, theirs.thumbnails);
    EXPECT_NE(mine.gallerySync, theirs.gallerySync);
    EXPECT_NE(mine.desk, theirs.desk);
    EXPECT_NE(mine.updater, theirs.updater);
    EXPECT_NE(mine.usage, theirs.usage);
    EXPECT_NE(mine.presets, theirs.presets);
    EXPECT_NE(mine.dockIcons, theirs.dockIcons);
    EXPECT_NE(mine.lockScreenSettings, theirs.lockScreenSettings);
    EXPECT_NE(mine.sceneStill, theirs.sceneStill);

    EXPECT_TRUE(library->isRefreshing());
    EXPECT_FALSE(theirs.library->isRefreshing());
    EXPECT_EQ(mine.updater->userDriver().controller()->server(), server);
    EXPECT_EQ(theirs.updater->userDriver().controller()->server(), otherServer);

    // Switching one's usage reports off is kept in its own defaults only.
    ASSERT_TRUE(mine.usage->isOn());
    mine.usage->setIsOn(false);
    EXPECT_TRUE(theirs.usage->isOn());
    EXPECT_TRUE(defaults().object(UsageReporter::kShareUsage).has_value());
    EXPECT_FALSE(otherDefaults.object(UsageReporter::kShareUsage).has_value());
    mine.desk->setRequestedFilter(WallpaperFilter{.favoritesOnly = true});
    EXPECT_FALSE(theirs.desk->requestedFilter().has_value());
    theirs.gallerySync->show(WallpaperLibrary::RefreshOutcome::upToDate(), 4);
    EXPECT_FALSE(mine.gallerySync->outcome().has_value());
    // A preset switched on in one remembers that one's own weather only.
    mine.presets->turnOn(WeatherPreset::all().front(), delegate->settings(), *mine.sound, false);
    EXPECT_TRUE(mine.presets->before().has_value());
    EXPECT_FALSE(theirs.presets->before().has_value());
    // One's gallery page draws its tiles' pictures from that one's thumbnail cache only, and the
    // other's page from its own (every wallpaper shown, not only the favourites asked for above).
    mine.desk->setRequestedFilter(std::nullopt);
    ASSERT_EQ(mine.thumbnails->count(), 0u);
    ASSERT_EQ(theirs.thumbnails->count(), 0u);
    const auto drawGallery = [](AppDelegate& app) {
        const SettingsPageContext context{.settings = &app.settings()};
        const auto page = app.settingsPages().makers.at(SettingsSection::wallpaper)(context);
        static_cast<void>(platform::renderImage(page, {.size = platform::Size{1128, 820}}));
    };
    drawGallery(*delegate);
    const std::size_t drawn = mine.thumbnails->count();
    EXPECT_GT(drawn, 0u);
    EXPECT_EQ(theirs.thumbnails->count(), 0u);
    drawGallery(*other);
    EXPECT_GT(theirs.thumbnails->count(), 0u);
    EXPECT_EQ(mine.thumbnails->count(), drawn);

    delegate->terminate();
    other->terminate();
}

TEST_F(AppDelegateTest, WallpaperFollowsTheLightOfDay) {
    catalog[0].light = Wallpaper::Light::day;
    catalog[1].light = Wallpaper::Light::goldenHour;
    catalog[2].light = Wallpaper::Light::night;
    defaults().set("wallpaper.followsTime", true);
    scope.loop().setDate(1750096800); // 2025-06-16 18:00 UTC: evening sun in Berlin
    setenv("TZ", "Europe/Berlin", 1);
    launch();
    sky->setCoordinate({52.5, 13.4});
    const auto day = sky->timeline();
    sky->scrub((1750096800.0 + 3600 * 1.5 - day.dayStart) / day.length()); // 21:30 local: golden hour
    EXPECT_EQ(wallpaper->selectedID(), "two");
    sky->scrub(0.05); // past midnight: night
    EXPECT_EQ(wallpaper->selectedID(), "three");
    unsetenv("TZ");
}

// The panel opens next to its tray: below a top panel, above a bottom one, on the item's own
// screen, and never outside that screen's work area.
TEST(StatusPanelPlacement, BesideTheTrayAndInsideTheWorkArea) {
    using platform::Rect;
    const auto screen = [](Rect frame, Rect visible) {
        platform::Screen made;
        made.frame = frame;
        made.visibleFrame = visible;
        return made;
    };
    const std::vector<platform::Screen> topPanel = {screen({0, 0, 1000, 800}, {0, 0, 1000, 768})};
    const std::vector<platform::Screen> bottomPanel = {screen({0, 0, 1000, 800}, {0, 32, 1000, 768})};
    const std::vector<platform::Screen> two = {screen({0, 0, 1000, 800}, {0, 0, 1000, 800}),
                                               screen({1000, 0, 800, 600}, {1000, 0, 800, 570})};
    struct Case {
        Rect item;
        const std::vector<platform::Screen>* screens;
        Rect expected;
    };
    for (const auto& [item, screens, expected] : std::vector<Case>{
             {{900, 768, 24, 32}, &topPanel, {584, 428, 340, 340}},   // hangs below, right edges aligned
             {{900, 0, 24, 32}, &bottomPanel, {584, 32, 340, 340}},   // opens upwards, above the panel
             {{10, 768, 24, 32}, &topPanel, {0, 428, 340, 340}},      // kept on the screen at the left
             {{20, 0, 24, 32}, &bottomPanel, {0, 32, 340, 340}},
             {{1700, 570, 24, 30}, &two, {1384, 230, 340, 340}},      // on the item's own screen
             {{900, 790, 24, 10}, &topPanel, {584, 428, 340, 340}},   // an item on the panel: below it
         })
        EXPECT_EQ(AppDelegate::panelFrame(item, {340, 340}, *screens), expected) << item.x << "," << item.y;
}

// The panel is transient: Escape, a click elsewhere and another application coming forward close
// it; a click on the panel itself does not.
TEST_F(AppDelegateTest, ThePanelClosesOnEscapeAClickElsewhereAndAnotherApplication) {
    launch();
    const auto reopen = [&] {
        if (!delegate->isPanelOpen()) click();
        scope.loop().runPending();
        return delegate->isPanelOpen();
    };
    ASSERT_TRUE(reopen());
    const auto panel = delegate->panelWindow()->window()->frame();
    server->mouseDown({panel.midX(), panel.midY()});
    server->mouseUp({panel.midX(), panel.midY()});
    scope.loop().runPending();
    EXPECT_TRUE(delegate->isPanelOpen()) << "a click inside keeps it";

    server->keyDown(53, "\x1b");
    scope.loop().runPending();
    EXPECT_FALSE(delegate->isPanelOpen()) << "Escape";

    ASSERT_TRUE(reopen());
    server->mouseDown({5, 5});
    server->mouseUp({5, 5});
    scope.loop().runPending();
    EXPECT_FALSE(delegate->isPanelOpen()) << "a click elsewhere";

    ASSERT_TRUE(reopen());
    server->launchApplication({.processIdentifier = 4242, .bundleIdentifier = "org.example.editor",
                               .localizedName = "Editor"});
    server->activateApplication(4242);
    scope.loop().runPending();
    EXPECT_FALSE(delegate->isPanelOpen()) << "another application came forward";
}

TEST_F(AppDelegateTest, StatusItemClicksOpenThePanelAndTheClassicMenu) {
    launch();
    click();
    ASSERT_TRUE(delegate->isPanelOpen());
    EXPECT_TRUE(delegate->isUsageRunning());
    // The panel hangs under the status item and the menu bar, 340 points wide.
    ASSERT_TRUE(delegate->panelWindow());
    const auto panelFrame = delegate->panelWindow()->window()->frame();
    EXPECT_DOUBLE_EQ(panelFrame.width, 340);
    EXPECT_DOUBLE_EQ(panelFrame.y + panelFrame.height,
                     std::min(delegate->statusItem()->frame().y, server->screens().front().visibleFrame.maxY()));
    EXPECT_TRUE(delegate->panelWindow()->window()->isVisible());
    EXPECT_TRUE(delegate->panelModel()->usage().starts_with("tessaly \u00b7 CPU \u2026 \u00b7 "));
    scope.loop().advance(1);
    EXPECT_NE(delegate->panelModel()->usage().find('%'), std::string::npos);
    click(EventType::leftMouseUp, platform::ModifierFlags::kCommand); // Super-click: a plain click
    EXPECT_FALSE(delegate->isPanelOpen());
    EXPECT_FALSE(delegate->isUsageRunning());
    EXPECT_FALSE(delegate->panelWindow());

    click();
    std::vector<std::string> titles;
    server->setMenuHandler([&](platform::Menu& menu) -> std::optional<std::vector<std::size_t>> {
        for (const auto& item : menu.items()) titles.push_back(item->isSeparatorItem() ? "-" : item->title());
        return std::vector<std::size_t>{1}; // "What's New…"
    });
    click(EventType::rightMouseUp);
    EXPECT_FALSE(delegate->isPanelOpen());
    EXPECT_EQ(titles, (std::vector<std::string>{"Settings…", "What's New…", "-", "Quit tessaly"}));
    // A build with a changelog address opens it; one without (the default) shows the shipped
    // notes in the update window and opens nothing.
    if (AppLinks::changelog().empty())
        EXPECT_TRUE(opener->opened().empty());
    else
        EXPECT_EQ(opener->opened(), std::vector<std::string>{AppLinks::changelog()});
    EXPECT_FALSE(delegate->statusItem()->menu());

    server->setMenuHandler({});
    click(EventType::leftMouseUp, platform::ModifierFlags::kControl);
    EXPECT_EQ(server->shownMenus().size(), 2u);
    click();
    EXPECT_TRUE(delegate->isPanelOpen());

    server->setMenuHandler([](platform::Menu&) { return std::vector<std::size_t>{3}; }); // Quit
    click(EventType::rightMouseUp);
    EXPECT_TRUE(delegate->isTerminated());
}

TEST_F(AppDelegateTest, PanelContentAndActions) {
    defaults().set("wallpaper.selected", "two");
    launch();
    click();
    auto model = delegate->panelModel();
    const auto& content = model->content();
    EXPECT_EQ(content.title, "two");
    EXPECT_EQ(content.status, "Off");
    EXPECT_TRUE(content.canStep);
    EXPECT_FALSE(content.canPause);
    EXPECT_EQ(content.isFavourite, false);
    // The wallpaper's picture is read off the main thread.
    ASSERT_TRUE(scope.loop().runUntil([&] { return model->preview() != nullptr; }, 10));
    EXPECT_EQ(model->preview()->width(), 8);

    int published = 0;
    auto watch = model->objectWillChange.sink([&] { ++published; });
    delegate->settings().setRainAmount(0.3); // not shown in the panel
    scope.loop().runPending();
    EXPECT_EQ(published, 0);

    auto actions = delegate->panelActions();
    actions.toggleChip("snow");
    EXPECT_TRUE(delegate->settings().snowOn());
    EXPECT_TRUE(model->content().chips[1].isOn);
    actions.toggleChip("sound");
    EXPECT_TRUE(sound->ambientOn());
    published = 0;
    actions.toggleChip("hail");
    EXPECT_EQ(published, 0);

    actions.next(); // wallpaper off: stepping switches it on
    EXPECT_EQ(wallpaper->selectedID(), "three");
    EXPECT_TRUE(wallpaper->isOn());
    actions.next(); // wraps past the wallpaper that is not downloaded
    EXPECT_EQ(wallpaper->selectedID(), "one");
    actions.previous();
    EXPECT_EQ(wallpaper->selectedID(), "three");
    scope.loop().runPending();
    EXPECT_EQ(model->content().status, "Picture");
    actions.togglePause(); // a picture never shows paused
    EXPECT_EQ(model->content().status, "Picture");
    EXPECT_TRUE(model->content().isPaused);
    actions.toggleFavourite();
    EXPECT_EQ(model->content().isFavourite, true);

    actions.turnOff();
    EXPECT_FALSE(delegate->isPanelOpen());
    EXPECT_FALSE(wallpaper->isOn());
}

TEST_F(AppDelegateTest, EnergyAndTiltSettingsReachTheEngine) {
    launch();
    auto& energy = *delegate->energySettings();
    energy.setMode(PerformanceMode::efficient);
    energy.setPauseOnBattery(true);
    scope.loop().runPending();
    const auto& monitor = *delegate->wallpaperBackdrop()->energy();
    EXPECT_EQ(monitor.mode(), PerformanceMode::efficient);
    EXPECT_TRUE(monitor.pauseOnBattery());
    EXPECT_FALSE(monitor.pauseInLowPowerMode());

    // Without a motion sensor, following the machine falls back to the table and shakes do nothing.
    auto& tilt = *delegate->tiltSettings();
    tilt.setMode(TiltMode::followMac);
    tilt.setShakeToRoll(true);
    scope.loop().runPending();
    EXPECT_FALSE(tilt.hasSensor());
    EXPECT_EQ(delegate->wallpaperBackdrop()->tilt()->mode(), TiltMode::table);
    EXPECT_FALSE(delegate->wallpaperBackdrop()->tilt()->shakeToRoll());
    tilt.setMode(TiltMode::fall);
    scope.loop().runPending();
    EXPECT_EQ(delegate->wallpaperBackdrop()->tilt()->mode(), TiltMode::fall);
}

TEST_F(AppDelegateTest, TheDesktopKeepsASceneEditsOptionsUntilItIsApplied) {
    std::filesystem::create_directories(pictures / "Scenes/dice");
    platform::AtomicFile::write(pictures / "Scenes/dice/scene.json", R"({"id": "dice", "title": "Dice"})");
    sceneCatalog = std::make_shared<SceneCatalog>(pictures / "Scenes", defaults());
    catalog.push_back({.id = "dice", .title = "Dice",
                       .source = {.url = pictures / "Scenes/dice", .kind = WallpaperSource::Kind::scene}});
    const auto& dice = *sceneCatalog->manifest("dice");
    sceneCatalog->store().set("5", "count", dice);
    defaults().set("wallpaper.selected", "one");
    launch();
    const auto shown = [&] {
        scope.loop().runPending();
        const auto& options = delegate->wallpaperBackdrop()->sceneOptions();
        const auto found = options.find("dice");
        return found == options.end() ? std::string("-") : found->second.at("count");
    };

    auto& editor = *delegate->sceneEditor();
    editor.begin("dice");
    sceneCatalog->store().set("20", "count", dice);
    server->notificationCenter().post(std::string(SceneCatalog::optionsDidChange));
    EXPECT_EQ(shown(), "-") << "not on the desktop yet";
    editor.apply();
    EXPECT_EQ(wallpaper->selectedID(), "dice");
    EXPECT_TRUE(wallpaper->isOn());
    EXPECT_EQ(shown(), "20");

    // While an edit is open the desktop keeps the values from before; closing the settings
    // window puts them back.
    editor.begin("dice");
    sceneCatalog->store().set("30", "count", dice);
    server->notificationCenter().post(std::string(SceneCatalog::optionsDidChange));
    EXPECT_EQ(shown(), "20");
    delegate->settingsWindowOpenChanged(true);
    delegate->settingsWindowOpenChanged(false);
    EXPECT_EQ(shown(), "20");
    EXPECT_FALSE(editor.editing());
    EXPECT_EQ(sceneCatalog->store().values(dice).at("count"), "20");

    // The panel offers the scene's row; its shuffle stores new options and re-applies them.
    click();
    ASSERT_TRUE(delegate->panelModel()->content().scene);
    EXPECT_EQ(delegate->panelModel()->content().scene->title, "Dice");
    int announced = 0;
    auto heard = server->notificationCenter().addObserver(std::string(SceneCatalog::optionsDidChange), nullptr,
                                                          [&](const platform::Notification&) { ++announced; });
    const auto before = sceneCatalog->store().values(dice);
    delegate->panelActions().shuffle();
    EXPECT_EQ(announced, 1);
    EXPECT_NE(sceneCatalog->store().values(dice), before);
    scope.loop().runPending();
    EXPECT_EQ(delegate->wallpaperBackdrop()->sceneOptions().at("dice"), sceneCatalog->store().values(dice));
}

TEST_F(AppDelegateTest, NextFromAnUnusableSelectionPicksTheFirstUsable) {
    launch();
    wallpaper->setSelectedID("remote");
    auto actions = delegate->panelActions();
    actions.next();
    EXPECT_EQ(wallpaper->selectedID(), "one");
    wallpaper->setSelectedID("remote");
    actions.previous();
    EXPECT_EQ(wallpaper->selectedID(), "three");
}

TEST(StatusPanelContent, StateLines) {
    const auto of = [](WallpaperSource::Kind kind) {
        return std::optional<Wallpaper>(Wallpaper{.id = "w", .title = "W", .source = {.url = "/w", .kind = kind}});
    };
    using K = WallpaperSource::Kind;
    EXPECT_EQ(StatusPanelContent::statusLine(of(K::video), false, true), "Off");
    EXPECT_EQ(StatusPanelContent::statusLine(std::nullopt, true, false), "Off");
    EXPECT_EQ(StatusPanelContent::statusLine(of(K::image), true, true), "Picture");
    EXPECT_EQ(StatusPanelContent::statusLine(of(K::video), true, true), "Paused");
    EXPECT_EQ(StatusPanelContent::statusLine(of(K::video), true, false), "Video");
    EXPECT_EQ(StatusPanelContent::statusLine(of(K::scene), true, false), "Interactive");

    const auto none = StatusPanelContent::make(std::nullopt, true, false, 1, false, {}, std::nullopt);
    EXPECT_EQ(none.title, "No Wallpaper");
    EXPECT_FALSE(none.isFavourite);
    EXPECT_FALSE(none.canStep);
    EXPECT_EQ(none.preview, StatusPanelContent::Preview::none());
    const auto scene = StatusPanelContent::make(of(K::scene), true, false, 2, true, {},
                                                StatusPanelContent::SceneState{.id = "w", .title = "Zen"});
    ASSERT_TRUE(scene.scene);
    EXPECT_FALSE(scene.scene->canShuffle);
    EXPECT_TRUE(scene.canPause);
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

// The settings pages take the delegate's own models: what they change reaches the desktop.
TEST_F(AppDelegateTest, TheWeatherAndSkyPagesDriveTheDesktop) {
    launch();
    GlassHost deck(ControlDeck{.settings = delegate->settings(), .paused = platform::Binding<bool>::constant(false)},
                   {900, 220});
    const auto deckTree = deck.tree(); // kept: what find returns points into it
    const auto* snow = deckTree.find("Snow");
    ASSERT_TRUE(snow);
    deck.click(tessaly::centre(snow->frame));
    scope.loop().runPending();
    EXPECT_GT(delegate->overlay()->snow(), 0);
    EXPECT_TRUE(defaults().boolForKey("weather.snowOn")) << "and the settings file";

    sky->setCoordinate({52.52, 13.40});
    GlassHost page(SkyPage{.settings = delegate->settings(), .model = sky}, {860, 800});
    EXPECT_FALSE(delegate->sky()->isEnabled());
    EXPECT_TRUE(page.key({.special = platform::SpecialKey::space}));
    EXPECT_EQ(sky->mode(), SkyModel::Mode::playing);
    EXPECT_TRUE(delegate->sky()->isEnabled()) << "the desktop shows the time-lapse";
    const auto pageTree = page.tree();
    const auto* now = pageTree.find("Back to now");
    ASSERT_TRUE(now);
    page.click(tessaly::centre(now->frame));
    EXPECT_EQ(sky->mode(), SkyModel::Mode::live);
    EXPECT_FALSE(delegate->sky()->isEnabled());
}

// "Settings…" in the menu opens the settings window; closing it drops the window, and the next
// opening starts afresh at the Now section.
TEST_F(AppDelegateTest, SettingsFromTheMenuOpensTheSettingsWindow) {
    launch();
    server->setMenuHandler([](platform::Menu&) { return std::vector<std::size_t>{0}; }); // "Settings…"
    click(EventType::rightMouseUp);
    scope.loop().runPending();
    const auto window = delegate->settingsWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_EQ(window->window()->title(), "tessaly Settings");
    EXPECT_EQ(server->activationPolicy(), platform::ActivationPolicy::regular);

    window->tracker().setSection(SettingsSection::info);
    window->close();
    scope.loop().runPending();
    EXPECT_FALSE(delegate->settingsWindow());
    EXPECT_EQ(server->activationPolicy(), platform::ActivationPolicy::accessory);
    delegate->openSettings();
    scope.loop().runPending();
    ASSERT_TRUE(delegate->settingsWindow());
    EXPECT_EQ(delegate->settingsWindow()->tracker().section(), SettingsSection::now);
}

// The main menu acts on the delegate only through the actions the delegate built it with: its
// "Settings…" opens the settings window and "Quit tessaly" runs the termination work.
TEST_F(AppDelegateTest, TheMainMenuActsThroughTheDelegatesActions) {
    launch();
    const auto item = [&](std::string_view title) {
        for (const auto& entry : delegate->mainMenu()->items().front()->submenu()->items())
            if (entry->title() == title) return entry;
        return std::shared_ptr<platform::MenuItem>();
    };
    ASSERT_TRUE(item("Settings…"));
    EXPECT_TRUE(item("Settings…")->perform());
    scope.loop().runPending();
    ASSERT_TRUE(delegate->settingsWindow());
    EXPECT_TRUE(delegate->settingsWindow()->window()->isVisible());
    ASSERT_TRUE(item("Quit tessaly"));
    EXPECT_TRUE(item("Quit tessaly")->perform());
    EXPECT_TRUE(delegate->isTerminated());
}


// The settings window's life through the delegate: while Now (with its own weather preview)
// shows, the desktop weather fades out and rests in a 1 x 1 drawable; a page without a preview
// and closing each bring it back at once, drawing rain again at the screen's size.
TEST_F(AppDelegateTest, TheDesktopWeatherComesBackWhenTheSettingsWindowShowsNoPreview) {
    launch();
    scope.loop().advance(0.5);
    const auto& overlays = delegate->overlay()->overlays();
    ASSERT_FALSE(overlays.empty());
    const auto falling = [&] { return delegate->overlay()->particleCount() > 0; };
    const auto running = [&] {
        return std::all_of(overlays.begin(), overlays.end(), [](const auto& overlay) {
            return overlay->link() && !overlay->link()->isPaused();
        });
    };
    // What the overlay draws into: the whole screen while it draws, 1 x 1 only while it rests.
    const auto drawableWidth = [&] {
        const auto& view = *overlays.front()->view();
        return view.drawsOnCpu() ? view.pixelLayer()->width() : view.metalLayer()->drawableWidth();
    };
    ASSERT_TRUE(falling());

    delegate->openSettings();
    scope.loop().runPending();
    const auto window = delegate->settingsWindow();
    ASSERT_TRUE(window);
    ASSERT_EQ(window->tracker().section(), SettingsSection::now);
    scope.loop().advance(0.6); // the fade ends; the overlay rests
    EXPECT_TRUE(delegate->overlay()->isSuspended());
    EXPECT_FALSE(falling());
    EXPECT_FALSE(running()) << "a suspended overlay draws nothing";
    EXPECT_EQ(drawableWidth(), 1);

    const auto comesBack = [&](const std::string& step) {
        scope.loop().runPending();
        EXPECT_FALSE(delegate->overlay()->isSuspended()) << step;
        EXPECT_TRUE(running()) << step;
        scope.loop().advance(0.3);
        EXPECT_TRUE(falling()) << step;
        EXPECT_GT(drawableWidth(), 1) << step << ": the rain is drawn at the screen's size";
    };
    window->tracker().setSection(SettingsSection::sound);
    comesBack("on Sound");
    window->tracker().setSection(SettingsSection::now);
    scope.loop().runPending();
    scope.loop().advance(0.6);
    EXPECT_FALSE(running());
    window->close();
    comesBack("closed");
}

// The settings window's tree as it draws now.
platform::AccessibilityElement drawnTree(SettingsWindowController& window) {
    window.hosting()->displayIfNeeded();
    return window.hosting()->host().accessibilityTree();
}

// The value of the first switch (a toggle) named `label`; empty when there is none.
std::string switchValue(const platform::AccessibilityElement& element, const std::string& label) {
    if (element.label == label && (element.value == "On" || element.value == "Off")) return element.value;
    for (const auto& child : element.children)
        if (auto value = switchValue(child, label); !value.empty()) return value;
    return {};
}

// The sidebar's "On your desktop" card redraws when its models change, with nothing else happening
// in the window: a wallpaper applied elsewhere shows with its title, its thumbnail and its switch
// lit; its weather line is the Now page's wording.
TEST_F(AppDelegateTest, TheSidebarCardFollowsTheDesktopAndSaysWhatNowSays) {
    launch();
    delegate->openSettings();
    scope.loop().runPending();
    const auto window = delegate->settingsWindow();
    ASSERT_TRUE(window);
    window->tracker().setSection(SettingsSection::sound);
    scope.loop().advance(1);
    const auto cardValue = [&] {
        const auto tree = drawnTree(*window);
        const auto* card = tree.find("On your desktop");
        return card ? card->value : std::string("no card");
    };
    const auto expected = [&] {
        return NowText::wallpaper(*wallpaper, delegate->settings().skyOn()) + ", " +
               NowText::weather(delegate->settings());
    };
    EXPECT_EQ(cardValue(), expected());

    // Applied as the gallery does, while the window shows another page.
    wallpaper->choose(catalog.front());
    wallpaper->setOn(true);
    scope.loop().runPending();
    EXPECT_EQ(cardValue(), expected());
    EXPECT_NE(cardValue().find("one"), std::string::npos);
    const auto tree = drawnTree(*window);
    const auto* card = tree.find("On your desktop");
    ASSERT_TRUE(card);
    EXPECT_EQ(switchValue(tree, "Wallpaper"), "On") << "the card's wallpaper switch is lit";

    // The miniature shows the wallpaper's own picture (8 x 8 of one blue), once the thumbnail
    // cache has it.
    const auto drawsThePicture = [&] {
        window->hosting()->displayIfNeeded();
        for (const auto& record : window->hosting()->host().displayList().records) {
            const auto* image = std::get_if<platform::ImageRecord>(&record);
            if (!image || !image->bitmap || image->bitmap->isEmpty()) continue;
            const auto& d = image->destination;
            if (!card->frame.contains({d.x + d.width / 2, d.y + d.height / 2})) continue;
            const auto p = image->bitmap->pixel(image->bitmap->width() / 2, image->bitmap->height() / 2);
            if (std::abs(p.r - 40) < 12 && std::abs(p.g - 80) < 12 && std::abs(p.b - 160) < 12) return true;
        }
        return false;
    };
    for (int turn = 0; turn < 400 && !drawsThePicture(); ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        scope.loop().runPending();
    }
    EXPECT_TRUE(drawsThePicture()) << "the card's miniature draws the wallpaper's thumbnail";

    // The weather line is the Now page's: the kinds joined, or the matching preset's name.
    struct Case { bool rain, snow; };
    for (const auto c : {Case{true, true}, Case{false, true}, Case{false, false}}) {
        delegate->settings().setRainOn(c.rain);
        delegate->settings().setSnowOn(c.snow);
        scope.loop().runPending();
        EXPECT_EQ(cardValue(), expected()) << c.rain << c.snow;
    }
    delegate->settings().setRainOn(true);
    delegate->settings().setSnowOn(true);
    scope.loop().runPending();
    EXPECT_NE(cardValue().find(NowText::weather(delegate->settings())), std::string::npos);
    EXPECT_EQ(NowText::weather(delegate->settings()), "Rain + Snow");

    // With the wallpaper off the card and the Now page's title both name what shows instead.
    wallpaper->setOn(false);
    for (const bool sky : {true, false}) {
        delegate->settings().setSkyOn(sky);
        scope.loop().runPending();
        EXPECT_EQ(cardValue(), expected()) << sky;
        EXPECT_EQ(cardValue().starts_with("Live sky"), sky) << cardValue();
    }
}

// Settings the disk will not take: the window says so once, and again only after a save has
// worked in between.
TEST_F(AppDelegateTest, TheSettingsWindowSaysWhenSettingsCannotBeSaved) {
    testing::TemporaryDirectory folder;
    const auto config = folder / "config";
    platform::AtomicFile::write(config, "a file where the configuration folder should be");
    const char* before = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    mDefaults.emplace(freshName());
    if (kept) ::setenv("XDG_CONFIG_HOME", kept->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");

    launch();
    delegate->openSettings();
    scope.loop().runPending();
    const auto window = delegate->settingsWindow();
    ASSERT_TRUE(window);
    window->tracker().setSection(SettingsSection::general);
    scope.loop().advance(1);
    const auto failAChange = [&](bool snow) {
        delegate->settings().setSnowOn(snow);
        EXPECT_FALSE(defaults().synchronize());
        scope.loop().runPending();
    };
    const auto notice = [&] { return drawnTree(*window).find("Your settings could not be saved") != nullptr; };

    failAChange(true);
    EXPECT_TRUE(notice()) << "the first failure is shown";
    const auto tree = drawnTree(*window);
    const auto* ok = tree.find("Dismiss the notice");
    ASSERT_TRUE(ok);
    window->hosting()->host().pointerDown(tessaly::centre(ok->frame));
    window->hosting()->host().pointerUp(tessaly::centre(ok->frame));
    scope.loop().advance(1);
    EXPECT_FALSE(notice()) << "dismissed";
    failAChange(false);
    EXPECT_FALSE(notice()) << "still failing is no news";

    std::filesystem::remove(config);
    std::filesystem::create_directory(config);
    delegate->settings().setSnowOn(true);
    EXPECT_TRUE(defaults().synchronize());
    scope.loop().runPending();
    EXPECT_FALSE(notice());
    std::filesystem::remove_all(config);
    platform::AtomicFile::write(config, "blocked again");
    failAChange(false);
    EXPECT_TRUE(notice()) << "failing again after a save worked is news";
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

// A desktop background setting in memory.
class MemoryBackground final : public platform::DesktopBackgroundSetter {
public:
    std::optional<platform::DesktopBackground> background() const override { return current; }
    bool setBackground(const platform::DesktopBackground& background) override {
        current = background;
        ++settings;
        return true;
    }
    platform::DesktopBackground current{.pictureURI = "file:///pictures/own.png",
                                        .pictureURIDark = "file:///pictures/own-dark.png"};
    int settings = 0;
};

// Where the desktop keeps no window of ours behind its own, the sky reaches its background as a
// picture of the screen's size, renewed as the sun moves; a still wallpaper goes there as itself;
// switching both off and quitting give the user's background back.
TEST_F(AppDelegateTest, StillPicturesReachTheDesktopsOwnBackground) {
    const auto memory = std::make_shared<MemoryBackground>();
    const auto own = memory->current;
    backgroundSetter = memory;
    scope.loop().setDate(1750075200); // 2025-06-16 12:00 UTC: midday in Berlin
    setenv("TZ", "Europe/Berlin", 1);
    defaults().set("sky.on", true);
    launch();
    scope.loop().runPending();
    const auto shown = [&] {
        return platform::GnomeDesktopPictures::pathOfFileURI(memory->current.pictureURI).value_or("");
    };
    const auto first = shown();
    ASSERT_TRUE(std::filesystem::is_regular_file(first)) << memory->current.pictureURI;
    EXPECT_EQ(memory->current.pictureURIDark, memory->current.pictureURI);
    const auto screen = server->screens().front();
    const auto picture = platform::decodeImageFile(first);
    EXPECT_EQ(picture.width(), int(std::lround(screen.frame.width * screen.backingScaleFactor)));
    const auto noon = picture.pixel(picture.width() / 2, picture.height() / 4);
    EXPECT_GT(noon.b, noon.r) << "a day sky is blue";

    // A minute changes nothing; once the sun has moved on, a new picture replaces the old.
    const int settings = memory->settings;
    scope.loop().advance(60);
    EXPECT_EQ(memory->settings, settings);
    scope.loop().advance(AppDelegate::kStillSkyInterval + 120);
    EXPECT_GT(memory->settings, settings);
    EXPECT_NE(shown(), first);
    EXPECT_FALSE(std::filesystem::exists(first));

    // The sky off: the user's own background again.
    delegate->settings().setSkyOn(false);
    scope.loop().runPending();
    EXPECT_EQ(memory->current, own);

    // A still wallpaper is shown as a copy of its file.
    wallpaper->setOn(true);
    scope.loop().runPending();
    EXPECT_EQ(platform::AtomicFile::read(shown()), platform::AtomicFile::read(catalog[0].source.url));

    delegate->terminate();
    EXPECT_EQ(memory->current, own);
    unsetenv("TZ");
}

// The program's environment, made twice in one process: each has its own gallery library, updater,
// usage reporter and other models, and a change to one reaches none of the other's.
TEST(AppEnvironment, TwoInOneProcessShareNoModel) {
    setenv("TESSALY_WINDOW_SERVER", "virtual", 1);
    testing::TestRunContext run;
    auto one = makeAppEnvironment(run.context());
    auto two = makeAppEnvironment(run.context());
    unsetenv("TESSALY_WINDOW_SERVER");
    const auto distinct = [](const auto& a, const auto& b) { return a && b && a != b; };
    EXPECT_TRUE(distinct(one.presence, two.presence));
    EXPECT_TRUE(distinct(one.library, two.library));
    EXPECT_TRUE(distinct(one.thumbnails, two.thumbnails));
    // Each environment's gallery asks its own presence.
    EXPECT_EQ(one.library->presence(), one.presence);
    EXPECT_EQ(one.thumbnails->presence(), one.presence);
    EXPECT_TRUE(distinct(one.gallerySync, two.gallerySync));
    EXPECT_TRUE(distinct(one.desk, two.desk));
    EXPECT_TRUE(distinct(one.updater, two.updater));
    EXPECT_TRUE(distinct(one.usage, two.usage));
    EXPECT_TRUE(distinct(one.wallpaper, two.wallpaper));
    EXPECT_TRUE(distinct(one.sound, two.sound));
    EXPECT_TRUE(distinct(one.lockScreenSettings, two.lockScreenSettings));
    EXPECT_TRUE(distinct(one.sceneCatalog, two.sceneCatalog));
    EXPECT_TRUE(distinct(one.sceneStill, two.sceneStill));
    EXPECT_TRUE(distinct(one.energySettings, two.energySettings));
    EXPECT_TRUE(distinct(one.tiltSettings, two.tiltSettings));
    EXPECT_TRUE(distinct(one.presets, two.presets));
    EXPECT_TRUE(distinct(one.dockIcons, two.dockIcons));
    EXPECT_TRUE(distinct(one.beep, two.beep));

    const bool checks = two.updater->automaticallyChecks();
    one.updater->setAutomaticallyChecks(!checks);
    EXPECT_EQ(two.updater->automaticallyChecks(), checks);
    const bool sharing = two.usage->isOn();
    one.usage->setIsOn(!sharing);
    EXPECT_EQ(two.usage->isOn(), sharing);
    one.usage->setIsOn(sharing); // the standard defaults both read are left as they were
    one.desk->setRequestedFilter(WallpaperFilter{.favoritesOnly = true});
    EXPECT_FALSE(two.desk->requestedFilter().has_value());
    one.gallerySync->show(WallpaperLibrary::RefreshOutcome::upToDate(), 4);
    EXPECT_FALSE(two.gallerySync->outcome().has_value());
    // A beep rung through one is counted by that one only.
    one.beep->beep();
    EXPECT_EQ(one.beep->count(), 1);
    EXPECT_EQ(two.beep->count(), 0);
}

} // namespace
} // namespace tessaly
