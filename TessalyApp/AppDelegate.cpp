/*
 * Builds the application's services, connects them at launch and takes them down at quit. The
 * constructor fills in each service the environment did not bring, then
 * applicationDidFinishLaunching() runs the steps of kLaunchSteps in order. Many steps subscribe to
 * a settings object or a notification and answer a change by running an apply or refresh method
 * again. Callbacks that need the delegate hold it weakly and lock it when they run, so a late
 * event does nothing once it is gone. terminate() posts the quit notification, which leads to
 * onTerminate(), and stops the main loop at the end.
 */
#include "TessalyApp/AppDelegate.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/ProgramAnswer.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Foundation/TimeZone.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "Platform/System/GSettingsDesktopBackground.hpp"
#include "Platform/System/Dock.hpp"
#include "Platform/System/SystemBeep.hpp"
#include "Platform/System/SystemConditions.hpp"
#include "Platform/Windowing/StatusItem.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/MainMenu.hpp"
#include "TessalyApp/MenuBarIcon.hpp"
#include "TessalyApp/Now/DisplaySettings.hpp"
#include "TessalyApp/Now/EnergySettings.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/Now/SceneEditor.hpp"
#include "TessalyApp/Now/SceneStill.hpp"
#include "TessalyApp/Now/TiltSettings.hpp"
#include "TessalyApp/Onboarding/OnboardingGate.hpp"
#include "TessalyApp/Onboarding/OnboardingWindowController.hpp"
#include "TessalyApp/SettingsWindow/SaveNotice.hpp"
#include "TessalyApp/Settings/AppIcon.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "Platform/Media/AudioOutput.hpp"
#include "TessalyApp/Sound/SoundCenter.hpp"
#include "TessalyApp/Sound/SoundEngine.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Sound/SpotifyRemote.hpp"
#include "TessalyApp/Sound/WebYouTubePanel.hpp"
#include "TessalyApp/StatusPanel/StatusPanelModel.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyApp/Wallpaper/StillBackground.hpp"
#include "TessalyApp/Telemetry/UsageReporter.hpp"
#include "TessalyApp/Updates/AppUpdater.hpp"
#include "TessalyApp/Wallpaper/GallerySyncNotice.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Now/DockIcons.hpp"
#include "TessalyApp/SettingsModels/WeatherPreset.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Overlay/DockTracker.hpp"
#include "TessalyEngine/Overlay/WallpaperBackdropController.hpp"
#include "TessalyEngine/Overlay/WeatherOverlayController.hpp"
#include "TessalyEngine/Scenes/EnergyMonitor.hpp"
#include "TessalyEngine/Scenes/TiltController.hpp"
#include "TessalyEngine/Sky/ApproximateLocation.hpp"
#include "TessalyEngine/Sky/SkyBackdropController.hpp"

#include <utility>
#include <filesystem>

