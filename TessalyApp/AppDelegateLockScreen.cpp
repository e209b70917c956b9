// The delegate's side of the lock screen: the routes it owns, the decision it makes whenever it
// applies the wallpaper, the controller it starts at launch and the hand-back at quit.
#include "TessalyApp/AppDelegate.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/System/GnomeDesktopPictures.hpp"
#include "Platform/Windowing/Screen.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/LockScreen/LiveWallpaperService.hpp"
#include "TessalyApp/LockScreen/LockScreenBackdrop.hpp"
#include "TessalyApp/LockScreen/LockScreenController.hpp"
#include "TessalyApp/LockScreen/LockScreenExchangeWriter.hpp"
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"
#include "TessalyApp/LockScreen/LockScreenProbe.hpp"
#include "TessalyApp/LockScreen/LockScreenRouteChoice.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/LockScreen/LockScreenSpace.hpp"
#include "TessalyApp/LockScreen/SystemWallpaperElector.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Overlay/Displays.hpp"
#include "TessalyEngine/Overlay/WallpaperBackdropController.hpp"
#include "TessalyEngine/Scenes/EnergyMonitor.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/PerformanceMode.hpp"

#include <chrono>
#include <thread>

namespace tessaly {

namespace {

// How long quitting waits for the lock-screen mirror's desktop to take back the user's pictures:
// a slow settings tool takes seconds for each of the keys a hand-back writes (GNOME's four), after
// the call it is answering. What is not back by then is put back at the next start.
constexpr double kMirrorHandBackSeconds = 20;

LockScreenRouteChoice::Wallpaper routeItem(const Wallpaper& wallpaper) {
    return {.id = wallpaper.id, .title = wallpaper.title, .source = wallpaper.source};
}

} // namespace

void AppDelegate::makeLockScreenRoutes() {
    auto& env = mEnvironment;
    auto& loop = env.server->mainLoop();
    if (!env.lockScreenSettings) env.lockScreenSettings = std::make_shared<LockScreenSettings>(env.defaults);
    mLockScreenSettings = env.lockScreenSettings.get();
    // Routes the environment does not bring are made on the standard files; the mirror sets the
    // real desktop's pictures.
    mLockScreenMirror = env.lockScreenMirror
                            ? env.lockScreenMirror
                            : LockScreenMirror::makeStandard(
                                  platform::makeSystemDesktopPictures(env.server, env.pictureDecoder), loop);
    if (!env.lockScreenWriter || !env.liveWallpaper)
        platform::verify(env.distributed != nullptr,
                         "the standard lock-screen routes need the cross-process centre");
    mLockScreenWriter = env.lockScreenWriter
                            ? env.lockScreenWriter
                            : LockScreenExchangeWriter::makeStandard(loop, *env.distributed);
    mLiveWallpaper = env.liveWallpaper
                         ? env.liveWallpaper
                         : LiveWallpaperService::makeStandard(
                               loop, *env.distributed,
                               SystemWallpaperElector::makeStandard(loop, mLockScreenMirror),
                               *mLockScreenSettings);

    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Everything the routes read of the application, asked afresh at every decision.
    LockScreenRouteChoice::Inputs inputs{
        .wallpaperIsOn =
            [weak] {
                auto self = weak.lock();
                return self && self->mWallpaper->isOn();
            },
        .selectedID =
            [weak] {
                auto self = weak.lock();
                return self ? self->mWallpaper->selectedID() : std::nullopt;
            },
        .catalog =
            [weak] {
                std::vector<LockScreenRouteChoice::Wallpaper> items;
                if (auto self = weak.lock())
                    for (const auto& wallpaper : self->mWallpaper->catalog())
                        items.push_back(routeItem(wallpaper));
                return items;
            },
        .ownWallpapers =
            [weak] {
                std::map<std::string, LockScreenRouteChoice::Wallpaper> items;
                if (auto self = weak.lock())
                    for (const auto& [key, wallpaper] : self->mWallpaper->ownWallpapers())
                        items.emplace(key, routeItem(wallpaper));
                return items;
            },
        .connectedScreenKeys =
            [weak] {
                std::vector<std::string> keys;
                if (auto self = weak.lock())
                    for (const auto& screen : self->mEnvironment.server->screens())
                        keys.push_back(
                            Displays::key({screen.displayID, screen.uuid, screen.localizedName}));
                return keys;
            },
        .mainSnapshot = [weak]() -> std::optional<platform::Bitmap> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            return self->mWallpaperBackdrop->sceneSnapshot(LockScreenRouteChoice::kSnapshotWidth);
        },
        .displaySnapshot = [weak](const std::string& key) -> std::optional<platform::Bitmap> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            return self->mWallpaperBackdrop->sceneSnapshot(key,
                                                           LockScreenRouteChoice::kSnapshotWidth);
        },
        // The application's own scenes are the native ones; their files lie in "Scenes".
        .sceneManifest = [](const std::string& id) -> std::optional<SceneDescriptor> {
            const auto* type = NativeScenes::typeFor(id);
            if (!type) return std::nullopt;
            return type->descriptor();
        },
        .sceneFolder = [resources = env.resources]() -> std::optional<std::filesystem::path> {
            if (resources.empty()) return std::nullopt;
            auto folder = resources / "Scenes";
            std::error_code error;
            if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
            return folder;
        },
        .energy =
            [weak] {
                LockScreenRouteChoice::Energy energy;
                if (auto self = weak.lock()) {
                    const auto& monitor = *self->mWallpaperBackdrop->energy();
                    energy = {.mode = std::string(rawValue(monitor.mode())),
                              .pauseOnBattery = monitor.pauseOnBattery(),
                              .pauseInLowPowerMode = monitor.pauseInLowPowerMode()};
                }
                return energy;
            },
        .optionValues = {},
        .resolvePicture = {},
        .isNative = {},
        .presence = env.presence};
    mLockScreenRoutes = std::make_shared<LockScreenRouteChoice>(
        std::move(inputs), LockScreenRouteChoice::Routes{.settings = mLockScreenSettings,
                                                         .mirror = mLockScreenMirror,
                                                         .writer = mLockScreenWriter,
                                                         .service = mLiveWallpaper});
}

