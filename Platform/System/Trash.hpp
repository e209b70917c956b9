#pragma once

#include <filesystem>
#include <optional>

namespace tessaly::platform {

// The freedesktop.org home trash ("$XDG_DATA_HOME/Trash"): moving a file or folder there keeps
// it, with a ".trashinfo" record of where it came from and when, until the user empties the
// trash. Only items on the same file system as the home trash can be moved (a move never copies).
namespace Trash {

// The home trash folder.
std::filesystem::path homeTrash();
// Moves `item` into `trash` (the home trash by default) under a name not yet taken there and
// answers where it went; none when the item does not exist or cannot be moved.
std::optional<std::filesystem::path> moveToTrash(const std::filesystem::path& item,
                                                 const std::filesystem::path& trash = homeTrash());

} // namespace Trash

} // namespace tessaly::platform
