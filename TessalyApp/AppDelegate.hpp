#pragma once

#include "TessalyApp/AppLinks.hpp"
#include "Platform/Foundation/ObserverToken.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Observation/Cancellable.hpp"
#include "Platform/Windowing/Screen.hpp"
#include "TessalyApp/AppEnvironment.hpp"
#include "TessalyApp/Now/DesktopLook.hpp"
#include "TessalyApp/Now/NowText.hpp"
#include "TessalyApp/SettingsWindow/WindowButtonLayout.hpp"
#include "TessalyApp/StatusPanel/StatusPanelActions.hpp"
#include "TessalyApp/StatusPanel/StatusPanelContent.hpp"
#include "TessalyApp/UsageSampler.hpp"
#include "TessalyApp/Now/SceneStillSource.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly::platform {
class ColorSchemePreference;
class SerialWorker;
class HostingWindow;
class Menu;
class StatusBarButton;
class StatusItem;
class Timer;
} // namespace tessaly::platform

namespace tessaly {

class DisplaySettings;
class EnergySettings;
class GpuNameLookup;
class LiveWallpaperService;
class SceneCatalog;
class FullScreenPreview;
class SceneEditor;
class SceneStill;
class OnboardingWindowController;
class SettingsWindowController;
struct SettingsPages;
class TiltSettings;
class LockScreenController;
class LockScreenExchangeWriter;
class LockScreenMirror;
class LockScreenRouteChoice;
class LockScreenSettings;
class SkyBackdropController;
class StillBackground;
class StatusPanelModel;
class WallpaperBackdropController;
class WeatherOverlayController;
class SaveNotice;
class WeatherSettings;
struct EnergyInputs;
enum class SkyPhase;

// The application itself: creates the engine controllers, keeps them in step with the settings
// models, and offers the status item with its panel and menus. One per process, made by the
// entry point on a normal launch. Every closure it hands out holds it weakly. Main thread only.
class AppDelegate final : public std::enable_shared_from_this<AppDelegate> {
public:
    // The user-defaults suite of an older version of these preferences.
    static constexpr std::string_view kLegacySuite = "TessalyApp";
    static constexpr std::string_view kShowWelcomeTour = "TessalyShowWelcomeTour";
    static constexpr std::string_view kWillTerminate = "NSApplicationWillTerminateNotification";
    // The pause between the passes of the system wallpaper hand-back at quit (at most three).
    static constexpr double kQuitLookAgainDelay = 1.0;

    static std::shared_ptr<AppDelegate> make(AppEnvironment environment);
    explicit AppDelegate(AppEnvironment environment); // use make()
    ~AppDelegate();

    // The launch sequence, once the event loop runs.
    void applicationDidFinishLaunching();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    bool applicationShouldHandleReopen();
    // Runs the termination work and ends the event loop.
    void terminate();

    // Applying settings.
    void apply();
    void applyWallpaper();
    // Gives the Wallpaper page its note on a wallpaper on the desktop that cannot be read, and
    // says a missing picture in the log (once for each).
    void noteUnreadablePictures();
    void applyEnergySettings();
    void applyTilt();
    // `buttonLayout` are the desktop's sources of the window's button layout, when they were read
    // ahead (a launch that opens the window reads them while it starts); they serve only a window
    // made by this call.
    void openSettings(const WindowButtonLayout::Sources& buttonLayout = {});
    void showTour();
    void updateActivationPolicy();
    std::optional<std::string> desktopShowing() const;
    // Decides which lock-screen route is fed (the plug-in or the desktop-picture mirror) and keeps
    // the exchange writer, the live wallpaper service and the mirror in step.
    void updateLockScreen();

    // The status item, the classic menu and the release notes.
    void statusItemClicked(platform::StatusBarButton& sender);
    void showClassicMenu();
    // For desktops whose trays draw the item themselves: the quick menu to export and the
    // symbolic icon (written to the cache folder's icon theme).
    void offerStatusItemToDesktop();
    std::shared_ptr<platform::Menu> quickMenu();
    void showWhatsNew();
    void startUsage();
    void refreshUsage();

