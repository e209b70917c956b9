#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "TessalyApp/LockScreen/LiveWallpaperService.hpp"
#include "TessalyApp/LockScreen/LockScreenExchangeWriter.hpp"
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyEngine/Overlay/WallpaperSource.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

class FilePresence;

// The one place that decides, from the settings and the current wallpaper, which of the system
// route (the plug-in, fed through the exchange folder and the live wallpaper service) and the
// desktop-picture mirror is fed, and keeps the writer, the service and the mirror in step. The
// system route wins; the two never show at once. The window route needs nothing here: the
// lock-screen controller follows the route setting itself.
//
// The application shell owns one, fills in what it knows of the wallpaper and the scenes, and
// calls updateLockScreen() whenever it applies the wallpaper. Every call works everything out
// anew; repeats are ignored or throttled by the writer, the service and the mirror. Main thread
// only; frame producers hold the route choice weakly and give nothing once it is gone.
class LockScreenRouteChoice final : public std::enable_shared_from_this<LockScreenRouteChoice> {
public:
    static constexpr int kSnapshotWidth = 4096;

    struct Wallpaper {
        std::string id;
        std::string title;
        WallpaperSource source;
    };
    struct Energy {
        std::string mode = "automatic";
        bool pauseOnBattery = false;
        bool pauseInLowPowerMode = false;
    };

    // What the application knows; every field must be set (the scene helpers have defaults).
    struct Inputs {
        std::function<bool()> wallpaperIsOn;
        std::function<std::optional<std::string>()> selectedID;
        std::function<std::vector<Wallpaper>()> catalog;
        // Display key → the usable gallery wallpaper chosen for that display.
        std::function<std::map<std::string, Wallpaper>()> ownWallpapers;
        std::function<std::vector<std::string>()> connectedScreenKeys;
        // Snapshots of the native scene shown on the main screen, or on one display, at most
        // kSnapshotWidth wide.
        std::function<std::optional<platform::Bitmap>()> mainSnapshot;
        std::function<std::optional<platform::Bitmap>(const std::string& displayKey)>
            displaySnapshot;
        // The descriptor of a scene among the application's own scenes, and their folder.
        std::function<std::optional<SceneDescriptor>(const std::string& id)> sceneManifest;
        std::function<std::optional<std::filesystem::path>()> sceneFolder;
        std::function<Energy()> energy;
        // Defaults: the stored option values, the scene picture resolver, the native registry.
        std::function<SceneOptionValues(const SceneDescriptor&)> optionValues;
        std::function<std::optional<std::filesystem::path>(const std::string& key)> resolvePicture;
        std::function<bool(const std::string& id)> isNative;
        // Asked whether the selected wallpaper's file is there; needed.
        std::shared_ptr<FilePresence> presence;
    };

    struct Routes {
        LockScreenSettings* settings = nullptr;
        std::shared_ptr<LockScreenMirror> mirror;
        std::shared_ptr<LockScreenExchangeWriter> writer;
        std::shared_ptr<LiveWallpaperService> service;
    };

    LockScreenRouteChoice(Inputs inputs, Routes routes);

    void updateLockScreen();
    void updateWallpaperExtension(bool live);
    std::map<std::string, LockScreenPicture> ownDisplayPictures();
    std::optional<LockScreenExchangeWriter::SceneRequest> sceneRequest(const Wallpaper& item);

private:
    std::optional<Wallpaper> selected() const;
    bool hasFile(const std::optional<Wallpaper>& selected) const;
    LockScreenPicture mainFrame();

    Inputs mInputs;
    Routes mRoutes;
};

} // namespace tessaly
