#pragma once

#include "Platform/UI/AnyView.hpp"

#include <functional>

namespace tessaly::platform {

// Takes all the room offered and builds its content from the size it got (content at the
// top-left). The content is rebuilt whenever that size changes.
AnyView GeometryReader(std::function<AnyView(Size)> content);

} // namespace tessaly::platform
