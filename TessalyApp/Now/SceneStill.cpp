/*
 * Keeps at most one picture, that of the running scene, and captures it when a view first asks.
 * image fills the cache; sceneSettled empties it and raises the revision, so that the next image
 * call captures again.
 */
#include "TessalyApp/Now/SceneStill.hpp"

#include "TessalyEngine/Scenes/NativeScenes.hpp"

#include <chrono>

namespace tessaly {

SceneStill::SceneStill(std::function<double()> uptime) : mUptime(std::move(uptime)) {
    if (!mUptime)
        mUptime = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
}

SceneStill::Picture SceneStill::image(const std::string& sceneID) {
    const auto current = currentSceneID ? currentSceneID() : std::nullopt;
    if (current != sceneID) return nullptr;
    if (mKept && mKept->id == sceneID) return mKept->image;
    if (!capture) return nullptr;
    auto picture = capture(captureWidth);
    // A failed capture is not kept, so the next call tries again.
    if (!picture) return nullptr;
    mKept = Kept{.id = sceneID, .image = picture};
    return picture;
}

bool SceneStill::sceneSettled(bool lookChanged) {
    if (!lookChanged) {
        const auto current = currentSceneID ? currentSceneID() : std::nullopt;
        const auto* type = current ? NativeScenes::typeFor(*current) : nullptr;
        if (type && type->wakesByItself) {
            const double now = mUptime();
            // The last time starts at minus infinity, so the first settle passes; after one at 100
            // s, 129 s is refused and 130 s passes.
            if (now - mLastSelfWakingRetake < selfWakingInterval) return false;
            mLastSelfWakingRetake = now;
        }
    }
    mKept.reset();
    mRevision = mRevision.get() + 1;
    return true;
}

} // namespace tessaly
