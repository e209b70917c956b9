#include "Platform/UI/ScrollView.hpp"

#include "Platform/UI/ViewNode.hpp"

#include <algorithm>
#include <memory>

namespace tessaly::platform {

namespace {

struct ScrollState {
    double offset = 0;
    double limit = 0;
};

class ScrollViewDescription final : public ViewDescription {
public:
    ScrollViewDescription(Axis axis, AnyView content) : mAxis(axis), mContent(std::move(content)) {}

    void build(ViewNode& node) const override {
        node.handlers.clipsContent = !node.environment.isOffscreen;
        std::weak_ptr<ViewNode> weak = node.weak_from_this();
        const Axis axis = mAxis;
        node.handlers.scroll = [weak, axis](const ScrollEvent& event) {
            auto held = weak.lock();
            if (!held) return false;
            auto& state = held->data<ScrollState>();
            const double delta = axis == Axis::vertical ? event.deltaY : event.deltaX;
            const double offset = std::clamp(state.offset - delta, 0.0, state.limit);
            if (offset == state.offset) return false;
            state.offset = offset;
            held->setNeedsRebuild();
            return true;
        };
        node.reconcile({mContent});
    }

    Size sizeThatFits(ViewNode& node, ProposedSize p) const override {
        if (node.childCount() == 0) return p.replacingUnspecified({0, 0});
        const Size content = node.child(0).measure(contentProposal(p));
        if (node.environment.isOffscreen) return content;
        // As large as offered on both axes; the content's size where nothing is offered.
        return {p.width.value_or(content.width), p.height.value_or(content.height)};
    }

    std::vector<Rect> arrange(ViewNode& node, Size size) const override {
        if (node.childCount() == 0) return {};
        const Size content = node.child(0).measure(contentProposal(ProposedSize::of(size)));
        auto& state = node.data<ScrollState>();
        state.limit = std::max(0.0, along(content, mAxis) - along(size, mAxis));
        state.offset = std::clamp(state.offset, 0.0, state.limit);
        if (mAxis == Axis::vertical) return {{(size.width - content.width) / 2, -state.offset, content.width, content.height}};
        return {{-state.offset, (size.height - content.height) / 2, content.width, content.height}};
    }

    void draw(ViewNode& node, DrawContext& context) const override {
        if (!node.handlers.clipsContent) {
            node.drawChildren(context);
            return;
        }
        context.list.add(PushRecord{.clip = Path::rect(context.bounds)});
        node.drawChildren(context);
        context.list.add(PopRecord{});
    }

private:
    ProposedSize contentProposal(ProposedSize p) const {
        p.along(mAxis).reset();
        return p;
    }

    Axis mAxis;
    AnyView mContent;
};

} // namespace

AnyView ScrollView(Axis axis, AnyView content) {
    return AnyView(std::make_shared<ScrollViewDescription>(axis, std::move(content)));
}

} // namespace tessaly::platform
