#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace tessaly {

// One still picture of the scene that runs as the wallpaper right now, captured on demand and
// shared by every miniature of the desktop. When the running scene settles the still goes stale
// and `revision` goes up, so the views showing it ask again; a scene that wakes by itself lets go
// of its still at most once every 30 s of uptime unless its look changed. The application sets
// the two hooks at launch. Main thread only.
class SceneStill final : public platform::ObservableObject {
public:
    using Picture = std::shared_ptr<const platform::Bitmap>;
    static constexpr int captureWidth = 1200;
    static constexpr double selfWakingInterval = 30;

    // `uptime` is the clock of the self-waking rule (seconds); a steady clock when empty.
    explicit SceneStill(std::function<double()> uptime = {});

    int revision() const { return mRevision; }
    // The still of that scene while it runs as the wallpaper, else none.
    Picture image(const std::string& sceneID);
    // Whether the still was dropped as stale.
    bool sceneSettled(bool lookChanged);
    // Forgets the still without bumping the revision.
    void dropKept() { mKept.reset(); }

    // Takes a still of the running scene, at most that many pixels wide.
    std::function<Picture(int maxWidth)> capture;
    // The id of the scene shown as the wallpaper now.
    std::function<std::optional<std::string>()> currentSceneID = [] { return std::optional<std::string>(); };

private:
    struct Kept {
        std::string id;
        Picture image;
    };
    std::function<double()> mUptime;
    platform::Published<int> mRevision{*this, 0};
    std::optional<Kept> mKept;
    double mLastSelfWakingRetake = -std::numeric_limits<double>::infinity();
};

} // namespace tessaly
