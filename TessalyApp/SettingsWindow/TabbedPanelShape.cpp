/*
 * Traces the outline in one closed run, from the tab's top edge down its right side, round the
 * body and back up its left side. The shape wrapper hands the tab offset over as animatable data
 * and calls the same tracing again for each value it is given.
 */
#include "TessalyApp/SettingsWindow/TabbedPanelShape.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

Path TabbedPanelShape::path(const Rect& rect) const {
    const double minX = rect.minX(), maxX = rect.maxX(), minY = rect.minY(), maxY = rect.maxY();
    const double off = std::max(0.0, tabOffset);
    const double r = radius;
    // The body's top-left corner and the tab's left foot share an edge `off` long, so each may use
    // half: with radius 14, offset 10 gives 5, offset 40 gives 14 and offset 0 a straight side.
    const double ri = std::min(off / 2, r);
    const double tabL = minX + off, tabR = tabL + tabWidth, top = minY + tabHeight;

    Path path;
    // Starting mid-edge leaves both top corners of the tab a straight run to curve from.
    path.moveTo({tabL + tabWidth / 2, minY});
    // A rounded corner at `corner` towards `next`; a straight line where the two coincide.
    const auto corner = [&](Point at, Point next, double radius) {
        // Happens when the tab ends exactly at the panel's right edge (tabR == maxX), where an arc
        // would have no direction to turn to.
        if (at == next) path.lineTo(at);
        else path.arcTo(at, next, radius);
    };
    if (r < 0.5) {
        for (const Point p : {Point{tabR, minY}, Point{tabR, top}, Point{maxX, top}, Point{maxX, maxY}, Point{minX, maxY}})
            path.lineTo(p);
    } else {
        corner({tabR, minY}, {tabR, top}, r);
        corner({tabR, top}, {maxX, top}, r);
        corner({maxX, top}, {maxX, maxY}, r);
        corner({maxX, maxY}, {minX, maxY}, r);
        corner({minX, maxY}, {minX, top}, r);
    }
    if (ri < 0.5) {
        path.lineTo({minX, top});
        path.lineTo({tabL, top});
    } else {
        corner({minX, top}, {tabL, top}, ri);
        corner({tabL, top}, {tabL, minY}, ri);
    }
    if (r >= 0.5) corner({tabL, minY}, {tabR, minY}, r);
    else path.lineTo({tabL, minY});
    path.closeSubpath();
    return path;
}

Shape TabbedPanelShape::shape() const {
    // Copied so that the closure does not depend on this object's lifetime.
    const TabbedPanelShape fixed = *this;
    return Shape(
        [fixed](const Rect& bounds, const std::vector<double>& data) {
            TabbedPanelShape shape = fixed;
            if (!data.empty()) shape.tabOffset = data[0];
            return shape.path(bounds);
        },
        {tabOffset});
}

} // namespace tessaly
