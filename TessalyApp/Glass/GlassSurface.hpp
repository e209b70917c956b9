#pragma once

#include "Platform/UI/AnyView.hpp"

namespace tessaly {

// Turns `content` into a glass surface of its own size: a rounded rectangle of `fill` behind it
// with a soft drop shadow (strength `shadow`: 1 normal, 0 none), and over it a 1 pt inside edge
// and a top highlight rim, neither of which takes clicks.
platform::AnyView glassSurface(platform::AnyView content, double radius, platform::ShapeStyle fill, double shadow);

} // namespace tessaly
