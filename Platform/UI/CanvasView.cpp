#include "Platform/UI/CanvasView.hpp"

#include "Platform/UI/ViewNode.hpp"

namespace tessaly::platform {

namespace {

class CanvasViewDescription final : public ViewDescription {
public:
    CanvasViewDescription(std::function<void(Canvas&, Size)> draw, CanvasViewOptions options)
        : mDraw(std::move(draw)), mOptions(options) {}
    Size sizeThatFits(ViewNode&, ProposedSize p) const override { return p.replacingUnspecified(); }
    void draw(ViewNode&, DrawContext& context) const override {
        context.list.add(CustomRecord{mDraw, context.bounds, mIdentity, mOptions.backdropReach});
    }

private:
    std::function<void(Canvas&, Size)> mDraw;
    CanvasViewOptions mOptions;
    // One per description: the records of one draw the same until the view is built again. Held by
    // the records too, so a later description never takes its place by address.
    std::shared_ptr<const int> mIdentity = std::make_shared<const int>(0);
};

} // namespace

AnyView CanvasView(std::function<void(Canvas&, Size)> draw, CanvasViewOptions options) {
    return AnyView(std::make_shared<CanvasViewDescription>(std::move(draw), options));
}

} // namespace tessaly::platform
