#pragma once

#include "Platform/Foundation/UserDefaults.hpp"

#include <memory>

namespace tessaly::platform {
class Dock;
class MainLoop;
class ScreenCapture;
class Session;
class SystemConditions;
class UrlOpener;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

class SkyModel;
class SoundCenter;
class SoundSettings;
class WallpaperSettings;

// What the application runs on: the window server and the machine's services, and the shared
// models it starts from. The program makes the real one; tests make their own.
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
};

// The environment of the running program: the window server of makeAppWindowServer, the
// machine's conditions, the shared models on the standard user defaults.
AppEnvironment makeAppEnvironment(platform::MainLoop& loop);

} // namespace tessaly
