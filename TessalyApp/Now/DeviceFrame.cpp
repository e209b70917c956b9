/*
 * Builds a miniature display from the inside out: the content is clipped to the screen, padded by
 * a bezel, ringed and shadowed, then stacked on a base or stand. metrics() derives the sizes from
 * the front's width and body() hands them to the two helpers, so the parts keep their proportions
 * as the miniature grows.
 */
#include "TessalyApp/Now/DeviceFrame.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

const Color DeviceFrame::bezelColor = Color::rgb(0.09f, 0.09f, 0.09f);
const DynamicColor DeviceFrame::baseMetal{.light = Color::rgb8(0xC9, 0xCB, 0xD1), .dark = Color::rgb8(0x5A, 0x5C, 0x62)};
const DynamicColor DeviceFrame::shadeMetal{.light = Color::rgb8(0xA8, 0xAA, 0xB0), .dark = Color::rgb8(0x40, 0x42, 0x48)};

// Each size is a share of the width with a floor that keeps it visible in small miniatures. At w =
// 100 the bezel would be 2.2 and becomes 2.5, while the stand keeps its 13; at w = 200 they are
// 4.4 and 26.
DeviceFrame::Metrics DeviceFrame::metrics(double w) {
    return {.bezel = std::max(0.022 * w, 2.5),
            .outerRadius = std::max(0.035 * w, 4.0),
            .screenRadius = std::max(0.018 * w, 2.0),
            .baseHeight = std::max(0.045 * w, 5.0),
            .standHeight = std::max(0.13 * w, 12.0)};
}

namespace {

AnyView base(double w, double hb) {
    const auto slab = UnevenRoundedRectangle({.topLeft = 1, .topRight = 1, .bottomRight = 0.8 * hb, .bottomLeft = 0.8 * hb})
                          .fill(DeviceFrame::baseMetal)
                          .frame({.width = 1.12 * w, .height = hb});
    const auto groove = UnevenRoundedRectangle({.bottomRight = 0.3 * hb, .bottomLeft = 0.3 * hb})
                            .fill(DeviceFrame::shadeMetal)
                            .frame({.width = 0.16 * w, .height = 0.4 * hb});
    return slab.overlay(groove, Align::top()).padding({.top = 1});
}

AnyView stand(double w, double hs) {
    // The two shares add up to the whole height: for hs = 26, a neck of 18.72 and a foot of 7.28.
    return VStack(HAlign::center, 0,
                  {Rectangle().fill(DeviceFrame::shadeMetal).frame({.width = 0.1 * w, .height = 0.72 * hs}),
                   RoundedRectangle(2).fill(DeviceFrame::baseMetal).frame({.width = 0.32 * w, .height = 0.28 * hs})});
}

} // namespace

AnyView DeviceFrame::body(ViewContext&) const {
    const double w = screen.width, h = screen.height;
    const auto m = metrics(w);
    // The padding by the bezel further down restores what is subtracted here, so the front comes
    // out at `screen`. The floor of zero keeps a front narrower than two bezels from asking for a
    // negative size.
    AnyView picture = content.frame({.width = std::max(w - 2 * m.bezel, 0.0), .height = std::max(h - 2 * m.bezel, 0.0)})
                          .clipShape(RoundedRectangle(m.screenRadius));
    if (isLaptop) {
        const auto camera = UnevenRoundedRectangle({.bottomRight = 2, .bottomLeft = 2})
                                .fill(bezelColor)
                                .frame({.width = 0.13 * w, .height = std::max(1.3 * m.bezel, 2.5)});
        picture = picture.overlay(camera, Align::top());
    }
    // Highlight wins over hover; with neither, the ring is still there in a clear colour.
    ShapeStyle ring = Color::clear();
    double lineWidth = 1.5;
    if (highlighted) {
        ring = Glass::accent;
        lineWidth = 2.5;
    } else if (hovering) {
        ring = withOpacity(Glass::dim, 0.7);
    }
    const auto front = picture.padding(m.bezel)
                           .background(RoundedRectangle(m.outerRadius).fill(bezelColor))
                           .overlay(RoundedRectangle(m.outerRadius)
                                        .strokeBorder(ring, {.lineWidth = lineWidth})
                                        .frame({.width = w + 8, .height = h + 8})
                                        .animation(Animation::easeOut(0.16), highlighted))
                           .shadow({.color = Color::black(0.18f), .radius = 4, .y = 2});
    return VStack(HAlign::center, 0, {front, isLaptop ? base(w, m.baseHeight) : stand(w, m.standHeight)});
}

} // namespace tessaly
