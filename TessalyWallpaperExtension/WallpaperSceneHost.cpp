/*
 * Keeps the views on the attached places in step with the published scene, the lock state and the
 * energy decision. Places come through attach and the scene through show, in either order; changes
 * to them lead to applyEnergy, which makes, runs or pauses the views, while letGo removes paused
 * ones later. Views that are added or removed change a layer tree that the place's context must
 * then commit for the agent. The callbacks hold the host weakly, so it must be owned by a
 * shared_ptr: without one, weak_from_this is empty and they do nothing.
 */
#include "TessalyWallpaperExtension/WallpaperSceneHost.hpp"

#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/RemoteLayerContext.hpp"
#include "TessalyEngine/Scenes/EnergyMonitor.hpp"
#include "TessalyEngine/Scenes/EnergyPolicy.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/ScenePictures.hpp"
#include "TessalyWallpaperExtension/WallpaperLog.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <unistd.h>

namespace tessaly::extension {

using platform::IpcUuid;
using platform::RemoteLayerContext;

namespace {

std::string shortID(const IpcUuid& id) {
    return id.string().substr(0, 8);
}

// Keeps a decimal point in the logged scale: 2 becomes "2.0", while 1.5 stays as it is and a value
// printed with an exponent, such as 1e+06, is left alone.
std::string decimal(double value) {
    std::ostringstream text;
    text << value;
    auto result = text.str();
    if (result.find_first_of(".eE") == std::string::npos) result += ".0";
    return result;
}

// Text other than the two names, including an empty string, means automatic.
PerformanceMode modeOf(const std::string& text) {
    if (text == "maximum") return PerformanceMode::maximum;
    if (text == "efficient") return PerformanceMode::efficient;
    return PerformanceMode::automatic;
}

} // namespace

WallpaperSceneHost::WallpaperSceneHost(Options options, const platform::RunContext& context)
    : mOptions(std::move(options)), mContext(context) {
    platform::verify(mOptions.pictureDecoder != nullptr, "the scene host needs a picture decoder");
}

WallpaperSceneHost::~WallpaperSceneHost() {
    // The callbacks would find the host gone and do nothing, but the commit timer repeats, so it
    // is stopped here together with the pending release.
    mLettingGo.cancel();
    if (mCommitTimer) mCommitTimer->invalidate();
}

// Counts paused views too, since they exist until they are let go.
std::size_t WallpaperSceneHost::viewCount() const {
    return static_cast<std::size_t>(std::count_if(
        mPlaces.begin(), mPlaces.end(), [](auto& entry) { return entry.second.view != nullptr; }));
}

std::shared_ptr<NativeSceneView> WallpaperSceneHost::view(const IpcUuid& id) const {
    auto found = mPlaces.find(id);
    return found == mPlaces.end() ? nullptr : found->second.view;
}

void WallpaperSceneHost::show(const std::optional<LockScreenExchange::Scene>& scene) {
    std::error_code error;
    // The marker is looked up before the scene is compared, so adding or removing the file takes
    // effect at the next call even when the scene is the same. The error code overload makes a
    // failed lookup count as no marker instead of throwing.
    bool markerThere = std::filesystem::exists(mOptions.folder / marker, error);
    if (markerThere != mRunsUnlocked) {
        mRunsUnlocked = markerThere;
        if (markerThere) mNoticedAt = mContext.loop.now();
        wallpaperLog(std::string("scene: ") + (markerThere ? "running" : "no longer running") +
                     " while unlocked, for measuring");
        applyEnergy();
    }
    if (scene == mSpec) return;
    // Only a scene that appears, disappears or changes its id, assets or pictures needs new views.
    // Other changes, such as options or the energy settings, are applied to the views that exist.
    bool rebuild = scene.has_value() != mSpec.has_value() ||
                   (scene && (scene->id != mSpec->id || scene->assets != mSpec->assets ||
                              scene->pictures != mSpec->pictures));
    mSpec = scene;
    if (!rebuild) {
        // mSpec holds a scene here: two empty ones compare equal and have returned above, and one
        // empty one forces a rebuild.
        for (auto& [id, place] : mPlaces)
            if (place.view)
                for (auto& [option, value] : mSpec->options)
                    place.view->setOption(option, value);
        applyEnergy();
        return;
    }
    {
        RemoteLayerContext::Transaction transaction;
        for (auto& [id, place] : mPlaces) {
            if (!place.view) continue;
            place.view->setPaused(true);
            place.view->layer()->removeFromSuperlayer();
            place.view = nullptr;
        }
    }
    // Comes after the transaction has closed, so the committed trees no longer hold the old
    // layers. updateCommits then stops the timer, as no view is left to run.
    commitAll();
    updateCommits();
    if (!mSpec) return;
    // The resolvers must point at the new scene before applyEnergy makes views from it.
    installHooks();
    auto root = mSpec->assets.starts_with("/") ? std::filesystem::path(mSpec->assets)
                                               : mOptions.folder / mSpec->assets;
    // Used for the log line only; an unreadable folder does not stop the scene from being started.
    bool readable = ::access((root / mSpec->id).c_str(), R_OK) == 0;
    wallpaperLog("scene: " + mSpec->id + ", " + std::to_string(mSpec->options.size()) +
                 " options, " + std::to_string(mSpec->pictures.size()) +
                 " pictures, files readable: " + (readable ? "true" : "false"));
    // Must come before applyEnergy, which does nothing until the host has started.
    start();
    applyEnergy();
}

// Replaces the process-wide resolvers for scene files and pictures. They capture copies of the
// paths, so they do not follow later changes of mSpec; show calls this again on a rebuild with a
// new scene. Needs mSpec to be set.
void WallpaperSceneHost::installHooks() {
    auto spec = *mSpec;
    auto folder = mOptions.folder;
    auto root =
        spec.assets.starts_with("/") ? std::filesystem::path(spec.assets) : folder / spec.assets;
    SceneAssets::setResolve(
        [root](const std::string& scene,
               const std::string& file) -> std::optional<std::filesystem::path> {
            // Names that could leave the scene's folder are refused.
            if (!LockScreenExchange::isSafeName(scene) || !LockScreenExchange::isSafeName(file))
                return std::nullopt;
            auto path = root / scene / file;
            std::error_code error;
            if (std::filesystem::is_regular_file(path, error)) return path;
            return std::nullopt;
        });
    ScenePictures::setResolve([pictures = spec.pictures, folder](
                                  const std::string& key) -> std::optional<std::filesystem::path> {
        if (pictures.empty()) return std::nullopt;
        auto found = pictures.find(key);
        // A key without its own picture falls back to the "desktop" one. With only "desktop"
        // published, each key gives that picture; with neither, the scene gets none.
        if (found == pictures.end()) found = pictures.find("desktop");
        if (found == pictures.end()) return std::nullopt;
        return LockScreenExchange::fileURL(found->second, folder);
    });
}

// Does its work once, at the first scene, however often show and attach call it.
void WallpaperSceneHost::start() {
    if (mStarted) return;
    mStarted = true;
    std::weak_ptr<WallpaperSceneHost> weak = weak_from_this();
    if (mOptions.energy)
        mOptions.energy->onChange = [weak] {
            if (auto self = weak.lock()) self->applyEnergy();
        };
    // Notifications report only changes, so the state at the start has to be asked for. Without
    // it, a host started on a locked screen would hold its scene still until the next lock. With
    // no function given, the screen counts as unlocked.
    mLocked = mOptions.sessionIsLocked ? mOptions.sessionIsLocked() : false;
    if (!mOptions.observesLockNotifications) return;
    try {
        auto& center = mContext.distributed;
        mObservers.push_back(
            center.addObserver(std::string(lockedNotification), [weak](const std::string&) {
                if (auto self = weak.lock()) self->setLocked(true);
            }));
        mObservers.push_back(
            center.addObserver(std::string(unlockedNotification), [weak](const std::string&) {
                if (auto self = weak.lock()) self->setLocked(false);
            }));
    } catch (const std::exception& error) {
        // The failure is not fatal: the host goes on with the state read above and can still be
        // told through setLocked.
        wallpaperLog(std::string("scene: lock notifications cannot be followed: ") + error.what());
    }
}

void WallpaperSceneHost::setLocked(bool locked) {
    mLocked = locked;
    // The time is kept only for the log line of the first frame and has no effect on when views
    // run.
    mNoticedAt = locked ? std::optional(mContext.loop.now()) : std::nullopt;
    wallpaperLog(std::string("scene: screen ") + (locked ? "locked" : "unlocked"));
    applyEnergy();
}

// Needs mSpec to be set, which applyEnergy checks. With a monitor, the scene's settings are
// written into it first, so the inputs it returns are based on them; without one, the host's own
// lock state is used.
EnergyDecision WallpaperSceneHost::decide() {
    if (auto energy = mOptions.energy) {
        energy->setMode(modeOf(mSpec->mode));
        energy->setPauseOnBattery(mSpec->pauseOnBattery);
        energy->setPauseInLowPowerMode(mSpec->pauseInLowPowerMode);
        return EnergyPolicy::decide(energy->inputs(std::nullopt, false, true));
    }
    return EnergyPolicy::decide(EnergyInputs{.mode = modeOf(mSpec->mode),
                                             .screenLocked = mLocked,
                                             .shownOnLockScreen = true,
                                             .pauseOnBattery = mSpec->pauseOnBattery,
                                             .pauseInLowPowerMode = mSpec->pauseInLowPowerMode});
}

// Brings the views in line with the current state and can be called again at any time. Whoever
// changes the scene, the lock state or the places calls it afterwards.
void WallpaperSceneHost::applyEnergy() {
    if (!mStarted || !mSpec) return;
    auto decision = decide();
    if ((!mLocked && !mRunsUnlocked) || decision.paused) {
        for (auto& [id, place] : mPlaces)
            if (place.view) place.view->setPaused(true);
        letGo(decision.releaseAfter);
        updateCommits();
        return;
    }
    // The views are needed again, so a release still waiting from the last pause must not remove
    // them. The handle is cleared as well, so that letGo can schedule a new one at the next pause.
    mLettingGo.cancel();
    mLettingGo = {};
    std::vector<IpcUuid> missing;
    for (auto& [id, place] : mPlaces)
        if (!place.view) missing.push_back(id);
    for (auto& id : missing)
        makeView(id, decision);
    // The policy's rate is kept between 1 and 30: a decision of 60 gives 30 and one of 0 gives 1.
    int cap = std::clamp(decision.maxFPS, 1, 30);
    for (auto& [id, place] : mPlaces) {
        if (!place.view) continue;
        // Views leave makeView paused and start here, once their frame cap and render scale are
        // set.
        place.view->setMaxFPS(cap);
        place.view->setMaxRenderScale(decision.renderScale);
        place.view->setPaused(false);
    }
    updateCommits();
}

// On failure the place simply stays without a view, and the next applyEnergy that finds the scene
// running tries again.
void WallpaperSceneHost::makeView(const IpcUuid& id, const EnergyDecision& decided) {
    auto found = mPlaces.find(id);
    const SceneType* type = mSpec ? NativeScenes::typeFor(mSpec->id) : nullptr;
    if (found == mPlaces.end() || found->second.view || !type) {
        wallpaperLog("scene: could not be made for " + shortID(id));
        return;
    }
    auto& place = found->second;
    std::random_device device;
    std::uint64_t seed = 0;
    // Joins two 32-bit draws into one 64-bit seed and draws again if the result is 0, so a scene
    // is not given a zero seed.
    while (seed == 0)
        seed = (std::uint64_t(device()) << 32) | device();
    auto options = type->descriptor().resolve(mSpec->options);
    auto scene = type->construct(place.width, place.height, options, seed, sceneClock(mContext.loop));
    auto view = scene ? NativeSceneView::make(scene, *type, {0, 0, place.width, place.height}, 4,
                                              mContext.loop, mContext.notifications,
                                              NativeSceneRenderers::rows(mOptions.pictureDecoder))
                      : nullptr;
    if (!view) {
        wallpaperLog("scene: could not be made for " + shortID(id));
        return;
    }
    view->setPaused(true);
    view->setMaxRenderScale(decided.renderScale);
    view->setOffscreenScale(place.scale);
    if (!view->layer()) return;
    {
        // The layer gets its frame and joins the root in one transaction, so it is not attached at
        // another size first.
        RemoteLayerContext::Transaction transaction;
        view->layer()->setFrame({0, 0, place.width, place.height});
        place.root->addSublayer(view->layer());
    }
    auto made = mContext.loop.now();
    auto noticed = mNoticedAt;
    auto sceneID = mSpec->id;
    std::weak_ptr<WallpaperSceneHost> weak = weak_from_this();
    // Commits as soon as there is a picture instead of waiting for the timer. For a view made at
    // 10.0 s, a lock noticed at 9.5 s and a picture at 10.25 s, the line says 250 ms and 750 ms.
    view->onFirstPicture = [weak, made, noticed, sceneID, &loop = mContext.loop] {
        auto now = loop.now();
        std::string line = "scene: " + sceneID + " first frame shown " +
                           std::to_string(std::lround((now - made) * 1000)) +
                           " ms after it was made";
        if (noticed)
            line += ", " + std::to_string(std::lround((now - *noticed) * 1000)) +
                    " ms after the lock notice";
        wallpaperLog(line);
        if (auto self = weak.lock()) self->commitAll();
    };
    place.view = view;
    wallpaperLog("scene: " + sceneID + " made for " + shortID(id) + " at " +
                 std::to_string(std::lround(place.width)) + "x" +
                 std::to_string(std::lround(place.height)) + " @" + decimal(place.scale) + "x");
}

void WallpaperSceneHost::letGo(double delay) {
    // A release already waiting keeps its time, so repeated calls during a pause do not push it
    // back. With a delay of 30 s, a second call after 20 s still leaves 10 s to go.
    if (mLettingGo && !mLettingGo.isFinished()) return;
    if (viewCount() == 0) return;
    std::weak_ptr<WallpaperSceneHost> weak = weak_from_this();
    mLettingGo = mContext.loop.after(delay, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared first, so that a later pause can schedule its own release.
        self->mLettingGo = {};
        int count = 0;
        {
            RemoteLayerContext::Transaction transaction;
            for (auto& [id, place] : self->mPlaces) {
                if (!place.view) continue;
                place.view->layer()->removeFromSuperlayer();
                place.view = nullptr;
                ++count;
            }
        }
        self->commitAll();
        self->updateCommits();
        if (count > 0) wallpaperLog("scene: paused, let go of " + std::to_string(count));
    });
}

