#pragma once

#include "Platform/Foundation/RunContext.hpp"
#include "Platform/Foundation/UserDefaults.hpp"

#include <filesystem>
#include <functional>
#include <memory>

namespace tessaly::platform {
class ColorSchemePreference;
class Dock;
class MainLoop;
class ScreenCapture;
class Session;
class SystemConditions;
class UrlOpener;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

class LiveWallpaperService;
class LockScreenExchangeWriter;
class LockScreenMedia;
class LockScreenMirror;
class LockScreenSettings;
class SkyModel;
class SoundCenter;
class SoundSettings;
class WallpaperSettings;

// What the application runs on: the window server (and through it the main loop and the
// application's notification centre), the machine's services, the cross-process notification
// centre and the shared models it starts from. main() makes the real one from its run-time
// context; tests make their own.
struct AppEnvironment {
    std::shared_ptr<platform::WindowServer> server;
    std::shared_ptr<platform::SystemConditions> conditions;
    std::shared_ptr<platform::Session> session;
    std::shared_ptr<platform::Dock> dock;
    std::shared_ptr<platform::ScreenCapture> screenCapture;
    std::shared_ptr<platform::UrlOpener> urlOpener;
    platform::UserDefaults defaults = platform::UserDefaults::standard();
    std::shared_ptr<WallpaperSettings> wallpaper;
    std::shared_ptr<SkyModel> skyModel;
    SoundSettings* sound = nullptr;
    // The sound hub; the delegate makes one over `sound` and the default sound device when none
    // is given.
    std::shared_ptr<SoundCenter> soundCenter;
    // The application's resource folder ("share/tessaly"); empty when it cannot be found, and
    // then scenes find none of their own files.
    std::filesystem::path resources;
    // The lock-screen routes; the application's shared settings when left empty, and routes made
    // by the delegate (on the standard files, telling other processes through `distributed`)
    // for the others.
    LockScreenSettings* lockScreenSettings = nullptr;
    std::shared_ptr<LockScreenMirror> lockScreenMirror;
    std::shared_ptr<LockScreenExchangeWriter> lockScreenWriter;
    std::shared_ptr<LiveWallpaperService> liveWallpaper;
    // Makes the now-playing and lyrics cards for one lock of the screen; without it a lock shows
    // only the lifted wallpaper.
    std::function<std::shared_ptr<LockScreenMedia>()> lockScreenMedia;
    // Follows the desktop's light or dark preference; none (or a null answer): light.
    std::function<std::shared_ptr<platform::ColorSchemePreference>()> colorScheme;
    // Waits this many seconds at quit, between the passes of the system wallpaper hand-back; a
    // real sleep when empty.
    std::function<void(double)> pause;
    // This process's end of the notifications between the user's processes; it outlives the
    // delegate. Needed only when the delegate makes the lock-screen routes itself.
    platform::DistributedNotificationCenter* distributed = nullptr;
};

// The environment of the running program on `context`: the window server of makeAppWindowServer,
// the machine's conditions, the shared models on the standard user defaults and the lock-screen
// routes.
AppEnvironment makeAppEnvironment(const platform::RunContext& context);

} // namespace tessaly