    // The welcome tour's window, made at launch (or on the first request).
    void makeTourWindow();
    // At quit: the usage tally keeps the time shown up to now.
    void stopUsageReports();
    const std::shared_ptr<OnboardingWindowController>& tourWindow() const { return mOnboarding; }

    // The status panel.
    // Where the panel of `size` opens for a status item at `item`: right-aligned with the item,
    // hanging below it, or above it when the item sits in the lower half of its screen (a
    // bottom panel), and always inside that screen's visible frame.
    static platform::Rect panelFrame(const platform::Rect& item, platform::Size size,
                                     const std::vector<platform::Screen>& screens);
    StatusPanelContent panelContent() const;
    // The status panel's line on what the desktop cannot show (empty when it shows everything).
    static std::string desktopNotice(const platform::WindowServer& server);
    // How much of the weather and the wallpapers the desktop shows, as the settings window says.
    NowText::DesktopReach desktopReach() const;
    // Where the desktop cannot show the weather and live wallpapers, says so once in a notice of
    // the desktop's (the environment's notifier).
    void noticeWhatCannotShow();
    StatusPanelActions panelActions();
    void openPanel();
    void closePanel();
    void followPanelDismissal();
    void refreshStatus();
    void refreshPreview();
    void step(int delta);

    // The main menu, built once at launch.
    const std::shared_ptr<platform::Menu>& mainMenu() const { return mMainMenu; }

    // What tests and the shell read.
    const AppEnvironment& environment() const { return mEnvironment; }
    WeatherSettings& settings() const { return *mSettings; }
    const std::shared_ptr<WeatherOverlayController>& overlay() const { return mOverlay; }
    const std::shared_ptr<SkyBackdropController>& sky() const { return mSky; }
    const std::shared_ptr<WallpaperBackdropController>& wallpaperBackdrop() const { return mWallpaperBackdrop; }
    const std::shared_ptr<platform::StatusItem>& statusItem() const { return mStatusItem; }
    const std::shared_ptr<StatusPanelModel>& panelModel() const { return mPanelModel; }
    LockScreenSettings& lockScreenSettings() const { return *mLockScreenSettings; }
    const std::shared_ptr<SceneCatalog>& sceneCatalog() const { return mEnvironment.sceneCatalog; }
    const std::shared_ptr<SceneEditor>& sceneEditor() const { return mEnvironment.sceneEditor; }
    const std::shared_ptr<SceneStill>& sceneStill() const { return mEnvironment.sceneStill; }
    const std::shared_ptr<EnergySettings>& energySettings() const { return mEnvironment.energySettings; }
    const std::shared_ptr<TiltSettings>& tiltSettings() const { return mEnvironment.tiltSettings; }
    const std::shared_ptr<DisplaySettings>& displaySettings() const { return mEnvironment.displaySettings; }
    const std::shared_ptr<LockScreenMirror>& lockScreenMirror() const { return mLockScreenMirror; }
    // What sets the desktop's own background where our windows cannot stand behind the others;
    // none where they can.
    const std::shared_ptr<StillBackground>& stillBackground() const { return mStillBackground; }
    // Keeps the desktop's own background in step: the still wallpaper on show, else the sky's
    // picture (renewed once the sun has moved kStillSkyInterval seconds on), else the user's own.
    void applyStillBackground();
    static constexpr double kStillSkyInterval = 300;
    const std::shared_ptr<LiveWallpaperService>& liveWallpaper() const { return mLiveWallpaper; }
    const std::shared_ptr<LockScreenRouteChoice>& lockScreenRoutes() const { return mLockScreenRoutes; }
    const std::shared_ptr<LockScreenController>& lockScreen() const { return mLockScreen; }
    bool isPanelOpen() const { return static_cast<bool>(mPanelModel); }
    // The window that shows the status panel while it is open.
    const std::shared_ptr<platform::HostingWindow>& panelWindow() const { return mPanel; }
    bool isUsageRunning() const { return static_cast<bool>(mUsageTimer); }
    bool wallpaperPaused() const { return mWallpaperPaused; }
    bool skyPreviewing() const { return mSkyPreviewing; }
    bool isTerminated() const { return mTerminated; }
    // The Dock icon while a window is open; none for the standard one. Decoded when first asked
    // for, so it never stands between a window and its first frame.
    std::shared_ptr<const platform::Bitmap> applicationIcon() const;
    // Times the welcome tour and the settings window were asked for.
    int tourRequests() const { return mTourRequests; }
    int settingsRequests() const { return mSettingsRequests; }
    // The launch steps in the order they ran, and those that wait for subsystems not built yet
    // (they did nothing).
    const std::vector<std::string>& launchTrace() const { return mLaunchTrace; }
    const std::vector<std::string>& waitingLaunchSteps() const { return mWaitingSteps; }