namespace tessaly {

namespace {

constexpr std::string_view kAskedAccessibilityOnce = OnboardingGate::kAskedAccessibilityOnce;

// A maker of closures that run work(delegate) at the loop's next turn, if the delegate still
// lives then.
auto onMainOf(platform::MainLoop& loop, std::weak_ptr<AppDelegate> weak) {
    // Two stages: the outer call takes the work, and the closure it returns queues that work on
    // each call. The work is copied into the closure because it runs after the caller has
    // returned, and the delegate is locked only at that later moment.
    return [loop = loop.handle(), weak](auto work) {
        return [loop, weak, work] {
            loop.async([weak, work] {
                if (auto self = weak.lock()) work(*self);
            });
        };
    };
}

// GNOME's background setting, where the desktop keeps no window of ours behind its own and the
// session is one whose background that setting draws.
std::shared_ptr<platform::DesktopBackgroundSetter> sessionBackgroundSetter(const platform::WindowServer& server) {
    // Where the server allows desktop windows the wallpaper has a window of its own, and the
    // session's background setting is left alone.
    if (server.allowsDesktopWindows()) return nullptr;
    const char* variable = std::getenv("XDG_CURRENT_DESKTOP");
    // The variable may be unset, and a string_view must not be built from a null pointer.
    const std::string_view desktop = variable ? variable : "";
    // A substring test, since the variable can hold a list separated by colons: "ubuntu:GNOME"
    // counts as GNOME. Case matters.
    const auto is = [&](std::string_view name) { return desktop.find(name) != std::string_view::npos; };
    if (!is("GNOME") && !is("Unity") && !is("Budgie")) return nullptr;
    return platform::GSettingsDesktopBackground::make();
}

std::optional<platform::UserDefaults> legacySuite() {
    // The older domain exists only when its file does; an empty new domain is not made for it.
    const platform::UserDefaults probe(AppDelegate::kLegacySuite);
    std::error_code error;
    // The overload with an error code does not throw for a failed check; such a failure reads as
    // no older domain.
    if (!std::filesystem::exists(probe.filePath(), error)) return std::nullopt;
    return probe;
}

} // namespace

// The delegate has to be owned by a shared_ptr, because the launch steps call weak_from_this().
// That does not work inside the constructor yet, so the callbacks are installed at launch and not
// there.
std::shared_ptr<AppDelegate> AppDelegate::make(AppEnvironment environment) {
    return std::make_shared<AppDelegate>(std::move(environment));
}

// Services given in the environment are kept and only the empty ones are made here. `env` refers
// to the member, so a service filled in early is there for the later ones and for the launch
// steps. The order follows from that: the decoder comes before the backdrop, file presence before
// the library, and the library before the desk.
AppDelegate::AppDelegate(AppEnvironment environment) : mEnvironment(std::move(environment)) {
    auto& env = mEnvironment;
    // First of the defaults, since the wallpaper backdrop, the thumbnails and the dock icons are
    // all given this decoder.
    if (!env.pictureDecoder) env.pictureDecoder = platform::IsolatedDecoder::makeForThisProgram();
    mOverlay = std::make_shared<WeatherOverlayController>(env.server, env.dock, env.screenCapture);
    mSky = SkyBackdropController::make(env.server);
    auto energy = EnergyMonitor::make(env.server, env.conditions, env.session);
    mWallpaperBackdrop = WallpaperBackdropController::make(env.server, env.pictureDecoder, energy, nullptr);
    // A library that was passed in brings its own file presence, and using that one keeps the
    // library and the delegate on the same answers. Otherwise a new one is made here and handed to
    // the library below.
    if (!env.presence)
        env.presence = env.library ? env.library->presence() : FilePresence::make(env.server->mainLoop());
    if (!env.library) env.library = WallpaperLibrary::makeBundled(env.presence);
    if (!env.thumbnails) env.thumbnails = ThumbnailCache::make(nullptr, env.pictureDecoder, env.presence);
    if (!env.beep) env.beep = std::make_shared<platform::SystemBeep>();
    if (!env.gallerySync) env.gallerySync = std::make_shared<GallerySyncNotice>(&env.server->mainLoop());
    // Comes after the library, because the standard settings are made from it, and before the
    // desk, which takes both.
    mWallpaper = env.wallpaper ? env.wallpaper : WallpaperSettings::makeStandard(env.server->mainLoop(), *env.library);
    if (!env.desk) env.desk = WallpaperDesk::make(mWallpaper, env.library, env.server);
    if (!env.updater) env.updater = std::make_shared<AppUpdater>();
    if (!env.usage) env.usage = UsageReporter::makeForApplication(env.defaults);
    mSkyModel = env.skyModel ? env.skyModel
                             : SkyModel::make(env.server->mainLoop(), env.server->notificationCenter());
    if (!env.sound) env.sound = std::make_shared<SoundSettings>(env.defaults);
    // The sound settings are filled in just above because the centre is built on them. Both the
    // music player and the sound engine get the server's main loop.
    if (!env.soundCenter) {
        auto& loop = env.server->mainLoop();
        auto music = std::make_shared<MusicPlayer>(
            MusicPlayer::Services{.opener = env.urlOpener, .spotify = SpotifyRemote::makeDefault(loop.handle())});
        env.soundCenter = SoundCenter::make(*env.sound, std::move(music),
                                            SoundEngine::make(platform::AudioOutput::makeDefault(), loop), loop);
    }
    if (!env.sceneCatalog) {
        // Without a resources folder the catalogue is told that there is no scenes folder, instead
        // of being given the relative path "Scenes".
        std::optional<std::filesystem::path> scenes;
        if (!env.resources.empty()) scenes = env.resources / "Scenes";
        env.sceneCatalog = std::make_shared<SceneCatalog>(std::move(scenes), env.defaults);
    }
    if (!env.sceneEditor) env.sceneEditor = std::make_shared<SceneEditor>(env.sceneCatalog, env.server->notificationCenter());
    if (!env.sceneStill) env.sceneStill = std::make_shared<SceneStill>();
    if (!env.energySettings) env.energySettings = std::make_shared<EnergySettings>(env.defaults);
    if (!env.tiltSettings) env.tiltSettings = std::make_shared<TiltSettings>(env.defaults);
    if (!env.displaySettings) env.displaySettings = DisplaySettings::make(env.server, env.defaults);
    if (!env.desktopBackground) env.desktopBackground = sessionBackgroundSetter(*env.server);
    // mStillBackground stays null in sessions without such a setter, so code that uses it has to
    // test it first, as onTerminate() does.
    if (env.desktopBackground)
        mStillBackground = std::make_shared<StillBackground>(
            env.desktopBackground, platform::Paths::applicationSupport() / "tessaly" / "Background", env.defaults);
    if (!env.presets) env.presets = std::make_shared<PresetSwitch>();
    if (!env.dockIcons)
        env.dockIcons = std::make_shared<DockIcons>(DockIcons::Sources::fromEnvironment(), env.pictureDecoder,
                                                   env.server->mainLoop());
    const auto legacy = legacySuite();
    // Runs before WeatherSettings is built on the same defaults, so that values carried over are
    // there when it is made. A null pointer says that no older domain exists.
    WeatherSettings::migrateLegacyDefaults(env.defaults, legacy ? &*legacy : nullptr);
    mSettings = std::make_unique<WeatherSettings>(env.defaults);
}

// The delegate can go without terminate() having run, so the timer is stopped here as well. After
// onTerminate() the pointer is already empty and the test skips it.
AppDelegate::~AppDelegate() {
    if (mUsageTimer) mUsageTimer->invalidate();
    if (mSaveNotice) mEnvironment.defaults.removeSaveObserver(mSaveObserver);
    // The weather settings go with the delegate: the sound centre stops following them.
    if (mEnvironment.soundCenter) mEnvironment.soundCenter->detach();
}

void AppDelegate::trace(std::string_view name) { mLaunchTrace.emplace_back(name); }

// A launch step calls this to say that it could not finish. applicationDidFinishLaunching()
// notices because the list has grown.
void AppDelegate::waiting(std::string_view name) { mWaitingSteps.emplace_back(name); }

// The launch sequence, in order, each step under the name the launch trace records.
const std::vector<std::pair<std::string_view, void (AppDelegate::*)(AppDelegate::LaunchState&)>>
    AppDelegate::kLaunchSteps = {
        {"first launch", &AppDelegate::checkFirstLaunch},
        {"status item", &AppDelegate::makeStatusItem},
        {"tilt", &AppDelegate::connectTilt},
        {"termination observer", &AppDelegate::observeTermination},
        {"scene picture resolvers", &AppDelegate::installSceneResolvers},
        {"scene still hooks", &AppDelegate::installSceneStillHooks},
        {"scene settled", &AppDelegate::followSettledScenes},
        {"lock screen changes", &AppDelegate::followLockScreenChanges},
        {"energy settings", &AppDelegate::applyLaunchEnergySettings},
        {"lock screen controller", &AppDelegate::startLockScreenController},
        {"scene editor", &AppDelegate::connectSceneEditor},
        {"energy changes", &AppDelegate::followEnergyChanges},
        {"energy inputs", &AppDelegate::connectEnergyInputs},
        {"main menu", &AppDelegate::makeMainMenu},
        {"accessibility", &AppDelegate::askForAccessibility},
        {"weather", &AppDelegate::startWeather},
        {"sky clock", &AppDelegate::startSkyClock},
        {"sky subscriptions", &AppDelegate::followSky},
        {"wallpaper subscriptions", &AppDelegate::followWallpaperInputs},
        {"wallpaper or sky", &AppDelegate::chooseWallpaperOrSky},
        {"apply wallpaper", &AppDelegate::applyLaunchWallpaper},
        {"wallpaper library", &AppDelegate::refreshWallpaperLibrary},
        {"sound centre", &AppDelegate::startSound},
        {"settings subscriptions", &AppDelegate::followSettings},
        {"low power mode", &AppDelegate::followLowPowerMode},
        {"apply", &AppDelegate::applyLaunchSettings},
        {"updates", &AppDelegate::startUpdates},
        {"usage reports", &AppDelegate::startUsageReports},
        {"tour window", &AppDelegate::followTourWindow},
        {"tour requests", &AppDelegate::followTourRequests},
        {"first tour", &AppDelegate::scheduleFirstTour},
};

// The lock-screen routes are made ahead of the table because steps in it already use them:
// installSceneResolvers() passes the mirror on, and followLockScreenChanges() subscribes to it.
// LaunchState lives only as long as this call, so a step must not let a callback keep a reference
// to it.
void AppDelegate::applicationDidFinishLaunching() {
    // The lock-screen routes the later steps feed; what an earlier run left on the desktop goes
    // back first.
    makeLockScreenRoutes();
    mLockScreenMirror->handBackLeftovers();
    LaunchState state;
    for (const auto& [name, run] : kLaunchSteps) {
        // A step that still waits for a later subsystem says so and is not traced as run.
        const auto waitingBefore = mWaitingSteps.size();
        (this->*run)(state);
        // Compares sizes instead of asking the step for a result. If two steps were waiting before
        // and three are now, this step added itself and is left out of the trace.
        if (mWaitingSteps.size() == waitingBefore) trace(name);
    }
}

// Has to stay ahead of askForAccessibility() and scheduleFirstTour(), which both read the answer
// from the state.
void AppDelegate::checkFirstLaunch(LaunchState& state) {
    auto& env = mEnvironment;

    // 1. First launch?
    state.firstLaunch = OnboardingGate::prepareForLaunch(env.defaults);
}

void AppDelegate::makeStatusItem(LaunchState&) {
    auto& env = mEnvironment;
    std::weak_ptr<AppDelegate> weak = weak_from_this();

    // 2. The status item: the umbrella glyph, clicked on left and right mouse-up.
    mStatusItem = env.server->makeStatusItem(platform::StatusItem::kVariableLength);
    // The item may come without a button; the glyph, tooltip and click handler are then left out,
    // and the item is still offered to the desktop.
    if (auto* button = mStatusItem->button()) {
        button->setImage(std::make_shared<const platform::Bitmap>(MenuBarIcon::image(2)));
        button->setImageIsTemplate(true);
        button->setToolTip(MenuBarIcon::kAccessibilityDescription);
        // Both buttons lead to the same action, so statusItemClicked() is called for left and
        // right clicks alike.
        button->setSendActionOn(platform::EventMask::kLeftMouseUp | platform::EventMask::kRightMouseUp);
        button->setAction([weak](platform::StatusBarButton& sender) {
            if (auto self = weak.lock()) self->statusItemClicked(sender);
        });
    }
    offerStatusItemToDesktop();
}

// The direct call takes care of the values already stored, since the subscription speaks up only
// when something changes. Later changes arrive through the main loop.
void AppDelegate::connectTilt(LaunchState&) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // 3. Tilt settings reach the tilt controller now and after every change.
    applyTilt();
    mTiltChanges = mEnvironment.tiltSettings->changes.publisher().receiveOn(mEnvironment.server->mainLoop()).sink([weak] {
        if (auto self = weak.lock()) self->applyTilt();
    });
}

