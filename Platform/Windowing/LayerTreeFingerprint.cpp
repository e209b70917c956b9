#include "Platform/Windowing/LayerTreeFingerprint.hpp"

#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/PixelLayer.hpp"
#include "Platform/Windowing/Window.hpp"

#include <cstring>

namespace tessaly::platform {

namespace {

// A stable hash step for layer-tree fingerprints.
void mixInto(std::uint64_t& hash, std::uint64_t value) {
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
}
void mixInto(std::uint64_t& hash, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    mixInto(hash, bits);
}

void fingerprintLayer(const Layer& layer, LayerTreeFingerprint& reading, bool isContentLayer = false) {
    auto& structure = reading.structure;
    mixInto(structure, std::uint64_t(reinterpret_cast<std::uintptr_t>(&layer)));
    mixInto(structure, std::uint64_t(layer.isHidden()));
    const Rect frame = layer.presentationFrame();
    mixInto(structure, frame.x), mixInto(structure, frame.y), mixInto(structure, frame.width),
        mixInto(structure, frame.height);
    mixInto(structure, layer.presentationOpacity());
    mixInto(structure, layer.presentationRotation());
    if (auto color = layer.presentationBackgroundColor()) {
        mixInto(structure, double(color->r)), mixInto(structure, double(color->g)),
            mixInto(structure, double(color->b)), mixInto(structure, double(color->a));
        reading.polls = true;
    }
    if (layer.gradient()) reading.polls = true;
    if (layer.isAnimating()) reading.animating = true;
    if (const auto fade = layer.fadeState()) {
        mixInto(structure, fade->progress);
        reading.animating = true;
    }
    const auto& contents = layer.contents();
    if (const auto* bitmap = std::get_if<std::shared_ptr<const Bitmap>>(&contents)) {
        // Which picture, and how many were set: a window that draws into two pictures in turn
        // sets the one last looked at again after two quick frames, and only the count tells.
        auto& into = isContentLayer ? reading.hash : structure;
        mixInto(into, std::uint64_t(reinterpret_cast<std::uintptr_t>(bitmap->get())));
        mixInto(into, layer.contentsVersion());
        reading.polls = true;
        reading.contents.push_back(const_cast<Layer*>(&layer));
    } else if (const auto* drawable = std::get_if<std::shared_ptr<DrawableLayer>>(&contents)) {
        if (*drawable) reading.drawables.push_back(*drawable);
    } else if (const auto* pixels = std::get_if<std::shared_ptr<PixelLayer>>(&contents)) {
        if (*pixels) reading.pixels.push_back(*pixels);
    } else if (const auto* surface = std::get_if<std::shared_ptr<SharedSurface>>(&contents)) {
        // Which surface, and how often it was written: a view alternates two surfaces, whose
        // seeds alone may be equal.
        if (*surface) {
            mixInto(structure, std::uint64_t(reinterpret_cast<std::uintptr_t>(surface->get())));
            mixInto(structure, std::uint64_t((*surface)->seed()));
        }
        reading.polls = true;
        reading.contents.push_back(const_cast<Layer*>(&layer));
    } else if (std::holds_alternative<std::monostate>(contents)) {
        // Nothing shown yet: the first picture or frame set here (a scene view's, which may come
        // after the window was first looked at, in a tree nothing else makes the server look at
        // again) is announced like the later ones.
        reading.contents.push_back(const_cast<Layer*>(&layer));
    }
    mixInto(structure, std::uint64_t(layer.sublayers().size()));
    for (const auto& sublayer : layer.sublayers())
        fingerprintLayer(*sublayer, reading);
}

} // namespace

LayerTreeFingerprint LayerTreeFingerprint::of(const Window& window) {
    LayerTreeFingerprint reading;
    mixInto(reading.structure, window.presentationAlphaValue());
    fingerprintLayer(*window.contentLayer(), reading, true);
    mixInto(reading.hash, reading.structure);
    // A window fading or changing its frame is followed step by step.
    if (window.isAnimating()) reading.animating = true;
    return reading;
}

} // namespace tessaly::platform
