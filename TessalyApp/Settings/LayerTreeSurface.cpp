/*
 * Turns a live layer tree into a bitmap that is cached until something changes. Resuming attaches
 * a display link to the host's window; each of its frames asks the subclass whether the tree
 * changed and, if so, drops the picture and notifies the handler. The next call to contents() then
 * makes a new one. A cached picture exists only while the dirty flag is clear, so both must change
 * together.
 */
#include "TessalyApp/Settings/LayerTreeSurface.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Virtual/Compositor.hpp"
#include "Platform/Windowing/Window.hpp"

#include <cmath>
#include <functional>
#include <type_traits>
#include <variant>

namespace tessaly {

using namespace platform;

LayerTreeSurface::~LayerTreeSurface() {
    if (mLink) mLink->invalidate();
}

void LayerTreeSurface::update(Size points, double pixelsPerPoint) {
    mSize = points;
    // A zero or negative scale falls back to 1, as contents() multiplies the bitmap's size by it.
    mScale = pixelsPerPoint > 0 ? pixelsPerPoint : 1;
    resized(points);
    invalidate();
}

void LayerTreeSurface::setPaused(bool paused) {
    mPaused = paused;
    // Attaching comes before the link is unpaused, since it may replace the link; a new one takes
    // its paused state from mPaused, set above.
    if (!paused) attach();
    if (mLink) mLink->setPaused(paused);
    pausedChanged(paused);
    if (!paused) invalidate();
}

void LayerTreeSurface::dismantle() {
    if (mLink) mLink->invalidate();
    mLink.reset();
    mPicture.reset();
}

// Follows the window that shows the page: a new one brings a new display link.
void LayerTreeSurface::attach() {
    const auto window = mHost.window ? mHost.window() : nullptr;
    // Nothing to do if the window is the same and has its link, or if there is still none. After
    // dismantle() the window is remembered but the link is gone, so this goes on and makes a new
    // one.
    if (window == mWindow.lock() && (mLink || !window)) return;
    if (mLink) mLink->invalidate();
    mLink.reset();
    mWindow = window;
    windowChanged(window);
    if (!window) return;
    // The surface owns the link, so a strong pointer in the link's callback could keep both alive
    // for good.
    std::weak_ptr<LayerTreeSurface> weak = weak_from_this();
    mLink = window->makeDisplayLink([weak](const DisplayLinkFrame&) {
        if (const auto self = weak.lock()) self->frame();
    });
    mLinkRate.reset();
    pace();
    mLink->setPaused(mPaused);
}

void LayerTreeSurface::pace() {
    const auto rate = framesPerSecond();
    if (!mLink || rate == mLinkRate) return;
    mLinkRate = rate;
    mLink->setPreferredFramesPerSecond(rate.value_or(0));
}

void LayerTreeSurface::invalidate() {
    // Several changes before the next picture give one notification; contents() clears the flag
    // and so allows another.
    if (mDirty) return;
    mDirty = true;
    mPicture.reset();
    if (mNeedsDisplay) mNeedsDisplay();
}

void LayerTreeSurface::frame() {
    if (mPaused) return;
    pace();
    if (changedSinceLastPicture()) invalidate();
}

namespace {

// The result depends on the order of the values, so two sublayers trading places normally changes
// the fingerprint.
void mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

void mix(std::size_t& seed, double value) {
    mix(seed, std::hash<double>{}(value));
}

std::size_t contentsIdentity(const LayerContents& contents) {
    return std::visit(
        [](const auto& value) -> std::size_t {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return 0;
            else
                return std::hash<const void*>{}(value.get());
        },
        contents);
}

} // namespace

// Walks the tree depth first, using presentation values so that a running animation counts as a
// change. The cast of the hidden flag is needed: a bare bool would be ambiguous between the two
// mix overloads.
std::size_t LayerTreeSurface::fingerprint(const Layer& layer) {
    std::size_t seed = layer.sublayers().size();
    mix(seed, std::size_t(layer.isHidden()));
    mix(seed, contentsIdentity(layer.contents()));
    // A new picture may take the address of one freed before it.
    mix(seed, std::size_t(layer.contentsVersion()));
    mix(seed, layer.presentationOpacity());
    const Rect frame = layer.presentationFrame();
    for (double value : {frame.x, frame.y, frame.width, frame.height}) mix(seed, value);
    if (const auto fade = layer.fadeState()) {
        mix(seed, contentsIdentity(fade->from));
        mix(seed, fade->progress);
    }
    for (const auto& sublayer : layer.sublayers()) mix(seed, fingerprint(*sublayer));
    return seed;
}

std::shared_ptr<const Bitmap> LayerTreeSurface::contents() const {
    if (mPicture) return mPicture;
    if (auto whole = wholePicture()) {
        mPicture = std::move(whole);
        mDirty = false;
        return mPicture;
    }
    // Rounded up so that a partly covered pixel isn't cut off: 100.5 points at scale 1.5 is
    // 150.75, giving 151 pixels.
    const int width = int(std::ceil(mSize.width * mScale));
    const int height = int(std::ceil(mSize.height * mScale));
    const auto root = rootLayer();
    if (width < 1 || height < 1 || !root) return nullptr;
    auto picture = std::make_shared<Bitmap>(width, height);
    Canvas canvas(*picture);
    canvas.scale(mScale, mScale);
    // The root stands where its engine view put it; draw it at the surface's origin.
    const Rect frame = root->frame();
    // Applied after the scale, so the shift is in points: a root at x 40 moves by 80 pixels at
    // scale 2.
    canvas.translate(-frame.x, -frame.y);
    Compositor::drawLayerTree(canvas, *root);
    mPicture = std::move(picture);
    mDirty = false;
    return mPicture;
}

AnyView HostedLayerTree::body(ViewContext& cx) const {
    const auto redraws = cx.state<int>(0);
    (void)redraws.get();
    // Adding one gives the state a new value each time, which is what makes this node rebuild and
    // fetch the picture again.
    surface->setNeedsDisplayHandler([redraws] { redraws.set(redraws.get() + 1); });
    return Hosted(surface);
}

} // namespace tessaly
