#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/RunContext.hpp"
#include "Platform/Ipc/IpcValue.hpp"
#include "TessalyWallpaperExtension/WallpaperRuntimeValues.hpp"
#include "TessalyWallpaperExtension/WallpaperSurface.hpp"
#include "TessalyWallpaperShared/LockScreenExchange.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {
class AnimationContext;
class Bitmap;
class IsolatedDecoder;
class Layer;
class SerialWorker;
class SharedSurface;
struct RemoteLayerTree;
class RemoteLayerContext;
} // namespace tessaly::platform

namespace tessaly::extension {

class WallpaperXPCHandler;
class WallpaperSceneHost;

// The plug-in's single owner of wallpaper places. Every place has a remote layer context whose
// root layer shows the still picture the application published in the exchange folder; the store
// follows the exchange record, decides which places may carry the live scene, caches stills as
// shared surfaces, tears released places down after a delay, leaves when idle, keeps the table
// of connected handlers and makes the settings thumbnail.
//
// Every field belongs to queue(); the members marked "queue only" are called there.
class WallpaperStore : public std::enable_shared_from_this<WallpaperStore> {
public:
    struct Options {
        std::filesystem::path folder = LockScreenExchange::folder();
        std::filesystem::path caches;         // the user's caches folder
        double teardownDelay = 15;            // seconds from release to teardown
        double idleDelay = 30;                // seconds from a teardown to the idle check
        std::function<void(int status)> exit; // ends the process
        // The display key of a display id; none when the display has no key.
        std::function<std::optional<std::string>(std::uint32_t display)> displayKey;
        std::optional<std::string> bundleIdentifier;
        // Receives every commit of every place's context (the connected agents).
        std::function<void(std::uint32_t contextId, const platform::RemoteLayerTree& tree)> commits;
        // Live scenes on the places; none runs no scene.
        std::shared_ptr<WallpaperSceneHost> sceneHost;
        // What the stills (pictures the application published) are read with; required.
        std::shared_ptr<platform::IsolatedDecoder> pictureDecoder;
    };

    // Timers and work for the main thread go to the context's main loop; the exchange's change
    // notification is heard through its cross-process centre.
    WallpaperStore(Options options, const platform::RunContext& context);
    ~WallpaperStore();
    WallpaperStore(const WallpaperStore&) = delete;
    WallpaperStore& operator=(const WallpaperStore&) = delete;


    platform::SerialWorker& queue();
    const Options& options() const { return mOptions; }
    const platform::RunContext& context() const { return mContext; }

    // Any thread. start() reads the record and follows the change notification.
    void start();
    void register_(const std::shared_ptr<WallpaperXPCHandler>& handler);
    void unregister(const WallpaperXPCHandler* handler);
    // Reads the record again (what the change notification does).
    void reloadAsync();
    // The calling thread (not the queue): stops following the record, lets the work already
    // queued finish and from then on hands nothing to the main loop (no scene, commit, timer or
    // exit), so no work of the store outlives the loop when the process ends.
    void stop();

    // Queue only.
    std::shared_ptr<WallpaperSurface>
    surface(const platform::IpcUuid& id, const WallpaperRuntimeValues::Destination& destination);
    std::shared_ptr<WallpaperSurface> existing(const platform::IpcUuid& id) const;
    void release(const platform::IpcUuid& id);
    // Tears the place down at once (a place the agent never learnt of).
    void discard(const platform::IpcUuid& id);
    std::shared_ptr<platform::SharedSurface> still(const std::optional<std::string>& name,
                                                   int maxPixels);
    std::optional<platform::Bitmap> picture(int maxPixels,
                                            const std::optional<std::string>& name) const;
    std::optional<std::filesystem::path> thumbnailURL();
    const std::optional<LockScreenExchange::Current>& current() const { return mCurrent; }
    std::size_t placeCount() const { return mSurfaces.size(); }
    std::size_t handlerCount() const { return mHandlers.size(); }
    std::vector<std::shared_ptr<WallpaperXPCHandler>> handlers() const;
    // Commits the context on the main thread.
    void commitOnMain(std::shared_ptr<platform::RemoteLayerContext> context);

    // Any thread: copies a picture into a new shared surface; none for an empty picture.
    static std::shared_ptr<platform::SharedSurface> surface(const platform::Bitmap& picture);

private:
    struct Pending;
    void reload();
    void show(WallpaperSurface& place);
    void attachScene(const platform::IpcUuid& id, WallpaperSurface& place);
    void teardown(const platform::IpcUuid& id);
    void exitIfIdle();
    void after(double seconds, std::function<void()> work,
               std::shared_ptr<Pending> pending = nullptr);
    void onMain(std::function<void()> work);

    Options mOptions;
    platform::RunContext mContext;
    // What the queue posts to the main thread through; the loop itself (its timers) is reached
    // only from work already on the main thread.
    platform::MainLoopHandle mMainLoop;
    std::unique_ptr<platform::SerialWorker> mQueue;
    std::shared_ptr<platform::AnimationContext> mAnimation;
    std::map<platform::IpcUuid, std::shared_ptr<WallpaperSurface>> mSurfaces;
    std::map<platform::IpcUuid, std::shared_ptr<Pending>> mTeardowns;
    std::map<const WallpaperXPCHandler*, std::shared_ptr<WallpaperXPCHandler>> mHandlers;
    std::optional<LockScreenExchange::Current> mCurrent;
    std::map<std::string, std::map<int, std::shared_ptr<platform::SharedSurface>>> mStills;
    std::shared_ptr<void> mObservation;
    bool mLeaving = false;
    std::atomic<bool> mStopped{false};
};

} // namespace tessaly::extension
