#pragma once

#include "TessalyApp/CommandLine.hpp"
#include "TessalyApp/Snapshots/SnapshotDesk.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {
struct RunContext;
}

namespace tessaly {

// The four documentation modes of the command line, each over its renderer, checked against its
// full list of pictures.
namespace SnapshotModes {

// What decides the lists: whether a wallpaper is selected (the preview and tile pictures of the
// full set) and whether the catalogue has a built-in picture (the picture panels).
struct Catalogue {
    bool hasSelected = false;
    bool hasPicture = true;
};

// The file names a mode writes, in order (the full set's large pictures as "large/...").
std::vector<std::string> names(CommandLine::SnapshotMode mode, bool live, const Catalogue& catalogue);

// The names of `expected` that no path of `written` ends in ("<folder>/<name>").
std::vector<std::string> missing(const std::vector<std::string>& expected, const std::vector<std::string>& written,
                                 const std::string& folder);

// Sets the command line's renderers: each renders on `context`'s loop, with the models of a
// headless desk made on first use (files of its own under `scratch`, the application over them
// by `makeApp`), and fails naming every picture of its list that was not drawn. Outside pictures
// are read with `pictureDecoder`. The pictures are drawn as on `date` (seconds since 1970);
// none: the present moment.
void install(const platform::RunContext& context, std::shared_ptr<platform::IsolatedDecoder> pictureDecoder,
             const std::filesystem::path& scratch, SnapshotAppMaker makeApp,
             std::optional<double> date = std::nullopt);

// The environment variable that names the moment the pictures are drawn as on, so a picture made
// another day comes out the same: "YYYY-MM-DDTHH:MM:SSZ" (UTC). Unset: the present moment.
inline constexpr const char* kDateVariable = "TESSALY_SNAPSHOT_DATE";
// Seconds since 1970 of such a text; none when it is not one.
[[nodiscard]] std::optional<double> parseDate(std::string_view text);
// Takes the renderers away again, and with them the desk and its models.
void uninstall();

} // namespace SnapshotModes

} // namespace tessaly
