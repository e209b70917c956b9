#pragma once

#include "Platform/UI/AnyView.hpp"

namespace tessaly::platform {

// Content at its ideal length along `axis`, seen through a frame as large as offered and moved
// by scroll events (clamped to the content). Off screen it lays out at the content's ideal size,
// so a picture shows everything.
AnyView ScrollView(Axis axis, AnyView content);
inline AnyView ScrollView(AnyView content) { return ScrollView(Axis::vertical, std::move(content)); }

} // namespace tessaly::platform
