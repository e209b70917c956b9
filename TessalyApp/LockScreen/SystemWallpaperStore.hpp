#pragma once

#include "Platform/Foundation/PropertyList.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// Pure functions over the decoded system wallpaper store: a dictionary whose holders
// ("AllSpacesAndDisplays", "SystemDefault", "Displays"/<display>, "Spaces"/<space>/"Default",
// "Spaces"/<space>/"Displays"/<display>) keep a "Desktop" and an "Idle" (screen saver) choice.
// Every key these functions do not name is kept exactly as it was.
//
// A choice is ours when its provider is the plug-in's; a mirror picture when it mentions the
// desktop-picture mirror's folder; the user's own otherwise.
namespace SystemWallpaperStore {

using Store = platform::PropertyList::Dictionary;
using Path = std::vector<std::string>;
// Holder key → {"Desktop": choice, "Idle": choice}: the user's own choices before an election.
using Journal = std::map<std::string, platform::PropertyList::Dictionary>;

inline constexpr std::string_view mirrorNeedle = "/tessaly/Lock";

// The value reached by following the keys through dictionaries; an empty path gives the value
// itself (for the store overload: nothing).
const platform::PropertyList* value(const Path& path, const platform::PropertyList& store);
const platform::PropertyList* value(const Path& path, const Store& store);
// Stores the value at the path (removes the last key for no value); missing or non-dictionary
// steps become new dictionaries. An empty path does nothing.
void set(std::optional<platform::PropertyList> value, const Path& path, Store& store);
// Whether the needle occurs in a string (also after percent-decoding), in UTF-8 data, or in any
// value of a dictionary or item of an array. Keys are not searched.
bool mentions(const platform::PropertyList* value, std::string_view needle);
// "Content" → "Choices"[0] → "Provider".
std::optional<std::string> provider(const platform::PropertyList* choice);

std::vector<Path> desktopHolders(const Store& store);
std::vector<Path> idleHolders(const Store& store);
std::string holderKey(const Path& path);
Path path(std::string_view key);

// The plug-in's choice as written into each elected holder.
platform::PropertyList::Dictionary entry(std::string_view provider, std::string_view configuration,
                                         double now);
// Makes the plug-in every holder's "Desktop" choice, journaling the user's own choices first.
// True when any holder changed.
bool elect(Store& store, std::string_view provider, std::string_view configuration,
           Journal& journal, double now);
std::optional<platform::PropertyList>
fallbackDesktop(const Journal& journal, const std::optional<platform::PropertyList>& person,
                std::string_view provider);
// Puts the user's choices back where the plug-in (or, when `pictures`, a mirror picture) stands.
// True when anything changed.
bool restore(Store& store, std::string_view provider, const Journal& journal,
             const std::optional<platform::PropertyList>& person, bool pictures);

} // namespace SystemWallpaperStore

} // namespace tessaly
