#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "TessalyEngine/Scenes/EnergyDecision.hpp"
#include "TessalyEngine/Scenes/EnergyInputs.hpp"

#include <optional>
#include <span>

namespace tessaly {

// The pure rules that turn an energy snapshot into decisions for scenes and for the weather, and
// the geometry with which the energy monitor measures how much of a display windows cover.
namespace EnergyPolicy {

inline constexpr double fullyCovered = 0.995;
inline constexpr double mostlyCovered = 0.9;
// A scene's own event (a wake) drawn by a CPU rasteriser with the pointer away: the same event
// and motion at this frame rate and at this share of the planned pixels per point each way (a
// quarter of the pixels), and no faster than the scene's motion needs (a slow glow or mist at
// fewer frames still), until the user touches the scene.
inline constexpr int softwareWakeFPS = 20;
inline constexpr double softwareWakeDetail = 0.5;

// What the weather overlay does on one screen: suspend, or run with an optional frame-rate cap
// (no cap leaves it to the caller's own cap and the display).
struct WeatherVerdict {
    bool suspend = false;
    std::optional<int> cap;
    bool operator==(const WeatherVerdict&) const = default;
};

// Pause and its reason, frame-rate cap, render scale, detail and release delay for a live scene.
EnergyDecision decide(const EnergyInputs& inputs);
WeatherVerdict weather(const EnergyInputs& inputs);
// Whether the window-coverage measurement is needed at all: only while something could react.
bool watchesWindows(bool enabled, bool animating, bool othersAnimate, bool pausedByCover,
                    bool awake);
// The part of a display that windows can cover, in the display's global top-left coordinates:
// the visible frame (bottom-left coordinates of the screen list) moved onto the display and
// clipped to it; the whole display when the frames are empty or the clip is empty.
platform::Rect usableArea(const platform::Rect& display, const platform::Rect& screenFrame,
                          const platform::Rect& visibleFrame);
// The share of grid x grid sample points of an area hidden by some rectangle (rectangles in the
// area's own coordinates, origin at its top-left corner). 0 for an empty area or no rectangles.
// `grid` must be positive.
double covered(platform::Size display, std::span<const platform::Rect> windows, int grid);

} // namespace EnergyPolicy
} // namespace tessaly
