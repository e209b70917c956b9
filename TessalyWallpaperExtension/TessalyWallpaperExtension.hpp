#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string_view>

namespace tessaly::extension {

class WallpaperExtensionConfiguration;
class WallpaperStore;

// The plug-in's principal object: made once at start, it loads the agent's kit (the value
// classes), checks that the classes it cannot work without are there and starts the store.
class TessalyWallpaperExtension {
public:
    static constexpr std::array<std::string_view, 5> criticalClasses{
        "WallpaperRemoteContextXPC", "WallpaperSnapshotXPC", "WallpaperCreationRequestXPC",
        "WallpaperSettingsViewModelsXPC", "WallpaperIDXPC"};

    // Loads the kit at `kit`; the store is started only when it loaded.
    TessalyWallpaperExtension(const std::filesystem::path& kit,
                              std::shared_ptr<WallpaperStore> store);

    bool storeStarted() const { return mStoreStarted; }

private:
    bool mStoreStarted = false;
};

} // namespace tessaly::extension
