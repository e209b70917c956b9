#include "Platform/UI/CanvasView.hpp"

#include "Platform/UI/ViewNode.hpp"

namespace tessaly::platform {

namespace {

class CanvasViewDescription final : public ViewDescription {
public:
    explicit CanvasViewDescription(std::function<void(Canvas&, Size)> draw) : mDraw(std::move(draw)) {}
    Size sizeThatFits(ViewNode&, ProposedSize p) const override { return p.replacingUnspecified(); }
    void draw(ViewNode&, DrawContext& context) const override {
        context.list.add(CustomRecord{mDraw, context.bounds});
    }

private:
    std::function<void(Canvas&, Size)> mDraw;
};

} // namespace

AnyView CanvasView(std::function<void(Canvas&, Size)> draw) {
    return AnyView(std::make_shared<CanvasViewDescription>(std::move(draw)));
}

} // namespace tessaly::platform
