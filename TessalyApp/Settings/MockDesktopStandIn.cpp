/*
 * Draws a make-believe desktop from plain shapes: a gradient sky, a window, a dock and a label.
 * The body takes the size it is given, has layout() turn it into rectangles, and places the shapes
 * from the top left corner.
 */
#include "TessalyApp/Settings/MockDesktopStandIn.hpp"

#include "Platform/UI/GeometryReader.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Glass.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

// Lengths are written for a width of 1280 and scaled by s. At 1280 by 800, s is 1, the dock's top
// is at 728 and the window gets min(526.4, 270) = 270 in height, with its top at 728 - 270 - 40 =
// 418.
MockDesktopStandIn::Layout MockDesktopStandIn::layout(Size size) {
    const double w = size.width, h = size.height;
    const double s = w / 1280;
    const double dockTop = h - 72 * s;
    // The lower bound wins on very flat sizes: at 1280 by 200 the height is 120 instead of 46.4,
    // and the window, held at y 40, reaches behind the dock.
    const double windowHeight = std::min(std::max(0.8 * (dockTop - 70 * s), 120 * s), 270 * s);
    const double dockWidth = std::min(0.5 * w, 620 * s);
    return {.window = {0.12 * w, std::max(40 * s, dockTop - windowHeight - 40 * s), 440 * s, windowHeight},
            .dock = {(w - dockWidth) / 2, dockTop, dockWidth, 64 * s},
            .scale = s};
}

AnyView MockDesktopStandIn::body(ViewContext&) const {
    return GeometryReader([](Size size) {
        const Layout at = layout(size);
        const double s = at.scale;
        // Children are drawn back to front, so the dock covers the window where they overlap. The
        // offsets count from the top left corner and rely on this alignment.
        return ZStack(Align::topLeading(),
                      {
                          Rectangle().fill(LinearGradientStyle{.stops = {{0, Color::rgb8(11, 16, 38)},
                                                                         {0.55, Color::rgb8(42, 42, 92)},
                                                                         {0.85, Color::rgb8(122, 74, 120)},
                                                                         {1, Color::rgb8(217, 130, 90)}}}),
                          RoundedRectangle(12 * s)
                              .fill(Color::rgb8(244, 244, 242))
                              .shadow({.color = Color::black(0.45f), .radius = 20 * s, .y = 18 * s})
                              .frame({.width = at.window.width, .height = at.window.height})
                              .offset(at.window.x, at.window.y),
                          RoundedRectangle(20 * s)
                              .fill(Color::white(0.20f))
                              .overlay(RoundedRectangle(20 * s).stroke(Color::white(0.32f), {.lineWidth = 1}))
                              .frame({.width = at.dock.width, .height = at.dock.height})
                              .offset(at.dock.x, at.dock.y),
                          LocalizedText("Live preview")
                              .font(Glass::labelFont)
                              .foreground(Color::white(0.7f))
                              .padding(12),
                      })
            .frame({.width = size.width, .height = size.height}, Align::topLeading());
    });
}

} // namespace tessaly
