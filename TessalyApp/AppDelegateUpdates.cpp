// The delegate's side of updates, usage reports and the welcome tour's window.
#include "TessalyEngine/Overlay/DockTracker.hpp"
#include "TessalyApp/AppDelegate.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Windowing/Screen.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/AppResources.hpp"
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"
#include "TessalyApp/Onboarding/OnboardingModel.hpp"
#include "TessalyApp/Onboarding/OnboardingWindowController.hpp"
#include "TessalyApp/SettingsModels/AppInfo.hpp"
#include "TessalyApp/SettingsModels/LoginItem.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Telemetry/SystemFacts.hpp"
#include "TessalyApp/Telemetry/UsageReporter.hpp"
#include "TessalyApp/Telemetry/UsageSnapshot.hpp"
#include "TessalyApp/Updates/AppUpdater.hpp"
#include "TessalyApp/Updates/BuildInfo.hpp"
#include "Platform/System/XdgUrlOpener.hpp"
#include "TessalyApp/AppLinks.hpp"
#include "TessalyApp/Updates/GlassUserDriver.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Overlay/WallpaperBackdropController.hpp"
#include "TessalyEngine/Scenes/EnergyMonitor.hpp"

#include <unistd.h>

#include <algorithm>
#include <locale>

namespace tessaly {

namespace {

// An installed build lives in <prefix>/bin/tessaly; the prefix is what an update replaces.
std::optional<std::filesystem::path> installFolder() {
    if (!AppResources::isInstalled()) return std::nullopt;
    // Two steps up from the executable: /opt/tessaly/bin/tessaly gives /opt/tessaly/bin, then
    // /opt/tessaly. A build that is not installed has already returned nullopt, so a build folder
    // is never offered as something to replace.
    return AppResources::executablePath().parent_path().parent_path();
}

// Follows the POSIX precedence for the message language: LC_ALL overrides LC_MESSAGES, which
// overrides LANG. A variable that is set but empty counts as unset, and "C" is the answer when
// none of the three has a value.
std::string localeIdentifier() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            std::string text(value);
            // Cuts the encoding off: "de_DE.UTF-8" becomes "de_DE". Without a dot, find gives npos
            // and substr keeps the whole text.
            return text.substr(0, text.find('.'));
        }
    }
    return "C";
}

} // namespace

// The updater is held by the delegate's own environment, so its callbacks capture the delegate
// weakly; a strong capture would make a cycle that keeps both alive. weak_from_this needs a
// delegate already owned by a shared_ptr, so this cannot run from the constructor.
void AppDelegate::startUpdates(LaunchState&) {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    const auto& updater = mEnvironment.updater;
    auto& controller = *updater->userDriver().controller();
    controller.setServer(mEnvironment.server);
    controller.setUpdater(updater);
    controller.isDark = [weak] {
        auto self = weak.lock();
        return self && self->mSettings->darkAppearance();
    };
    controller.onOpenChange = [weak](bool open) {
        if (auto self = weak.lock()) {
            // Stored before the policy is recomputed, so that the call sees the window's new
            // state.
            self->mUpdateOpen = open;
            self->updateActivationPolicy();
        }
    };
    updater->userDriver().setUrlOpener(mEnvironment.urlOpener);
    // A page the desktop's opener could not open is told in the window that offered it.
    if (auto* xdg = dynamic_cast<platform::XdgUrlOpener*>(mEnvironment.urlOpener.get()))
        xdg->setFailureHandler([failure = mOpenFailure](const std::string& url, const std::string& reason) {
            // Works from the lambda's own copy of mOpenFailure, so reporting needs no lock on the
            // delegate.
            failure->report(url, reason);
        });
    updater->setContext({.loop = &mEnvironment.server->mainLoop(),
                         .installFolder = installFolder(),
                         .relaunch =
                             [weak](const std::filesystem::path& program) {
                                 // The quit-time work runs first (desktop pictures and the system
                                 // wallpaper go back), then the new program replaces this one.
                                 if (auto self = weak.lock()) self->terminate();
                                 const std::string path = program.string();
                                 // execv wants a null-terminated array of mutable char pointers,
                                 // hence the cast; it does not write through them. The array
                                 // points into `path`, which must stay alive until the call.
                                 char* arguments[] = {const_cast<char*>(path.c_str()), nullptr};
                                 ::execv(path.c_str(), arguments);
                                 // Reached only when execv failed, since on success it does not
                                 // return.
                                 return false;
                             },
                         .activate =
                             [weak] {
                                 if (auto self = weak.lock()) self->mEnvironment.server->activate();
                             }});
    // Comes last, so the window's controller, the URL opener and the context are all in place when
    // the updater starts.
    updater->start();
}