// terminate() posts this notification, and onTerminate() is what sets mTerminated. Without this
// observer a second call of terminate() would not be stopped by its first test.
void AppDelegate::observeTermination(LaunchState&) {
    auto& env = mEnvironment;
    std::weak_ptr<AppDelegate> weak = weak_from_this();

    // 4. Termination work.
    mTerminateObserver = env.server->notificationCenter().addObserver(
        std::string(kWillTerminate), nullptr, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->onTerminate();
        });
}

// The mirror passed here was made before the first step ran. The gallery's pictures go in as a
// function, so they can be looked up when a key is needed and not just once at launch.
void AppDelegate::installSceneResolvers(LaunchState&) {
    auto& env = mEnvironment;

    // 5. Scene files come from the scene catalogue's folder; "desktop" is the main screen's
    // picture, other keys the gallery's own pictures.
    env.sceneCatalog->installPictureResolver(env.server, mLockScreenMirror,
                                             [] { return WallpaperCatalog::pictures(); });
}

void AppDelegate::installSceneStillHooks(LaunchState&) {
    auto& env = mEnvironment;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // 6. The still of the running scene comes from the wallpaper backdrop.
    env.sceneStill->capture = [weak](int maxWidth) -> SceneStill::Picture {
        auto self = weak.lock();
        if (!self) return nullptr;
        auto still = self->mWallpaperBackdrop->sceneSnapshot(maxWidth);
        // The snapshot is moved into a shared, constant bitmap, so the pixels are not copied here
        // and holders cannot change them. Null means that there is no still, either because the
        // backdrop gave none or because the delegate is gone.
        return still ? std::make_shared<const platform::Bitmap>(std::move(*still)) : nullptr;
    };
    // Gives an id only while the wallpaper is switched on and the current one is a scene; a
    // picture or film gives none.
    env.sceneStill->currentSceneID = [weak]() -> std::optional<std::string> {
        auto self = weak.lock();
        if (!self || !self->mWallpaper->isOn()) return std::nullopt;
        const auto current = self->currentWallpaper();
        if (!current || current->source.kind != WallpaperSource::Kind::scene) return std::nullopt;
        return current->id;
    };
}

