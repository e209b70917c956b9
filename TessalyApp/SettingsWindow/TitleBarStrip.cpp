#include "TessalyApp/SettingsWindow/TitleBarStrip.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"

namespace tessaly {

using namespace platform;

namespace {

// Drag handling shared by the strip and the edges: the first step starts the drag.
AnyView dragging(AnyView area, std::shared_ptr<const WindowControls> controls, std::optional<WindowEdge> edge,
                 double minimumDistance) {
    return area.onDrag(
        {.minimumDistance = minimumDistance},
        [controls, edge](const DragValue&) {
            if (controls->dragChanged) controls->dragChanged(edge);
        },
        [controls](const DragValue&) {
            if (controls->dragEnded) controls->dragEnded();
        });
}

} // namespace

AnyView TitleBarStrip::body(ViewContext&) const {
    if (!controls) return Rectangle().fill(Color::clear()).allowsHitTesting(false);
    const auto controls = this->controls;
    return dragging(Rectangle()
                        .fill(Color::clear())
                        .contentShape(Rectangle())
                        .onTap([controls] { if (controls->titleDoubleClicked) controls->titleDoubleClicked(); }, 2),
                    controls, std::nullopt, kMoveThreshold)
        .accessibilityHidden(true);
}

AnyView WindowEdges::body(ViewContext&) const {
    if (!controls) return EmptyView();
    const double t = kThickness;
    const auto handle = [&](WindowEdge edge, FrameOptions frame, Align alignment) {
        return dragging(Rectangle().fill(Color::clear()).contentShape(Rectangle()).frame(frame), controls, edge, 0)
            .frame(Frame::fill(), alignment);
    };
    const double corner = 3 * t;
    return ZStack({
               handle(WindowEdge::top, {.height = t, .maxWidth = kInfinity}, Align::top()),
               handle(WindowEdge::bottom, {.height = t, .maxWidth = kInfinity}, Align::bottom()),
               handle(WindowEdge::left, {.width = t, .maxHeight = kInfinity}, Align::leading()),
               handle(WindowEdge::right, {.width = t, .maxHeight = kInfinity}, Align::trailing()),
               handle(WindowEdge::topLeft, Frame::size(corner, t), Align::topLeading()),
               handle(WindowEdge::topRight, Frame::size(corner, t), Align::topTrailing()),
               handle(WindowEdge::bottomLeft, Frame::size(corner, corner), Align::bottomLeading()),
               handle(WindowEdge::bottomRight, Frame::size(corner, corner), Align::bottomTrailing()),
           })
        .accessibilityHidden(true);
}

} // namespace tessaly
