#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tessaly::platform {

class DrawableLayer;
class Layer;
class PixelLayer;
class Window;

// What a window's layer tree shows, read by a window server that sends windows' pictures out of
// process: a fingerprint that changes when anything drawn changes (geometry, opacity, colours,
// pictures, shared surfaces written again), whether the tree must be looked at again while it
// shows (it holds what changes without announcing it, or it animates), and the layers that do
// announce their frames, so the server can hook them. Main thread only; the layers' pointers are
// valid while the window keeps its tree.
struct LayerTreeFingerprint {
    std::uint64_t hash = 0;
    // The same leaving out which picture the window's content layer shows: equal structures mean
    // that nothing but that picture can have changed.
    std::uint64_t structure = 0;
    bool polls = false;
    bool animating = false;
    std::vector<std::shared_ptr<DrawableLayer>> drawables; // GPU frames, announced when presented
    std::vector<std::shared_ptr<PixelLayer>> pixels;       // CPU frames, announced when presented
    // Layers that show pictures or shared frames (a view's drawing, a scene view's frames), or
    // nothing yet: each new one is set as their contents.
    std::vector<Layer*> contents;

    static LayerTreeFingerprint of(const Window& window);
};

} // namespace tessaly::platform