void AppDelegate::followSettledScenes(LaunchState&) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();

    // 7. A settled scene makes the still stale; the panel's picture and the lock screen follow.
    mWallpaperBackdrop->onSceneSettled = [weak](bool lookChanged) {
        auto self = weak.lock();
        // sceneSettled() is called for its effect as well as its answer. When it returns false the
        // preview and the lock screen are left as they are.
        if (!self || !self->mEnvironment.sceneStill->sceneSettled(lookChanged)) return;
        self->refreshPreview();
        self->updateLockScreen();
    };
}

void AppDelegate::followLockScreenChanges(LaunchState&) {
    auto& env = mEnvironment;
    auto& loop = env.server->mainLoop();
    std::weak_ptr<AppDelegate> weak = weak_from_this();

    // 8. The lock-screen route is decided again after each change of the mirror switch or the
    // lock-screen settings.
    mLockScreenChanges = platform::merge(mLockScreenMirror->changes.publisher(), mLockScreenSettings->changes.publisher())
                             .receiveOn(loop)
                             .sink([weak] {
                                 if (auto self = weak.lock()) self->updateLockScreen();
                             });
}

// Launch and later changes go through the same method, so both have the same effect.
// followEnergyChanges() adds the subscription a few steps later.
void AppDelegate::applyLaunchEnergySettings(LaunchState&) {
    // 9. Energy settings.
    applyEnergySettings();
}

