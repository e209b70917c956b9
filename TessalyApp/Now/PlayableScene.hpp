#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/UI/Hosted.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tessaly::platform {
class IsolatedDecoder;
class MainLoop;
class NotificationCenter;
} // namespace tessaly::platform

namespace tessaly {

class NativeSceneView;
class TiltSettings;

// Runs one native scene live in a view tree at the view's real size, for the customiser's
// stage: made once, at the first size with a width, with a fixed gravity (the table's, or the
// fall's when the tilt settings say fall; never the sensor, never a shake), fed only the options
// that changed, and played with the pointer. Any other id, or no GPU, stays black. Main thread.
class PlayableSceneHost final : public platform::HostedSurface {
public:
    using Seed = std::function<std::uint64_t()>;

    // `seed` gives the scene's seed (1 ... largest 64-bit value; a random one when empty). A
    // picture scene reads its pictures with `pictureDecoder`.
    PlayableSceneHost(platform::MainLoop& loop, platform::NotificationCenter& notifications, std::string sceneID,
                      SceneOptionValues values, std::shared_ptr<TiltSettings> tilt,
                      std::shared_ptr<platform::IsolatedDecoder> pictureDecoder, Seed seed = {});

    // Sends each option whose value differs from the last handed over; keeps the whole map.
    void apply(const SceneOptionValues& values);
    // A pointer event ("down", "move", "up", "leave") at a point from the host's top left.
    void pointer(const std::string& kind, platform::Point at);

    const std::shared_ptr<NativeSceneView>& scene() const { return mScene; }
    const SceneOptionValues& applied() const { return mApplied; }

    // HostedSurface.
    void update(platform::Size points, double pixelsPerPoint) override;
    void setPaused(bool paused) override;
    void dismantle() override;
    std::shared_ptr<const platform::Bitmap> contents() const override;

private:
    void makeScene();

    platform::MainLoop& mLoop;
    platform::NotificationCenter& mNotifications;
    std::string mSceneID;
    SceneOptionValues mApplied;
    std::shared_ptr<TiltSettings> mTilt;
    std::shared_ptr<platform::IsolatedDecoder> mPictureDecoder;
    Seed mSeed;
    std::shared_ptr<NativeSceneView> mScene;
    platform::Size mSize;
    double mScale = 1;
    bool mDismantled = false;
};

// The declarative view over a PlayableSceneHost: the host is made once per view with the first
// values, and later values are handed over without a rebuild. Redraws at the scene's pace.
struct PlayableScene {
    platform::MainLoop& loop;
    platform::NotificationCenter& notifications;
    std::string sceneID;
    SceneOptionValues values;
    std::shared_ptr<TiltSettings> tilt;
    // What a picture scene reads its pictures with.
    std::shared_ptr<platform::IsolatedDecoder> pictureDecoder;
    // Told of the host when the view makes it, for an owner that watches the running scene.
    std::function<void(const std::shared_ptr<PlayableSceneHost>&)> made = {};

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
