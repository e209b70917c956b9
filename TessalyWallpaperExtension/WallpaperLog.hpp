#pragma once

#include <string_view>

namespace tessaly::extension {

// The plug-in's only diagnostic output: one line at the default level, subsystem
// "quaystone.tessaly.wallpaper", category "extension". Any thread.
void wallpaperLog(std::string_view message);

} // namespace tessaly::extension
