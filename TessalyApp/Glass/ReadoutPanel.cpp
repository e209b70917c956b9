/*
 * Stacks the caption and content, then pads and widens them before adding the background, so the
 * box is drawn behind the padding and the full width as well.
 */
#include "TessalyApp/Glass/ReadoutPanel.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/Readout.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView ReadoutPanel::body(ViewContext&) const {
    std::vector<AnyView> rows;
    // Without a tag no row is added at all, so the stack's spacing of 5 leaves no gap above the
    // content.
    if (tag)
        rows.push_back(Text(L(*tag)).font(Font::system(10.5, FontWeight::medium)).foreground(Readout::dim).lineLimit(1));
    rows.push_back(content);
    return VStack(HAlign::leading, 5, std::move(rows))
        .padding({.top = 10, .leading = 13, .bottom = 10, .trailing = 13})
        .frame(Frame::fillWidth(), Align::leading())
        .background(RoundedRectangle(10).fill(Glass::well).overlay(
            RoundedRectangle(10).strokeBorder(Glass::panelEdge, {.lineWidth = 1})));
}

} // namespace tessaly