void AppDelegate::startLockScreenController(LaunchState&) {
    // 10. The lock-screen controller, for the life of the process.
    startLockScreen();
}

void AppDelegate::connectSceneEditor(LaunchState&) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // 11. An applied scene edit goes on the desktop like a gallery pick.
    mEnvironment.sceneEditor->onApply = [weak](const std::string& sceneID) {
        auto self = weak.lock();
        if (!self) return;
        // The id is looked up in the catalogue as it is when the edit is applied. An id that is no
        // longer found leaves the desktop unchanged.
        const auto found = WallpaperCatalog::wallpaper(sceneID, self->mWallpaper->catalog());
        if (!found) return;
        // The choice is stored before the desktop is switched on, so that switching on finds the
        // edited scene as the chosen wallpaper and not the one before it.
        self->mWallpaper->choose(*found, self->mWallpaper->target(), self->mEnvironment.displaySettings->keys());
        self->mDesk.setOn(true, *self->mWallpaper, *self->mSettings);
    };
}

void AppDelegate::followEnergyChanges(LaunchState&) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // 12. Energy settings, after every change.
    mEnergyChanges = mEnvironment.energySettings->changes.publisher().receiveOn(mEnvironment.server->mainLoop()).sink([weak] {
        if (auto self = weak.lock()) self->applyEnergySettings();
    });
}

// The weather and the sky take their energy readings from the monitor behind the wallpaper
// backdrop, so the three work from one source. The readings are functions that are asked per
// screen, not values copied at launch. If the delegate is gone they return default inputs or an
// empty list.
void AppDelegate::connectEnergyInputs(LaunchState&) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();

    // 13. Energy inputs and the scenes' surfaces.
    mOverlay->setEnergyInputs([weak](const platform::Screen& screen) {
        auto self = weak.lock();
        if (!self) return EnergyInputs{};
        auto inputs = self->mWallpaperBackdrop->energy()->inputs(screen, false, false);
        // Weather drawn in front of the windows is not hidden by them, so the covered share must
        // not slow it down or stop it. Only the placement behind windows keeps the measured value.
        if (self->mSettings->placement() != WeatherPlacement::behindWindows) inputs.covered = 0;
        return inputs;
    });
    mSky->setEnergyInputs([weak](const platform::Screen& screen) {
        auto self = weak.lock();
        if (!self) return EnergyInputs{};
        return self->mWallpaperBackdrop->energy()->inputs(screen, false, false);
    });
    // The sky exists already, so it is told to read the inputs that were installed just now.
    mSky->refreshEnergy();
    mOverlay->setSceneSurfaces([weak](const platform::Screen& screen) {
        auto self = weak.lock();
        return self ? self->mWallpaperBackdrop->weatherSurfaces(screen) : std::vector<Surface>{};
    });
    // The backdrop reports a change once and both followers are refreshed from here, because they
    // only hold functions to ask and are not told by themselves.
    mWallpaperBackdrop->onEnergyChange = [weak] {
        if (auto self = weak.lock()) {
            self->mOverlay->refreshEnergy();
            self->mSky->refreshEnergy();
        }
    };
}

