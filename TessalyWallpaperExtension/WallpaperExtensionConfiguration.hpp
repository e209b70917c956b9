#pragma once

#include "Platform/Ipc/IpcConnection.hpp"
#include "TessalyWallpaperExtension/CallerValidation.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace tessaly::platform {
struct RemoteLayerTree;
}

namespace tessaly::extension {

class WallpaperStore;
class WallpaperXPCHandler;

// Accepts or refuses each incoming agent connection: checks the caller, sets the allowed value
// classes on every argument slot, gives the connection a handler and registers it with the store.
class WallpaperExtensionConfiguration {
public:
    static constexpr std::array<std::string_view, 15> valueClasses{
        "WallpaperIDXPC",
        "WallpaperCreationRequestXPC",
        "WallpaperUpdateRequestXPC",
        "WallpaperRemoteContextXPC",
        "WallpaperSnapshotXPC",
        "WallpaperContentTypeSetXPC",
        "WallpaperChoiceIDXPC",
        "WallpaperChoiceIDsXPC",
        "WallpaperExtensionChoiceRequestXPC",
        "WallpaperChoiceRequestAdditionResultXPC",
        "WallpaperDebugRequestXPC",
        "WallpaperDebugResponseXPC",
        "WallpaperMigrationVersionXPC",
        "WallpaperSettingsViewModelsXPC",
        "AuditTokenXPC"};
    static constexpr std::array<std::string_view, 7> foundationClasses{
        "NSString", "NSNumber", "NSData", "NSArray", "NSDictionary", "NSURL", "NSError"};

    WallpaperExtensionConfiguration(std::shared_ptr<WallpaperStore> store,
                                    CallerValidation::Policy policy);

    // True keeps the connection (resumed; it lives until it is invalidated), false refuses it
    // (nothing is set on it and it is not resumed).
    bool accept(const std::shared_ptr<platform::IpcConnection>& connection);

    // Hands a committed tree to every connected agent. Any thread.
    void commit(std::uint32_t contextId, const platform::RemoteLayerTree& tree);

    // The classes every argument slot allows: the Foundation classes and the registered value
    // classes; names not registered are logged.
    static platform::IpcClassSet allowedClasses();

private:
    std::shared_ptr<WallpaperStore> mStore;
    CallerValidation::Policy mPolicy;
    std::mutex mMutex;
    std::vector<std::weak_ptr<WallpaperXPCHandler>> mAgents;
};

} // namespace tessaly::extension
