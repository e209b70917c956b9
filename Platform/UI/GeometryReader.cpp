/*
 * Builds a view's content from the size it is given, which is known only during layout. Each node
 * keeps the last size it was placed at; placement rebuilds the content when that size changes,
 * then measures the content and puts it at the top-left.
 */
#include "Platform/UI/GeometryReader.hpp"

#include "Platform/UI/ViewNode.hpp"

namespace tessaly::platform {

namespace {

struct GeometryState {
    std::optional<Size> size;
};

class GeometryReaderDescription final : public ViewDescription {
public:
    explicit GeometryReaderDescription(std::function<AnyView(Size)> content) : mContent(std::move(content)) {}

    void build(ViewNode& node) const override {
        // No size is known before the first placement, so an empty view stands in; later builds
        // call the current content function with the remembered size.
        const auto& state = node.data<GeometryState>();
        node.reconcile({state.size ? mContent(*state.size) : AnyView()});
    }

    Size sizeThatFits(ViewNode&, ProposedSize p) const override { return p.replacingUnspecified(); }

    void placeChildren(ViewNode& node, Size size) const override {
        auto& state = node.data<GeometryState>();
        if (state.size != size) {
            state.size = size;
            node.reconcile({mContent(size)});
        }
        for (auto& child : node.children()) {
            const Size s = child->measure(ProposedSize::of(size));
            child->place({0, 0, s.width, s.height});
        }
    }

private:
    std::function<AnyView(Size)> mContent;
};

} // namespace

AnyView GeometryReader(std::function<AnyView(Size)> content) {
    return AnyView(std::make_shared<GeometryReaderDescription>(std::move(content)));
}

} // namespace tessaly::platform