void AppDelegate::makeMainMenu(LaunchState&) {
    // 14. Main menu.
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Each entry locks the delegate when it is picked, so the menu does not keep it alive. Quit
    // goes through terminate(), the same way out that runs the quit-time work.
    mMainMenu = buildMainMenu({.showWhatsNew = [weak] { if (auto self = weak.lock()) self->showWhatsNew(); },
                               .openSettings = [weak] { if (auto self = weak.lock()) self->openSettings(); },
                               .quit = [weak] { if (auto self = weak.lock()) self->terminate(); },
                               .updater = mEnvironment.updater},
                              mEnvironment.server);
    mEnvironment.server->setMainMenu(mMainMenu);
}

void AppDelegate::askForAccessibility(LaunchState& state) {
    auto& env = mEnvironment;

    // 15. Accessibility, asked once.
    if (state.firstLaunch) env.defaults.set(kAskedAccessibilityOnce, true);
    if (!DockTracker::requestAccess(*env.dock, false) && !env.defaults.boolForKey(kAskedAccessibilityOnce)) {
        // The mark is written before the prompt, so the question counts as asked whatever the user
        // answers.
        env.defaults.set(kAskedAccessibilityOnce, true);
        DockTracker::requestAccess(*env.dock, true);
    }
}

void AppDelegate::startWeather(LaunchState&) {
    // 16. The weather starts (thunder reaches the sound centre once it exists).
    mOverlay->start();
}

void AppDelegate::startSkyClock(LaunchState&) {
    auto& env = mEnvironment;
    auto& loop = env.server->mainLoop();
    std::weak_ptr<AppDelegate> weak = weak_from_this();

    // 17. The sky's place and clock.
    const auto coordinate = ApproximateLocation::current(platform::TimeZone::current(), loop.date());
    // The drawn sky and the sky model get the same coordinate. If only one had it, the picture and
    // the clock would stand for different places.
    mSky->setCoordinate(coordinate);
    mSky->show(mSky->date(), 0);
    mSkyModel->setCoordinate(coordinate);
    mSkyModel->startClock(&env.server->workspaceNotificationCenter());
    // What the desktop cannot show is said in the status panel and once in a notice of the
    // desktop's (the window server logs it).
    noticeWhatCannotShow();
    // The abilities were reported once just above, for the state at launch. This observer repeats
    // the report when they change, and also refreshes the status panel.
    mDesktopAbilitiesObserver = env.server->notificationCenter().addObserver(
        std::string(platform::WorkspaceNotifications::kDesktopAbilitiesDidChange), nullptr,
        [weak](const platform::Notification&) {
            auto self = weak.lock();
            if (!self) return;
            self->refreshStatus();
            self->noticeWhatCannotShow();
        });
    // A changed time zone moves the sky's place.
    mTimeZoneObserver = env.server->notificationCenter().addObserver(
        std::string(SkyModel::kTimeZoneDidChange), nullptr, [weak](const platform::Notification&) {
            auto self = weak.lock();
            if (!self) return;
            // The place is worked out again from the time zone of that moment; the coordinate
            // found at launch is not reused.
            const auto place = ApproximateLocation::current(platform::TimeZone::current(),
                                                            self->mEnvironment.server->mainLoop().date());
            self->mSkyModel->setCoordinate(place);
            self->mSky->setCoordinate(place);
        });
}

// There is no receiveOn here, unlike in the settings subscriptions: the sky is updated inside the
// model's own call, so it does not lag a loop turn behind while the date is being dragged.
void AppDelegate::followSky(LaunchState& state) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();

    // 18. The sky follows the model, synchronously.
    {
        std::vector<platform::Cancellable> sky;
        sky.push_back(mSkyModel->shownDatePublisher().sink([weak](double date) {
            if (auto self = weak.lock()) self->followSkyDate(date);
        }));
        // Either value can change the preview, so each change delivers the latest pair. Repeated
        // values are dropped first. Not dragging while the mode is playing, for example, calls
        // followSkyPreview(false, true).
        sky.push_back(platform::combineLatest(mSkyModel->isDraggingPublisher().removeDuplicates(),
                                              mSkyModel->modePublisher().removeDuplicates())
                          .sink([weak](const std::pair<bool, SkyModel::Mode>& state) {
                              if (auto self = weak.lock())
                                  self->followSkyPreview(state.first, state.second == SkyModel::Mode::playing);
                          }));
        mSkyChanges = std::move(sky);
    }
}

