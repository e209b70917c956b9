#include "Platform/Windowing/SceneCover.hpp"

#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Windowing/Layer.hpp"

#include <cmath>
#include <variant>

namespace tessaly::platform {

namespace {

struct Cover {
    std::shared_ptr<SharedSurface> surface;
    const Layer* layer = nullptr;
    bool blocked = false; // something else shows over or through it
};

bool drawsSomething(const Layer& layer) {
    return !std::holds_alternative<std::monostate>(layer.contents()) ||
           (layer.presentationBackgroundColor() && layer.presentationBackgroundColor()->a > 0) ||
           layer.gradient() || layer.backdropFilter();
}

// Walks the tree front to back (the reverse of drawing order): the first layer that draws must
// be a plain opaque shared frame stretched exactly over the window's `size` (points).
void findCover(const Layer& layer, Point origin, Size size, Cover& cover) {
    if (cover.surface || cover.blocked) return;
    if (layer.isHidden() || layer.presentationOpacity() <= 0) return;
    const Rect frame = layer.presentationFrame();
    const Point at{origin.x + frame.x, origin.y + frame.y};
    // Faded, turned or cut to rounded corners, a layer shows what it holds its own way.
    const bool plain = layer.presentationOpacity() >= 1 && layer.presentationRotation() == 0 &&
                       !layer.fadeState() && !(layer.masksToBounds() && layer.cornerRadius() > 0);
    const auto& sublayers = layer.sublayers();
    for (auto it = sublayers.rbegin(); it != sublayers.rend(); ++it) {
        if (!plain) {
            Cover inner;
            findCover(**it, at, size, inner);
            if (inner.surface || inner.blocked) cover.blocked = true;
        } else {
            findCover(**it, at, size, cover);
        }
        if (cover.surface || cover.blocked) return;
    }
    if (!drawsSomething(layer)) return;
    const auto* surface = std::get_if<std::shared_ptr<SharedSurface>>(&layer.contents());
    constexpr double kSlack = 0.01;
    const bool covers = plain && surface && *surface &&
                        layer.contentsGravity() == ContentsGravity::resize && !layer.gradient() &&
                        !layer.backdropFilter() && std::abs(at.x) < kSlack &&
                        std::abs(at.y) < kSlack && std::abs(frame.width - size.width) < kSlack &&
                        std::abs(frame.height - size.height) < kSlack;
    if (covers) {
        cover.surface = *surface;
        cover.layer = &layer;
    } else {
        cover.blocked = true;
    }
}

} // namespace

std::shared_ptr<SharedSurface> SceneCover::of(const Layer& root, Size size) {
    return find(root, size).surface;
}

SceneCover::Found SceneCover::find(const Layer& root, Size size) {
    Cover cover;
    findCover(root, {}, size, cover);
    return {cover.surface, cover.surface ? cover.layer : nullptr};
}

} // namespace tessaly::platform
