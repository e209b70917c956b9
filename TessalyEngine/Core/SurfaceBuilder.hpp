#pragma once

#include "TessalyEngine/Core/Float2.hpp"
#include "TessalyEngine/Core/ScreenRect.hpp"
#include "TessalyEngine/Core/Surface.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tessaly {

// Turns window and Dock frames into landing surfaces. All positions are in the screen's own
// top-left points; `screenSize` is (width, height).
namespace SurfaceBuilder {

inline constexpr std::uint64_t dockID = 0x1000000000000000ull;
inline constexpr std::uint64_t groundID = 0x2000000000000000ull;
// Id base reserved for edges taken from a shown wallpaper scene.
inline constexpr std::uint64_t sceneID = 0x0800000000000000ull;
// Window tops at or above this y sit in or just under the menu bar and catch nothing.
inline constexpr float menuBarClearance = 44;

struct Window {
    std::uint32_t id = 0; // the window number
    ScreenRect rect;
    bool operator==(const Window&) const = default;
};

// The visible pieces of the windows' top edges, windows given front to back. A window in front
// whose frame spans another's top edge cuts its extent out of that edge; pieces narrower than 24
// points are dropped. A piece's id is (window id << 8) | its index among the window's pieces.
std::vector<Surface> windowTops(std::span<const Window> frontToBack, Float2 screenSize, float inset,
                                float maxPile);

// The top of the Dock, when it is at least 24 points wide after the insets and its top lies
// inside the screen (1 < y < screen height - 4).
std::optional<Surface> dockTop(const ScreenRect& rect, Float2 screenSize, float inset,
                               float maxPile);

// The bottom of the screen. Windows reaching the bottom edge hide the ground under them; a Dock
// at or near the bottom caps the snow under it to the gap left below it.
Surface ground(Float2 screenSize, std::span<const ScreenRect> windows,
               const std::optional<ScreenRect>& dock, float maxPile);

} // namespace SurfaceBuilder

} // namespace tessaly