// Several sources lead to applyWallpaper(), which works from the current state, so it does not
// matter which of them spoke. The status is refreshed after it, so that the panel describes the
// wallpaper as applied.
void AppDelegate::followWallpaperInputs(LaunchState&) {
    auto& env = mEnvironment;
    auto& loop = env.server->mainLoop();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    const auto onMain = onMainOf(loop, weak);

    // 19. The wallpaper follows its settings, scene options, the sky switch and the light of day.
    {
        std::vector<platform::Cancellable> wallpaper;
        wallpaper.push_back(mWallpaper->changes.publisher().receiveOn(loop).sink([weak] {
            if (auto self = weak.lock()) {
                self->applyWallpaper();
                self->refreshStatus();
            }
        }));
        // Whether a wallpaper's file is there comes from a worker: an answer that changes what was
        // known (a file on a share that answered late, or not within its limit) is applied then.
        wallpaper.push_back(env.presence->changes.sink([weak] {
            if (auto self = weak.lock()) {
                self->applyWallpaper();
                self->refreshStatus();
            }
        }));
        // The notification can be posted in the middle of other work, so the handler only queues
        // the update for a later loop turn. onMain() returns a closure, and the trailing
        // parentheses call it at once.
        mOptionsObserver = env.server->notificationCenter().addObserver(
            std::string(SceneCatalog::optionsDidChange), nullptr, [onMain](const platform::Notification&) {
                onMain([](AppDelegate& self) {
                    self.applyWallpaper();
                    self.refreshStatus();
                })();
            });
        // The first value is the state at the time of subscribing and not a switch by the user, so
        // it is dropped. Repeats are dropped too, which leaves real changes from on to off or
        // back.
        wallpaper.push_back(mSettings->skyOnPublisher().removeDuplicates().dropFirst().sink([weak](bool on) {
            if (auto self = weak.lock()) self->mWallpaper->skySwitched(on);
        }));
        // Also without receiveOn, so the wallpaper follows the light in step with the sky, which
        // listens to the same publisher.
        wallpaper.push_back(mSkyModel->shownDatePublisher().sink([weak](double date) {
            if (auto self = weak.lock()) self->wallpaperFollowsLight(date);
        }));
        mWallpaperChanges = std::move(wallpaper);
        // A picture the wallpaper windows cannot read is said on the Wallpaper page.
        mWallpaperBackdrop->onUnreadablePicturesChange = [weak] {
            if (auto self = weak.lock()) self->noteUnreadablePictures();
        };
    }
}

// If both were saved as switched on, the wallpaper wins. This comes after followWallpaperInputs(),
// so the wallpaper settings hear of the switch, and before the first applyWallpaper(), which then
// finds the matter settled.
void AppDelegate::chooseWallpaperOrSky(LaunchState&) {
    // 20. The wallpaper and the live sky exclude each other.
    if (mWallpaper->isOn() && mSettings->skyOn()) mSettings->setSkyOn(false);
}

// The subscriptions set up before answer changes, so the wallpaper that was already stored is put
// up by this call.
void AppDelegate::applyLaunchWallpaper(LaunchState&) {
    // 21.
    applyWallpaper();
}

void AppDelegate::refreshWallpaperLibrary(LaunchState&) {
    // 22. The gallery's catalogue, when it is older than 15 minutes (the time of the last good
    // refresh lives in memory only, so every launch asks a configured server).
    mEnvironment.library->refresh(false, 900);
}

// The weather has been running since startWeather(); strikes are connected to the sound centre
// only from here on, once it is attached to the settings.
void AppDelegate::startSound(LaunchState&) {
    auto& env = mEnvironment;
    std::weak_ptr<AppDelegate> weak = weak_from_this();

    // 23. Sound follows the weather settings; every lightning strike of the desktop weather
    // is answered with thunder; YouTube stations play in a panel on this window server.
    env.soundCenter->attach(*mSettings);
    mOverlay->setOnStrike([weak](const StrikeEvent& strike) {
        if (auto self = weak.lock()) self->mEnvironment.soundCenter->strike(strike);
    });
    // Holds the server weakly, so the music player does not keep it alive. When the server is gone
    // no panel is made and the player gets null.
    env.soundCenter->music().setPanelMaker([server = std::weak_ptr(env.server)]() -> std::shared_ptr<YouTubePanel> {
        auto strong = server.lock();
        return strong ? WebYouTubePanel::make(strong) : nullptr;
    });
}