    // The settings window while it is open (none once it has closed), and what it is made with.
    const std::shared_ptr<SettingsWindowController>& settingsWindow() const { return mSettingsWindow; }
    SettingsPages settingsPages();
    // What the live weather previews (the settings pages, the tour) show of the real desktop:
    // the picture it shows now and the Dock's icons.
    std::function<std::shared_ptr<const platform::Bitmap>(DesktopLook::Decode)> desktopPictureSource();
    std::function<std::vector<std::shared_ptr<const platform::Bitmap>>()> dockIconSource() const;
    // Where the pages drawn into a picture take a scene's still from (the Now page's preview and
    // the customiser's stage): the documentation folder "docs" unless a documentation run points
    // it at the folder it writes to.
    void setPictureStills(SceneStillSource stills) { mPictureStills = std::move(stills); }
    // Runs `task` at quit, after every other quit-time task (the will-terminate observers).
    void atExit(std::function<void()> task) { mAtExit.push_back(std::move(task)); }

    // The settings window's report of its open state and of a weather preview on show.
    void settingsWindowOpenChanged(bool open);
    void settingsPreviewVisibilityChanged(bool visible);

    // The light of day a wallpaper follows in each phase of the sky.
    static Wallpaper::Light light(SkyPhase phase);

private:
    // What a launch step hands on to later ones.
    struct LaunchState {
        bool firstLaunch = false;
    };
    static const std::vector<std::pair<std::string_view, void (AppDelegate::*)(LaunchState&)>>
        kLaunchSteps;
    // The launch steps, in the order of kLaunchSteps.
    void checkFirstLaunch(LaunchState& state);
    void makeStatusItem(LaunchState& state);
    void connectTilt(LaunchState& state);
    void observeTermination(LaunchState& state);
    void installSceneResolvers(LaunchState& state);
    void installSceneStillHooks(LaunchState& state);
    void followSettledScenes(LaunchState& state);
    void followLockScreenChanges(LaunchState& state);
    void applyLaunchEnergySettings(LaunchState& state);
    void startLockScreenController(LaunchState& state);
    void connectSceneEditor(LaunchState& state);
    void followEnergyChanges(LaunchState& state);
    void connectEnergyInputs(LaunchState& state);
    void makeMainMenu(LaunchState& state);
    void askForAccessibility(LaunchState& state);
    void startWeather(LaunchState& state);
    void startSkyClock(LaunchState& state);
    void followSky(LaunchState& state);
    void followWallpaperInputs(LaunchState& state);
    void chooseWallpaperOrSky(LaunchState& state);
    void applyLaunchWallpaper(LaunchState& state);
    void refreshWallpaperLibrary(LaunchState& state);
    void startSound(LaunchState& state);
    void followSettings(LaunchState& state);
    void followLowPowerMode(LaunchState& state);
    void applyLaunchSettings(LaunchState& state);
    void startUpdates(LaunchState& state);
    void startUsageReports(LaunchState& state);
    void followTourWindow(LaunchState& state);
    void followTourRequests(LaunchState& state);
    void scheduleFirstTour(LaunchState& state);

    void trace(std::string_view name);
    void waiting(std::string_view name);
    void followSkyDate(double date);
    void followSkyPreview(bool dragging, bool playing);
    void wallpaperFollowsLight(double date);
    void onTerminate();
    void makeLockScreenRoutes();
    void startLockScreen();
    void handBackLockScreen();
    std::optional<Wallpaper> currentWallpaper() const;

