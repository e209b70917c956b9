#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/ObserverToken.hpp"
#include "Platform/Foundation/RunContext.hpp"
#include "Platform/Ipc/IpcValue.hpp"
#include "TessalyEngine/Scenes/EnergyDecision.hpp"
#include "TessalyWallpaperShared/LockScreenExchange.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly::platform {
class IsolatedDecoder;
class Layer;
class RemoteLayerContext;
} // namespace tessaly::platform

namespace tessaly {
class EnergyMonitor;
class NativeSceneView;
} // namespace tessaly

namespace tessaly::extension {

// Runs the published scene live on every attached wallpaper place: one scene view per place, its
// layer on top of the place's still picture. The scene runs only while the screen is locked
// (unless the "animate-unlocked" marker lies in the exchange folder) and as the energy policy for
// scenes on the Lock Screen allows, at most 30 frames a second; paused views are let go after the
// decision's release delay. Main thread only.
class WallpaperSceneHost : public std::enable_shared_from_this<WallpaperSceneHost> {
public:
    static constexpr std::string_view marker = "animate-unlocked";
    static constexpr std::string_view lockedNotification = "com.apple.screenIsLocked";
    static constexpr std::string_view unlockedNotification = "com.apple.screenIsUnlocked";

    struct Options {
        std::filesystem::path folder = LockScreenExchange::folder();
        // Whether the session is locked at start.
        std::function<bool()> sessionIsLocked;
        // The energy inputs; none decides with the scene's settings alone.
        std::shared_ptr<EnergyMonitor> energy;
        // Follow the lock notifications (distributed).
        bool observesLockNotifications = true;
        // Seconds between commits while a view runs.
        double commitInterval = 0.5;
        // What the picture scenes read their pictures with; required.
        std::shared_ptr<platform::IsolatedDecoder> pictureDecoder;
    };

    // Scenes run on the context's main loop and hear redraw requests on its notification centre;
    // the lock notifications come through its cross-process centre.
    WallpaperSceneHost(Options options, const platform::RunContext& context);
    ~WallpaperSceneHost();

    void show(const std::optional<LockScreenExchange::Scene>& scene);
    void attach(const platform::IpcUuid& id, std::shared_ptr<platform::Layer> root,
                std::shared_ptr<platform::RemoteLayerContext> context, double width, double height,
                double scale);
    void detach(const platform::IpcUuid& id);
    void setLocked(bool locked);

    bool isLocked() const { return mLocked; }
    std::size_t viewCount() const;
    std::shared_ptr<NativeSceneView> view(const platform::IpcUuid& id) const;
    bool runsUnlocked() const { return mRunsUnlocked; }

private:
    struct Place {
        std::shared_ptr<platform::Layer> root;
        std::shared_ptr<platform::RemoteLayerContext> context;
        double width = 0;
        double height = 0;
        double scale = 1;
        std::shared_ptr<NativeSceneView> view;
    };

    void start();
    void applyEnergy();
    EnergyDecision decide();
    void makeView(const platform::IpcUuid& id, const EnergyDecision& decided);
    void letGo(double delay);
    void updateCommits();
    // Hands the agent the trees again (views came, went or drew).
    void commitAll();
    void installHooks();

    Options mOptions;
    platform::RunContext mContext;
    std::map<platform::IpcUuid, Place> mPlaces;
    std::optional<LockScreenExchange::Scene> mSpec;
    bool mStarted = false;
    bool mLocked = false;
    std::vector<platform::ObserverToken> mObservers;
    bool mRunsUnlocked = false;
    std::optional<double> mNoticedAt;
    platform::ScheduledWork mLettingGo;
    std::shared_ptr<platform::Timer> mCommitTimer;
};

} // namespace tessaly::extension
