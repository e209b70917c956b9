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

// A clear area that does what the title strip does on a double click.
AnyView doubleClickable(std::shared_ptr<const WindowControls> controls) {
    return Rectangle()
        .fill(Color::clear())
        .contentShape(Rectangle())
        .onTap([controls] { if (controls->titleDoubleClicked) controls->titleDoubleClicked(); }, 2);
}

} // namespace

AnyView TitleBarStrip::body(ViewContext&) const {
    if (!controls) return Rectangle().fill(Color::clear()).allowsHitTesting(false);
    return dragging(doubleClickable(controls), controls, std::nullopt, kMoveThreshold).accessibilityHidden(true);
}

AnyView WindowEdges::body(ViewContext&) const {
    if (!controls) return EmptyView();
    const double t = kThickness;
    const auto handle = [&](WindowEdge edge, FrameOptions frame, Align alignment) {
        // The top edge and corners lie over the title strip: a double click there is the strip's,
        // so they resize only once the pointer goes as far as it must to move the window (a
        // resize handed to the window manager on the press would take the clicks).
        const bool overStrip = edge == WindowEdge::top || edge == WindowEdge::topLeft || edge == WindowEdge::topRight;
        AnyView area = overStrip ? doubleClickable(controls) : AnyView(Rectangle().fill(Color::clear()).contentShape(Rectangle()));
        return dragging(area.frame(frame), controls, edge, overStrip ? TitleBarStrip::kMoveThreshold : 0).frame(Frame::fill(), alignment);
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
