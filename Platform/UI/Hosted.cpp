/*
 * Shows a picture that something else draws, and tells that drawer when to start, resize, pause
 * and stop. Building a node swaps the surface when another one is given, placement passes on size,
 * scale and visibility, and drawing asks for the current picture. The node's state remembers what
 * the surface was last told, so that placement calls its hooks only on a change.
 */
#include "Platform/UI/Hosted.hpp"

#include "Platform/UI/ViewNode.hpp"

#include <cmath>

namespace tessaly::platform {

namespace {

struct HostedState {
    std::shared_ptr<HostedSurface> surface;
    Size size;
    // Zero differs from any real display scale, so the first placement calls update even when the
    // size is empty.
    double scale = 0;
    bool paused = true;
};

class HostedDescription final : public ViewDescription {
public:
    explicit HostedDescription(std::shared_ptr<HostedSurface> surface) : mSurface(std::move(surface)) {}

    void build(ViewNode& node) const override {
        auto& state = node.data<HostedState>();
        if (state.surface != mSurface) {
            if (state.surface) state.surface->dismantle();
            state = HostedState();
            state.surface = mSurface;
            mSurface->make();
            // The handler of the surface replaced would otherwise dismantle it a second time when
            // the node is removed.
            node.onRemove().clear();
            node.onRemove().push_back([surface = mSurface] {
                surface->setPaused(true);
                surface->dismantle();
            });
        }
        node.reconcile({});
    }

    Size sizeThatFits(ViewNode&, ProposedSize p) const override { return p.replacingUnspecified(); }

    void placeChildren(ViewNode& node, Size size) const override {
        auto& state = node.data<HostedState>();
        const double scale = node.environment.displayScale;
        if (size != state.size || scale != state.scale) {
            state.size = size;
            state.scale = scale;
            state.surface->update(size, scale);
        }
        // This comes after update, so a surface has its size before it is told to run. An empty
        // frame pauses it as a hidden window does.
        const bool paused = !node.environment.isVisible || size.width <= 0 || size.height <= 0;
        if (paused != state.paused) {
            state.paused = paused;
            state.surface->setPaused(paused);
        }
    }

    void draw(ViewNode& node, DrawContext& context) const override {
        const auto& state = node.data<HostedState>();
        auto contents = state.surface ? state.surface->contents() : nullptr;
        if (!contents) return;
        // A picture of the frame's size in pixels rounded up, as a surface draws itself, goes on
        // pixel for pixel: stretched by the fraction of a pixel, each new frame would be sampled
        // anew.
        Rect destination = context.bounds;
        // At scale 2 a frame 100.3 wide covers 200.6 pixels, so a picture 201 wide is drawn 100.5
        // points wide.
        const double scale = state.scale;
        if (scale > 0 && contents->width() == int(std::ceil(destination.width * scale)) &&
            contents->height() == int(std::ceil(destination.height * scale))) {
            destination.width = contents->width() / scale;
            destination.height = contents->height() / scale;
        }
        context.list.add(ImageRecord{std::move(contents), destination, {}});
    }

private:
    std::shared_ptr<HostedSurface> mSurface;
};

} // namespace

AnyView Hosted(std::shared_ptr<HostedSurface> surface) {
    return AnyView(std::make_shared<HostedDescription>(std::move(surface)));
}

} // namespace tessaly::platform
