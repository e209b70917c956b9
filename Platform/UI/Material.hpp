#pragma once

#include "Platform/Graphics/Canvas.hpp"
#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/Environment.hpp"

namespace tessaly::platform {

// The materials windows and views are backed with: what lies behind, blurred, saturated and
// tinted by the compositor.
enum class Material {
    titlebar, selection, menu, popover, sidebar, headerView, sheet, windowBackground, hudWindow,
    fullScreenUI, toolTip, contentBackground, underWindowBackground, underPageBackground,
    ultraThin, thin, regular, thick, ultraThick,
};

// How the compositor draws `material` in `appearance`.
BackdropFilter materialFilter(Material material, ColorScheme appearance);
// The flat colour that stands in for the material where nothing lies behind to blur.
Color materialFallbackColor(Material material, ColorScheme appearance);

// A view filled with a material: what is drawn before it in the same window, under `shape`,
// blurred, saturated and tinted (a material within the window). As large as offered.
AnyView MaterialView(Material material, const Shape& shape);
AnyView MaterialView(Material material);

} // namespace tessaly::platform
