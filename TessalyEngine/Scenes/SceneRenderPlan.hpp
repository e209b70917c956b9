#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <string_view>

namespace tessaly {

struct SceneType;

// How a scene view renders on the device it has: how many samples and how many pixels per point.
//
// On a hardware GPU a view renders at the smallest of the scene's renderScaleLimit, the view's
// maxRenderScale and the base scale (the window's backing scale), with the samples the scene asks
// for. A CPU rasteriser (Mesa's llvmpipe or softpipe) pays for every pixel and every sample on the
// processor, so there a view takes one sample and, when the view is large, renders fewer pixels:
// no more than the scene's pixel budget (what it draws at 30 frames per second on four rasteriser
// threads), never below the scene's lowest scale (below which its picture turns blocky), and
// never above the hardware scale. The smaller frame is stretched over the view's bounds with
// bilinear filtering where it is shown.
namespace SceneRenderPlan {

// The limits of one scene on a CPU rasteriser: the most pixels a frame may have and the lowest
// scale (pixels per point) it may be drawn at.
struct SoftwareLimits {
    double pixelBudget;
    double lowestScale;
};

// True when a GL_RENDERER string names one of Mesa's CPU rasterisers.
bool isSoftwareRasteriser(std::string_view rendererName);
SoftwareLimits softwareLimits(std::string_view sceneID);

// The samples a view of `type` renders with when its host asks for `requested`.
int sampleCount(const SceneType& type, int requested, bool software);
// The pixels per point of a view of `points` showing a scene of `type`.
double scale(const SceneType& type, platform::Size points, double maxRenderScale, double baseScale,
             bool software);

} // namespace SceneRenderPlan
} // namespace tessaly
