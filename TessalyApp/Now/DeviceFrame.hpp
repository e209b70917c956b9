#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/ShapeStyle.hpp"

namespace tessaly {

// A display drawn as the device itself: its picture in a dark bezel, on a laptop base (with a
// camera housing) or on a monitor stand, with an accent ring while highlighted and a quiet ring
// while hovered. Its size is the bezelled front (`screen`) plus the base or stand below it.
struct DeviceFrame {
    static const platform::Color bezelColor;
    static const platform::DynamicColor baseMetal;
    static const platform::DynamicColor shadeMetal;

    bool isLaptop = false;
    platform::Size screen;
    bool highlighted = false;
    bool hovering = false;
    platform::AnyView content;

    // The sizes the drawing is made of, for a front of width `w`.
    struct Metrics {
        double bezel, outerRadius, screenRadius, baseHeight, standHeight;
    };
    static Metrics metrics(double w);

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
