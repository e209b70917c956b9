#pragma once

#include "TessalyApp/Wallpaper/Wallpaper.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// Finding wallpapers in a list.
namespace WallpaperCatalog {

// The first wallpaper with that id; none for a none id or when absent.
std::optional<Wallpaper> wallpaper(const std::optional<std::string>& id, const std::vector<Wallpaper>& in);
// The lights tried for a light, the light itself first.
std::vector<Wallpaper::Light> lightOrder(Wallpaper::Light light);
// A candidate for the light: the current wallpaper when it already has it, else the first
// candidate of that light, trying the nearest lights in turn; the current one when none fits.
std::optional<Wallpaper> match(Wallpaper::Light light, const std::optional<Wallpaper>& current,
                               const std::vector<Wallpaper>& candidates);
// A candidate for the preset: the current wallpaper when it lists the preset, else the candidate
// that lists it earliest (list order on a tie); none when no candidate lists it.
std::optional<Wallpaper> match(const std::string& preset, const std::optional<Wallpaper>& current,
                               const std::vector<Wallpaper>& candidates);

} // namespace WallpaperCatalog

} // namespace tessaly
