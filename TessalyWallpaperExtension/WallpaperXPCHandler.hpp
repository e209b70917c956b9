#pragma once

#include "Platform/Ipc/IpcConnection.hpp"
#include "Platform/Ipc/IpcValue.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tessaly::platform {
struct RemoteLayerTree;
}

namespace tessaly::extension {

class WallpaperStore;

// The exported object of one accepted agent connection: answers the agent's 21 requests (four do
// real work on the store's queue, the others answer at once with fixed values) and carries the
// agent's side of the connection, through which the store invalidates the agent's snapshots,
// pushes settings and commits layer trees.
class WallpaperXPCHandler : public std::enable_shared_from_this<WallpaperXPCHandler> {
public:
    static constexpr std::string_view errorDomain = "quaystone.tessaly.wallpaper";

    // One request of the exported protocol: its selector and number of arguments.
    struct Request {
        std::string selector;
        int arguments = 0;
    };
    // The 21 requests, in declaration order.
    static const std::vector<Request>& requests();
    // The agent's side: what the plug-in calls.
    static constexpr std::string_view updateSettingsSelector = "updateSettingsViewModels:reply:";
    static constexpr std::string_view invalidateSnapshotsSelector = "invalidateSnapshotsWithReply:";
    static constexpr std::string_view commitSelector = "commitRemoteContext:tree:";

    WallpaperXPCHandler(pid_t pid, std::shared_ptr<WallpaperStore> store);

    pid_t pid() const { return mPid; }
    void setAgent(std::weak_ptr<platform::IpcConnection> agent) { mAgent = std::move(agent); }
    bool hasAgent() const { return !mAgent.expired(); }

    static platform::IpcError failure(std::int64_t code, std::string description);

    // Exports every request on the connection, each argument slot allowing `classes`.
    void exportOn(platform::IpcConnection& connection, const platform::IpcClassSet& classes);

    // Runs one request (what the connection calls).
    void handle(const std::string& selector, const std::vector<platform::IpcValue>& arguments,
                platform::IpcReply reply);

    // Store's queue: sends the agent fresh settings view models, when they can be made.
    void pushSettings();
    void invalidateAgentSnapshots();
    void commit(std::uint32_t contextId, const platform::RemoteLayerTree& tree);

private:
    void acquire(const platform::IpcValue& id, const platform::IpcValue& request,
                 platform::IpcReply reply);
    void invalidate(const platform::IpcValue& id, platform::IpcReply reply);
    void snapshot(const platform::IpcValue& id, platform::IpcReply reply);
    void provideSettingsViewModels(platform::IpcReply reply);

    pid_t mPid;
    std::shared_ptr<WallpaperStore> mStore;
    std::weak_ptr<platform::IpcConnection> mAgent;
};

} // namespace tessaly::extension