void WallpaperSceneHost::attach(const IpcUuid& id, std::shared_ptr<platform::Layer> root,
                                std::shared_ptr<RemoteLayerContext> context, double width,
                                double height, double scale) {
    // For an id already attached only the size and scale are taken; the root and context passed in
    // are not used. A caller that has new ones must detach the id first.
    if (auto found = mPlaces.find(id); found != mPlaces.end()) {
        auto& place = found->second;
        if (place.width == width && place.height == height && place.scale == scale) return;
        place.width = width;
        place.height = height;
        place.scale = scale;
        if (place.view) {
            place.view->setOffscreenScale(scale);
            RemoteLayerContext::Transaction transaction;
            place.view->setFrame({0, 0, width, height});
        }
        return;
    }
    mPlaces[id] = Place{.root = std::move(root),
                        .context = std::move(context),
                        .width = width,
                        .height = height,
                        .scale = scale,
                        .view = nullptr};
    // Without a scene the place just waits, and show makes its view later.
    if (mSpec) {
        start();
        applyEnergy();
    }
}

void WallpaperSceneHost::detach(const IpcUuid& id) {
    auto found = mPlaces.find(id);
    if (found == mPlaces.end()) return;
    if (found->second.view) {
        RemoteLayerContext::Transaction transaction;
        found->second.view->layer()->removeFromSuperlayer();
    }
    // Copied out because erasing the place drops its reference, and the context is still needed to
    // commit the tree without the scene's layer.
    auto context = found->second.context;
    mPlaces.erase(found);
    if (context) context->commit();
    updateCommits();
}

void WallpaperSceneHost::commitAll() {
    for (auto& [id, place] : mPlaces)
        if (place.context) place.context->commit();
}

// Keeps the timer alive exactly as long as some view is unpaused, so it has to be called after
// views are made, paused, resumed or removed. At the default interval of 0.5 s that gives about
// two commits a second.
void WallpaperSceneHost::updateCommits() {
    // While a view runs its frames change the picture the agent shows: commit on a timer.
    bool running = false;
    for (auto& [id, place] : mPlaces)
        if (place.view && !place.view->isPaused()) running = true;
    if (running && !mCommitTimer) {
        std::weak_ptr<WallpaperSceneHost> weak = weak_from_this();
        mCommitTimer = mContext.loop.scheduleTimer(mOptions.commitInterval, true,
                                                   [weak](platform::Timer&) {
                                                       if (auto self = weak.lock())
                                                           self->commitAll();
                                                   });
    } else if (!running && mCommitTimer) {
        mCommitTimer->invalidate();
        mCommitTimer = nullptr;
    }
}

} // namespace tessaly::extension
