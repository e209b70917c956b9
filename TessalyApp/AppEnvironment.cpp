#include "TessalyApp/AppEnvironment.hpp"

#include "Platform/Foundation/DBusConnection.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "Platform/System/ColorSchemePreference.hpp"
#include "Platform/System/DesktopNotifier.hpp"
#include "Platform/System/Dock.hpp"
#include "Platform/System/LinuxSession.hpp"
#include "Platform/System/LinuxSystemConditions.hpp"
#include "Platform/System/ScreenCapture.hpp"
#include "Platform/System/SystemBeep.hpp"
#include "Platform/System/VirtualSession.hpp"
#include "Platform/System/XdgUrlOpener.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "TessalyApp/AppResources.hpp"
#include "TessalyApp/AppWindowServer.hpp"
#include "TessalyApp/LockScreen/LockScreenMediaSession.hpp"
#include "TessalyApp/Now/DisplaySettings.hpp"
#include "TessalyApp/Now/EnergySettings.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/Now/SceneEditor.hpp"
#include "TessalyApp/Now/SceneStill.hpp"
#include "TessalyApp/Now/TiltSettings.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/GallerySyncNotice.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyEngine/Overlay/Displays.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyApp/Telemetry/UsageReporter.hpp"
#include "TessalyApp/Updates/AppUpdater.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/Now/DockIcons.hpp"
#include "TessalyApp/SettingsModels/WeatherPreset.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tessaly {

namespace {

// The icon notices name: the application's own where an icon theme folder of the XDG data
// folders holds it (an installed tessaly), else none (a run from the build folder has no icon the
// notification server could find, and a name it cannot find shows as a broken picture).
std::string installedIconName() {
    namespace fs = std::filesystem;
    std::vector<fs::path> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home && *home) folders.emplace_back(home);
    else if (const char* user = std::getenv("HOME"); user && *user) folders.push_back(fs::path(user) / ".local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start) folders.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    const std::string name(kWindowClass);
    std::error_code error;
    for (const auto& folder : folders) {
        const fs::path theme = folder / "icons/hicolor";
        if (!fs::is_directory(theme, error)) continue;
        for (const auto& size : fs::directory_iterator(theme, error))
            for (const char* extension : {".png", ".svg"})
                if (fs::exists(size.path() / "apps" / (name + extension), error)) return name;
    }
    return {};
}

} // namespace

AppEnvironment makeAppEnvironment(const platform::RunContext& context) {
    auto& loop = context.loop;
    AppEnvironment environment;
    // The one decoder of outside pictures, handed to everything below that reads them.
    environment.pictureDecoder = platform::IsolatedDecoder::makeForThisProgram();
    environment.server = makeAppWindowServer(loop, context.notifications);
    environment.conditions = platform::makeSystemConditions(loop);
    // The virtual server's session follows its displays; on a desktop the lock comes from logind
    // and the screensaver, display sleep from DPMS.
    if (auto* virtualServer = dynamic_cast<platform::VirtualWindowServer*>(environment.server.get()))
        environment.session = std::make_shared<platform::VirtualSession>(virtualServer);
    else
        environment.session = platform::LinuxSession::make(loop);
    environment.dock = std::make_shared<platform::Dock>();
    environment.screenCapture = std::make_shared<platform::ScreenCapture>(*environment.server);
    environment.urlOpener = std::make_shared<platform::XdgUrlOpener>("/usr/bin/xdg-open", &loop);
    // On the X11 desktop the alert sound is the display's bell; elsewhere beeps are only counted.
    environment.beep = std::make_shared<platform::SystemBeep>();
    environment.notifier = std::make_shared<platform::DesktopNotifier>(loop, "tessaly", installedIconName());
    if (dynamic_cast<platform::X11WindowServer*>(environment.server.get()))
        environment.beep->setSound(platform::SystemBeep::ringX11Bell);
    // The one asker of whether files are there, handed to the gallery's models below.
    environment.presence = FilePresence::make(loop);
    // The gallery's library comes first: the wallpaper settings start from its list.
    environment.library = WallpaperLibrary::makeForApplication(loop, environment.defaults, environment.presence);
    // The gallery's pictures, decoded off the main thread.
    environment.thumbnails = ThumbnailCache::make(&loop, environment.pictureDecoder, environment.presence);
    environment.gallerySync = std::make_shared<GallerySyncNotice>(&loop);
    environment.wallpaper = WallpaperSettings::makeStandard(loop, *environment.library);
    // The desk puts gallery picks on the connected screens.
    environment.desk = WallpaperDesk::make(environment.wallpaper, environment.library, environment.server);
    environment.updater = std::make_shared<AppUpdater>();
    environment.usage = UsageReporter::makeForApplication(environment.defaults);
    environment.skyModel = SkyModel::make(loop, context.notifications);
    environment.sound = std::make_shared<SoundSettings>(environment.defaults);
    // The sound centre is made by the delegate over these settings and the default sound device.
    try {
        environment.resources = AppResources::folder();
    } catch (const AppResourcesError&) {
        // A broken installation still runs; its scenes draw without their own files.
    }
    environment.sceneCatalog = SceneCatalog::makeForApplication(environment.resources, environment.defaults);
    environment.sceneEditor =
        std::make_shared<SceneEditor>(environment.sceneCatalog, environment.server->notificationCenter());
    environment.sceneStill = std::make_shared<SceneStill>();
    environment.energySettings = std::make_shared<EnergySettings>(environment.defaults);
    environment.tiltSettings = std::make_shared<TiltSettings>(environment.defaults);
    environment.displaySettings = DisplaySettings::make(environment.server, platform::UserDefaults::standard());
    environment.presets = std::make_shared<PresetSwitch>();
    environment.dockIcons =
        std::make_shared<DockIcons>(DockIcons::Sources::fromEnvironment(), environment.pictureDecoder, loop);
    environment.lockScreenSettings = std::make_shared<LockScreenSettings>(environment.defaults);
    // The desktop's light or dark preference comes from the desktop portal, on a desktop only.
    if (!dynamic_cast<platform::VirtualWindowServer*>(environment.server.get()))
        environment.colorScheme = [&loop] {
            return platform::ColorSchemePreference::make(
                platform::DBusConnection::open(loop, platform::DBusConnection::Bus::session));
        };
    environment.lockScreenMedia = [&loop, decoder = environment.pictureDecoder] {
        return LockScreenMediaSession::make(platform::UserDefaults::standard(), loop, decoder);
    };
    environment.distributed = &context.distributed;
    return environment;
}

} // namespace tessaly