    AppEnvironment mEnvironment;
    std::shared_ptr<WeatherOverlayController> mOverlay;
    std::shared_ptr<SkyBackdropController> mSky;
    std::shared_ptr<WallpaperBackdropController> mWallpaperBackdrop;
    std::shared_ptr<platform::Timer> mUsageTimer;
    UsageSampler mAppUsageSampler;
    UsageSampler mSceneUsageSampler;
    std::shared_ptr<WallpaperSettings> mWallpaper;
    std::vector<platform::Cancellable> mWallpaperChanges;
    // The missing pictures already said in the log.
    std::set<std::filesystem::path> mSaidMissing;
    std::shared_ptr<SkyModel> mSkyModel;
    std::vector<platform::Cancellable> mSkyChanges;
    bool mSkyPreviewing = false;
    std::unique_ptr<WeatherSettings> mSettings;
    std::shared_ptr<platform::StatusItem> mStatusItem;
    platform::Cancellable mChanges;
    platform::Cancellable mPowerObserver;
    platform::Cancellable mSoundChanges;
    bool mSettingsPreviewVisible = false;
    std::shared_ptr<SettingsWindowController> mSettingsWindow;
    // The Now page's full-screen preview, made with the first settings window.
    std::shared_ptr<FullScreenPreview> mFullScreen;
    SceneStillSource mPictureStills = SceneStillSource::folder("docs");
    std::shared_ptr<platform::ColorSchemePreference> mColorScheme;
    bool mColorSchemeTried = false;
    std::vector<std::function<void()>> mAtExit;
    bool mSettingsOpen = false;
    bool mOnboardingOpen = false;
    bool mUpdateOpen = false;
    // The last page the desktop's opener failed to open; the Info page shows it.
    std::shared_ptr<OpenFailure> mOpenFailure = std::make_shared<OpenFailure>();
    std::shared_ptr<GpuNameLookup> mGpuName; // once the Info page was made
    std::shared_ptr<StatusPanelModel> mPanelModel;
    // Reads the panel's picture of a wallpaper file; never waited for. Only the picture of the
    // latest refreshPreview() is taken.
    std::shared_ptr<platform::SerialWorker> mPreviewQueue;
    std::uint64_t mPreviewGeneration = 0;
    std::shared_ptr<platform::HostingWindow> mPanel;
    // What closes the open panel: clicks elsewhere, Escape, another application coming forward.
    std::vector<platform::Cancellable> mPanelDismissal;
    platform::ObserverToken mPanelActivationObserver;
    bool mWallpaperPaused = false;
    platform::Cancellable mEnergyChanges;
    platform::Cancellable mTiltChanges;
    platform::Cancellable mLockScreenChanges;
    std::shared_ptr<LockScreenController> mLockScreen;
    LockScreenSettings* mLockScreenSettings = nullptr;
    std::shared_ptr<LockScreenMirror> mLockScreenMirror;
    std::shared_ptr<LockScreenExchangeWriter> mLockScreenWriter;
    std::shared_ptr<LiveWallpaperService> mLiveWallpaper;
    std::shared_ptr<LockScreenRouteChoice> mLockScreenRoutes;
    std::shared_ptr<StillBackground> mStillBackground;
    // The moment of the sky picture on the desktop's background, while one is.
    std::optional<double> mStillSkyDate;
    std::shared_ptr<OnboardingWindowController> mOnboarding;

    platform::ObserverToken mTerminateObserver;
    platform::ObserverToken mTourObserver;
    platform::ObserverToken mOptionsObserver;
    platform::ObserverToken mTimeZoneObserver;
    platform::ObserverToken mDesktopAbilitiesObserver;
    bool mCannotShowNoticed = false;
    std::shared_ptr<platform::Menu> mMainMenu;
    mutable std::shared_ptr<const platform::Bitmap> mApplicationIcon;
    WallpaperDesk mDesk;
    // The settings window's notice of settings that cannot be saved, fed by the defaults' writer.
    std::shared_ptr<SaveNotice> mSaveNotice;
    platform::UserDefaults::ObserverToken mSaveObserver;
    bool mTerminated = false;
    int mTourRequests = 0;
    int mSettingsRequests = 0;
    std::vector<std::string> mLaunchTrace;
    std::vector<std::string> mWaitingSteps;
};

} // namespace tessaly
