#pragma once

#include <string>
#include <string_view>
#include <vector>

// Small text helpers the catalogue's file reading and its search share; defined in
// WallpaperCatalogFile.cpp. Internal to the catalogue: not part of its interface.
namespace tessaly::WallpaperCatalog {

// The text as searches compare it: case-folded and composed (NFC), in every script.
std::string lowercased(std::string text);

// The pieces of the text between spaces, empty pieces dropped.
std::vector<std::string> words(std::string_view text);

} // namespace tessaly::WallpaperCatalog
