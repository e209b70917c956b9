#pragma once

// Steps a native scene as a view does at a steady frame rate until it asks for no more frames.

#include "TessalyEngine/Scenes/InteractiveScene.hpp"

namespace tessaly::testing {

// Seconds of frames at `rate` a second until `update` returns false (the frame that returns false
// counted), or −1 when the scene still moves after `limit` seconds.
inline double secondsUntilRest(InteractiveScene& scene, double rate, double limit = 60) {
    const double frame = 1.0 / rate;
    for (int frames = 1; frames * frame <= limit; ++frames)
        if (!scene.update(frame)) return frames * frame;
    return -1;
}

} // namespace tessaly::testing