void AppDelegate::updateLockScreen() {
    if (mLockScreenRoutes) mLockScreenRoutes->updateLockScreen();
}

void AppDelegate::startLockScreen() {
    auto& env = mEnvironment;
    auto space = std::make_shared<LockScreenSpace>(env.server);
    std::weak_ptr<platform::WindowServer> server = env.server;
    std::weak_ptr<platform::Session> session = env.session;
    mLockScreen = std::make_shared<LockScreenController>(
        LockScreenController::Collaborators{
            .server = env.server,
            .backdrop = LockScreenBackdrop::of(mWallpaperBackdrop),
            .space = space,
            .session = env.session,
            .makeMedia = env.lockScreenMedia,
            .probe =
                [server, session, weakSpace = std::weak_ptr<LockScreenSpace>(space)] {
                    auto windowServer = server.lock();
                    auto spaces = weakSpace.lock();
                    if (!windowServer || !spaces) return;
                    LockScreenProbe::run({.server = windowServer,
                                          .session = session.lock(),
                                          .ourSpaces = spaces->spaces(),
                                          .folder = {},
                                          .date = windowServer->mainLoop().date()});
                }},
        *mLockScreenSettings, env.server->mainLoop());
    mLockScreen->start();
}

void AppDelegate::handBackLockScreen() {
    // The desktop pictures first, then the system wallpaper choice, all before returning: a
    // process that is ending runs nothing scheduled for later.
    if (mLockScreenMirror) {
        mLockScreenMirror->restore();
        // A desktop that answers on the loop (Plasma's scripts) gets a few seconds to put the
        // user's pictures back before the process ends; the loop turns meanwhile.
        auto& loop = mEnvironment.server->mainLoop();
        const auto mirror = mLockScreenMirror;
        if (mirror->isHandingBack()) loop.runUntil([&mirror] { return !mirror->isHandingBack(); }, kMirrorHandBackSeconds);
    }
    if (!mLiveWallpaper) return;
    auto pause = mEnvironment.pause;
    if (!pause)
        pause = [](double seconds) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        };
    mLiveWallpaper->handBackNow(kQuitLookAgainDelay, pause);
}

} // namespace tessaly
