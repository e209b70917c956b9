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
    // False for a window that only hides what lies behind it (one of tessaly's own): its top
    // catches nothing.
    bool catches = true;
    bool operator==(const Window&) const = default;
};

// The visible pieces of the windows' top edges, windows given front to back. A window in front
// (catching or not) whose frame spans another's top edge cuts its extent out of that edge;
// pieces narrower than 24 points are dropped. A piece's id is (window id << 8) | its index among the window's pieces.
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

// How far each kind of edge is inset and how deep snow may lie on it. The defaults are the live
// desktop's; pictures made for other purposes may choose their own.
struct EdgeSettings {
    float windowInset = 8;
    float windowMaxPile = 14;
    float dockInset = 12;
    float dockMaxPile = 16;
    float groundMaxPile = 30;
    bool operator==(const EdgeSettings&) const = default;
};

// A desktop's landing surfaces in the order the weather expects them: the tops of the landing
// windows (front to back, among them the ones that only hide the tops behind them), the Dock's top when there is one, and last the ground under all the
// windows (landing or not) and the Dock.
std::vector<Surface> desktop(std::span<const Window> landingFrontToBack,
                             std::span<const ScreenRect> allWindows,
                             const std::optional<ScreenRect>& dock, Float2 screenSize,
                             const EdgeSettings& edges = {});

// The whole bottom of the screen with nothing hidden and no ceilings: what the weather lands on
// when it falls behind the windows.
Surface bareGround(Float2 screenSize, float maxPile = EdgeSettings{}.groundMaxPile);

} // namespace SurfaceBuilder

} // namespace tessaly