void AppDelegate::startUsageReports(LaunchState&) {
    const auto& reporter = mEnvironment.usage;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The report is built afresh at each call, from the settings as they are then. Once the
    // delegate is gone there is nothing to read, and nullopt says so.
    reporter->setSnapshot([weak]() -> std::optional<UsageReport> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        UsageReport report;
        report.app = BuildInfo::version();
        report.build = BuildInfo::build();
        report.os = AppInfo::systemVersion();
        report.arch = SystemFacts::arch();
        report.locale = localeIdentifier();
        report.screens = static_cast<int>(self->mEnvironment.server->screens().size());
        report.settings = UsageSnapshot::settings(*self->mSettings, *self->mWallpaper, *self->mEnvironment.sound,
                                                  *self->mWallpaperBackdrop->energy(), self->mLockScreenMirror->isOn());
        report.wallpaper.current = self->desktopShowing();
        const auto& favorites = self->mWallpaper->favorites();
        // Sends at most the first 100 favorites: 250 are cut to 100, while 40 go whole. The bound
        // also keeps the end iterator inside the list.
        report.wallpaper.favorites.assign(favorites.begin(), favorites.begin() + std::min<std::size_t>(favorites.size(), 100));
        return report;
    });
    // Started after the snapshot callback is set, so the reporter has its source from the
    // beginning.
    reporter->start(AppResources::isInstalled(), mEnvironment.server->mainLoop(),
                    mEnvironment.server->workspaceNotificationCenter(), mEnvironment.server->notificationCenter());
}

void AppDelegate::followTourWindow(LaunchState&) { makeTourWindow(); }

void AppDelegate::stopUsageReports() { mEnvironment.usage->pauseCounting(); }

void AppDelegate::makeTourWindow() {
    // Makes repeated calls harmless: the existing controller is kept, with its open state and
    // callback.
    if (mOnboarding) return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Several services are passed as plain pointers into the environment and the delegate's
    // members, so those objects must outlive their use by the controller.
    mOnboarding = std::make_shared<OnboardingWindowController>(OnboardingWindowController::Services{
        .server = mEnvironment.server,
        .defaults = &mEnvironment.defaults,
        .wallpaper = mWallpaper.get(),
        .sound = mEnvironment.sound.get(),
        .library = mEnvironment.library.get(),
        .thumbnails = mEnvironment.thumbnails.get(),
        .welcome = {.center = mEnvironment.soundCenter,
                    .desktopPicture = desktopPictureSource(),
                    .pictures = mEnvironment.thumbnails.get(),
                    .dockIcons = dockIconSource()},
        .prepare =
            [weak](OnboardingModel& model) {
                // Fetched when the controller calls this, not when the window is made, so the
                // model gets the Dock state of that moment.
                auto self = weak.lock();
                if (!self) return;
                model.dock = self->mEnvironment.dock;
                model.dockFound = DockTracker::dockFound(*self->mEnvironment.server);
                model.loginService = &LoginItem::service();
                model.installed = AppResources::isInstalled();
            },
    });
    mOnboarding->onOpenChange = [weak](bool open) {
        if (auto self = weak.lock()) {
            // Kept apart from mUpdateOpen, so closing the tour does not mark an open update window
            // as closed.
            self->mOnboardingOpen = open;
            self->updateActivationPolicy();
        }
    };
}

} // namespace tessaly