// A sound change only alters what the status shows, while a weather change runs the whole of
// apply().
void AppDelegate::followSettings(LaunchState&) {
    auto& env = mEnvironment;
    auto& loop = env.server->mainLoop();
    std::weak_ptr<AppDelegate> weak = weak_from_this();

    // 24. Sound and weather changes, on the main loop.
    mSoundChanges = env.sound->changes.publisher().receiveOn(loop).sink([weak] {
        if (auto self = weak.lock()) self->refreshStatus();
    });
    mChanges = mSettings->changes.publisher().receiveOn(loop).sink([weak] {
        if (auto self = weak.lock()) self->apply();
    });
}

// The current mode is copied first, because the subscription reports later changes. The handler
// asks the conditions again instead of using the event, so a delayed delivery still stores the
// mode that holds at that time.
void AppDelegate::followLowPowerMode(LaunchState&) {
    auto& env = mEnvironment;
    auto& loop = env.server->mainLoop();
    std::weak_ptr<AppDelegate> weak = weak_from_this();

    // 25. Low-power mode.
    mSettings->setLowPowerMode(env.conditions->isLowPowerModeEnabled());
    mPowerObserver = env.conditions->lowPowerModeChanges().receiveOn(loop).sink([weak] {
        if (auto self = weak.lock())
            self->mSettings->setLowPowerMode(self->mEnvironment.conditions->isLowPowerModeEnabled());
    });
}

// Runs once the low-power mode is in the settings, so the first apply() already takes it into
// account.
void AppDelegate::applyLaunchSettings(LaunchState&) {
    // 26.
    apply();
}

// 27, 28, 29. Updates, usage reports and the tour window's open state: AppDelegateUpdates.cpp.

void AppDelegate::followTourRequests(LaunchState&) {
    auto& env = mEnvironment;
    auto& loop = env.server->mainLoop();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The tour is opened through the loop, so showTour() starts after the settings window has
    // finished posting its request.
    const auto onMain = onMainOf(loop, weak);

    // 30. Tour requests from the settings window.
    mTourObserver = env.server->notificationCenter().addObserver(
        std::string(kShowWelcomeTour), nullptr,
        [onMain](const platform::Notification&) { onMain([](AppDelegate& self) { self.showTour(); })(); });
}

void AppDelegate::scheduleFirstTour(LaunchState& state) {
    auto& env = mEnvironment;
    auto& loop = env.server->mainLoop();
    std::weak_ptr<AppDelegate> weak = weak_from_this();

    // 31. The tour opens on its own after a first launch.
    if (state.firstLaunch) {
        // The wait of 0.6 seconds lets the loop start turning before the tour appears. If the
        // delegate is gone by then, nothing opens.
        loop.after(0.6, [weak] {
            if (auto self = weak.lock()) self->showTour();
        });
    }
}

bool AppDelegate::applicationShouldHandleReopen() {
    openSettings();
    return true;
}

// The window is made on the first request and reused by later ones. The counter goes up on each
// request, also when the window already exists.
void AppDelegate::showTour() {
    ++mTourRequests;
    if (!mOnboarding) makeTourWindow();
    mOnboarding->show(*mSettings);
}

// The order matters: observers of the notification first, among them onTerminate(), then the tasks
// in mAtExit, then the helper programs, and the loop last. The task list is swapped for an empty
// one before it is walked, so a task that adds another does not disturb the walk, and no task runs
// twice.
void AppDelegate::terminate() {
    if (mTerminated) return;
    mEnvironment.server->notificationCenter().post(std::string(kWillTerminate));
    // After every quit-time observer, so nothing they write outlives these tasks.
    for (auto& task : std::exchange(mAtExit, {})) task();
    // No helper program (a desktop's settings tool, asked or monitoring) outlives the application.
    platform::ProgramAnswer::endAll();
    mEnvironment.server->mainLoop().stop();
}

// The flag is set before anything else, so a call of terminate() made during this work returns at
// once. What the application changed on the lock screen and in the session's background setting
// would stay after the process ends, so both are put back here.
void AppDelegate::onTerminate() {
    mTerminated = true;
    mWallpaperBackdrop->tilt()->shutDown();
    handBackLockScreen();
    if (mStillBackground) mStillBackground->restore();
    // Stopped and then dropped, so the destructor finds no timer left to stop.
    if (mUsageTimer) mUsageTimer->invalidate();
    mUsageTimer.reset();
    stopUsageReports();
}

} // namespace tessaly
