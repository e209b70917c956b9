#pragma once

#include "Platform/UI/AnyView.hpp"

namespace tessaly {

// A vertical rule between sections side by side: 1 pt of the line colour, as tall as allowed.
struct PanelDivider {
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
