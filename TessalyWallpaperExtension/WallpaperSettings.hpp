#pragma once

#include "Platform/Ipc/IpcValue.hpp"
#include "TessalyWallpaperExtension/SettingsViewModels.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace tessaly::extension {

class WallpaperStore;

// The plug-in's one settings entry: a group "tessaly" holding the wallpaper the application last
// published, with the plug-in's thumbnail; the same view model for the desktop and the screen
// saver. (Not the application's settings model.) Runs on the store's queue.
namespace WallpaperSettings {

// The view models sent when no thumbnail can be had: a desktop view model without groups.
const SettingsViewModels& empty();

// The record tree from the store's record and thumbnail.
SettingsViewModels models(WallpaperStore& store);
// The agent's settings object for models(store); none when it cannot be made.
std::optional<platform::IpcValue> viewModels(WallpaperStore& store);

// "file://" and the percent-encoded absolute path.
std::string fileURL(const std::filesystem::path& path);

} // namespace WallpaperSettings

} // namespace tessaly::extension
