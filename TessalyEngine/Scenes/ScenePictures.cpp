/*
 * Finds the picture file for a key through one replaceable, process-wide hook guarded by a mutex.
 * setResolve swaps the hook and resolve asks it. The default hook holds its window server weakly,
 * so installing it does not keep the server alive.
 */
#include "TessalyEngine/Scenes/ScenePictures.hpp"

#include "Platform/Windowing/WindowServer.hpp"

#include <mutex>

namespace tessaly::ScenePictures {
namespace {

std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

Resolver& installed() {
    static Resolver resolver;
    return resolver;
}

} // namespace

void setResolve(Resolver resolver) {
    const std::lock_guard lock(hookMutex());
    installed() = std::move(resolver);
}

std::optional<std::filesystem::path> resolve(const std::string& key) {
    Resolver resolver;
    {
        // The hook is copied under the lock and called after its release, so a slow hook holds up
        // no other thread, and one that itself calls setResolve or resolve does not deadlock on
        // the non-recursive mutex.
        const std::lock_guard lock(hookMutex());
        resolver = installed();
    }
    if (!resolver) return std::nullopt;
    return resolver(key);
}

std::optional<platform::Screen> desktopScreen(const platform::WindowServer& server) {
    if (auto screen = server.mainScreen()) return screen;
    const auto screens = server.screens();
    if (screens.empty()) return std::nullopt;
    return screens.front();
}

Resolver desktopResolver(std::weak_ptr<platform::WindowServer> server) {
    return [server = std::move(server)](const std::string& key) -> std::optional<std::filesystem::path> {
        if (key != "desktop") return std::nullopt;
        const auto windowServer = server.lock();
        if (!windowServer) return std::nullopt;
        const auto screen = desktopScreen(*windowServer);
        if (!screen) return std::nullopt;
        const auto picture = windowServer->desktopImageURL(*screen);
        if (!picture) return std::nullopt;
        return std::filesystem::path(*picture);
    };
}

void installDefault(std::weak_ptr<platform::WindowServer> server) {
    setResolve(desktopResolver(std::move(server)));
}

} // namespace tessaly::ScenePictures
