/*
 * Admits incoming connections and passes layer-tree commits to the handlers behind them. accept()
 * checks the caller, builds a handler, wires up its teardown, records it here and in the store,
 * and only then resumes the connection. commit() later reaches the handlers still alive through
 * the weak list that accept() maintains under `mMutex`.
 */
#include "TessalyWallpaperExtension/WallpaperExtensionConfiguration.hpp"

#include "Platform/Ipc/IpcClassRegistry.hpp"
#include "TessalyWallpaperExtension/WallpaperLog.hpp"
#include "TessalyWallpaperExtension/WallpaperStore.hpp"
#include "TessalyWallpaperExtension/WallpaperXPCHandler.hpp"

#include <algorithm>

namespace tessaly::extension {

WallpaperExtensionConfiguration::WallpaperExtensionConfiguration(
    std::shared_ptr<WallpaperStore> store, CallerValidation::Policy policy)
    : mStore(std::move(store)), mPolicy(std::move(policy)) {}

platform::IpcClassSet WallpaperExtensionConfiguration::allowedClasses() {
    platform::IpcClassSet classes;
    for (auto name : foundationClasses)
        classes.emplace(name);
    std::string missing;
    // Value classes are looked up on each call, and absent ones are left out of the set and
    // logged; the connection is still set up with the rest.
    for (auto name : valueClasses) {
        if (platform::IpcClassRegistry::find(name)) {
            classes.emplace(name);
        } else {
            if (!missing.empty()) missing += ", ";
            missing += name;
        }
    }
    if (!missing.empty()) wallpaperLog("connection: missing value classes " + missing);
    return classes;
}

bool WallpaperExtensionConfiguration::accept(
    const std::shared_ptr<platform::IpcConnection>& connection) {
    auto pid = connection->processIdentifier();
    if (!CallerValidation::isAcceptable(*connection, mPolicy)) {
        wallpaperLog("connection from pid " + std::to_string(pid) + " refused: not the system's");
        return false;
    }
    auto classes = allowedClasses();
    auto handler = std::make_shared<WallpaperXPCHandler>(pid, mStore);
    handler->exportOn(*connection, classes);
    std::weak_ptr<WallpaperXPCHandler> weak = handler;
    // The closure takes its own reference to the store instead of using `this`, so it does not
    // depend on this object still existing when the connection ends.
    auto store = mStore;
    // The connection lives until it ends: its invalidation handler holds it (and is dropped
    // once it has run).
    connection->setInvalidationHandler([weak, store, keep = connection, handler]() mutable {
        if (auto gone = weak.lock()) {
            store->unregister(gone.get());
            wallpaperLog("connection from pid " + std::to_string(gone->pid()) + " closed");
        }
        handler.reset();
        keep.reset();
    });
    handler->setAgent(connection);
    {
        std::lock_guard lock(mMutex);
        // The list holds weak references, so it does not keep handlers alive. Expired entries are
        // dropped here, when the next connection is accepted.
        std::erase_if(mAgents, [](auto& agent) { return agent.expired(); });
        mAgents.push_back(handler);
    }
    mStore->register_(handler);
    // Comes last, so the exported object, invalidation handler and registrations are in place
    // before the connection starts delivering.
    connection->resume();
    wallpaperLog("connection from pid " + std::to_string(pid) + " accepted");
    return true;
}

void WallpaperExtensionConfiguration::commit(std::uint32_t contextId,
                                             const platform::RemoteLayerTree& tree) {
    // Strong references are gathered under the lock and used after it is released: a handler
    // cannot vanish during its commit, and a slow commit does not hold up accept().
    std::vector<std::shared_ptr<WallpaperXPCHandler>> agents;
    {
        std::lock_guard lock(mMutex);
        for (auto& weak : mAgents)
            if (auto agent = weak.lock()) agents.push_back(agent);
    }
    for (auto& agent : agents)
        agent->commit(contextId, tree);
}

} // namespace tessaly::extension
