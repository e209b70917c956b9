// The wallpaper plug-in. The wallpaper agent starts it with one end of a connected Unix stream
// socket ("--connection-fd N") and drives it over that connection.
//
// Settings from the environment: TESSALY_WALLPAPER_AGENT (the agent's executable; the only caller
// let in), TESSALY_WALLPAPER_KIT (the agent's kit library), TESSALY_WALLPAPER_EXCHANGE (the
// exchange folder, default the one under the real home), TESSALY_WALLPAPER_TEARDOWN_DELAY and
// TESSALY_WALLPAPER_IDLE_DELAY (seconds).
#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "Platform/Ipc/IpcConnection.hpp"
#include "TessalyWallpaperExtension/TessalyWallpaperExtension.hpp"
#include "TessalyWallpaperExtension/WallpaperExtensionConfiguration.hpp"
#include "TessalyWallpaperExtension/WallpaperLog.hpp"
#include "TessalyWallpaperExtension/WallpaperSceneHost.hpp"
#include "TessalyWallpaperExtension/WallpaperStore.hpp"
#include "TessalyEngine/Scenes/ScenePreparation.hpp"

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace tessaly;
using namespace tessaly::extension;

namespace {

std::optional<double> seconds(const char* name) {
    auto text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end || value < 0) return std::nullopt;
    return value;
}

std::optional<int> descriptor(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--connection-fd") {
            int value = -1;
            std::string_view text(argv[i + 1]);
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error == std::errc() && end == text.data() + text.size() && value >= 0)
                return value;
        }
    return std::nullopt;
}

std::filesystem::path kitPath(const char* argv0) {
    if (auto kit = std::getenv("TESSALY_WALLPAPER_KIT"); kit && *kit) return kit;
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    auto base = error ? std::filesystem::path(argv0).parent_path() : self.parent_path();
    return base / "libtessaly-wallpaper-kit.so";
}

} // namespace

namespace {

// Everything of the plug-in lives in here, so it is gone (its queues stopped and joined) before
// main returns and the static objects go.
int run(int socket, const char* argv0) {
    // The run-time context, made here once and handed down.
    auto& loop = platform::MainLoop::shared();
    platform::NotificationCenter notifications;
    platform::DistributedNotificationCenter distributed(
        platform::DistributedNotificationCenter::defaultFolder(), loop);
    const platform::RunContext context{.loop = loop, .notifications = notifications,
                                       .distributed = distributed};
    WallpaperStore::Options options;
    // The one decoder of the pictures the plug-in reads (the stills the application published,
    // the picture scenes' pictures), handed to the store and the scene host.
    options.pictureDecoder = platform::IsolatedDecoder::makeForThisProgram();
    if (auto folder = std::getenv("TESSALY_WALLPAPER_EXCHANGE"); folder && *folder)
        options.folder = folder;
    options.caches = platform::Paths::caches();
    if (auto delay = seconds("TESSALY_WALLPAPER_TEARDOWN_DELAY")) options.teardownDelay = *delay;
    if (auto delay = seconds("TESSALY_WALLPAPER_IDLE_DELAY")) options.idleDelay = *delay;
    int status = 0;
    // The store asks to leave from its queue: the loop stops, and the leaving is done in order
    // below rather than by std::exit under the store's running threads.
    options.exit = [handle = loop.handle(), &loop, &status](int code) {
        handle.async([&loop, &status, code] {
            status = code;
            loop.stop();
        });
    };
    options.sceneHost = std::make_shared<WallpaperSceneHost>(
        WallpaperSceneHost::Options{.folder = options.folder, .pictureDecoder = options.pictureDecoder}, context);

    std::shared_ptr<WallpaperExtensionConfiguration> configuration;
    options.commits = [&configuration](std::uint32_t id, const platform::RemoteLayerTree& tree) {
        if (configuration) configuration->commit(id, tree);
    };
    auto store = std::make_shared<WallpaperStore>(options, context);
    configuration =
        std::make_shared<WallpaperExtensionConfiguration>(store, CallerValidation::defaultPolicy());

    {
        TessalyWallpaperExtension extension(kitPath(argv0), store);
        auto connection =
            platform::IpcConnection::make(socket, "quaystone.tessaly.wallpaper.connection");
        if (configuration->accept(connection)) {
            connection.reset();
            loop.run();
        } else {
            connection->invalidate();
            status = 1;
        }
    }
    store->stop();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    auto socket = descriptor(argc, argv);
    if (!socket) {
        wallpaperLog("start: no connection was handed over (--connection-fd)");
        return 2;
    }
    tessaly::ScenePreparation::useProgramBesideThisOne();
    return run(*socket, argv[0]);
}
