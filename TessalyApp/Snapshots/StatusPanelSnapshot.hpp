#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

struct SnapshotDesk;
struct Wallpaper;

// The status panel with sample content (a scene wallpaper and a picture wallpaper), light and
// dark, and the full-window scene customiser.
namespace StatusPanelSnapshot {

// The picture of the dice scene that the scene panel (and the customiser's stage) show, read
// from the output folder; the program does not draw it.
inline constexpr const char* kDiceStill = "scene-dice-native.png";

// The file names for a catalogue with or without a built-in picture.
std::vector<std::string> names(bool hasPicture);

// The sample wallpapers: the dice scene (else the first built-in scene) and the first built-in
// picture.
std::optional<Wallpaper> sceneWallpaper();
std::optional<Wallpaper> pictureWallpaper();

// Writes the pictures into `folder` (which must exist); returns their paths in order. Throws
// noDefaults, before anything is written, when there is no built-in scene. The customiser is
// drawn over the scene models of `desk`.
std::vector<std::string> render(const std::string& folder, SnapshotDesk& desk);

} // namespace StatusPanelSnapshot

} // namespace tessaly
