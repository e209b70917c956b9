#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::platform {
class DistributedNotificationCenter;
class WindowServer;
}

namespace tessaly {

// The contract between the application and the wallpaper plug-in: one folder in the user's data
// folder ($XDG_DATA_HOME/tessaly), two records in it ("current.json", written by the application; "status.json", written by
// the plug-in) and two notification names, one per direction. A notification carries no data; its
// receiver reads the file again. Every file in the folder has one writing process, and records are
// written whole and atomically.
//
// Stateless: every function may be called from any thread.
namespace LockScreenExchange {

// Inside the data folder ($XDG_DATA_HOME, default ~/.local/share).
inline constexpr std::string_view relativePath = "tessaly/Lock Screen Exchange";
inline constexpr std::string_view currentFile = "current.json";
inline constexpr std::string_view statusFile = "status.json";
inline constexpr std::string_view changedNotification = "quaystone.tessaly.lock-screen.changed";
inline constexpr std::string_view statusNotification = "quaystone.tessaly.lock-screen.status";
inline constexpr std::string_view extensionSuffix = "wallpaper";
inline constexpr std::string_view choiceIdentifier = "tessaly.current";

// The live scene to run. Every member is required in the JSON object.
struct Scene {
    std::string id;
    std::map<std::string, std::string> options;
    // A name inside the exchange folder, or an absolute path when it begins with "/".
    std::string assets;
    // Picture key (as the scene asks for it) to a picture's name in the folder.
    std::map<std::string, std::string> pictures;
    std::string mode;
    bool pauseOnBattery = false;
    bool pauseInLowPowerMode = false;
    bool operator==(const Scene&) const = default;
};

// "current.json": what to show. Absent and null members both read as no value; no value is
// never written as null.
struct Current {
    std::int64_t revision = 0;
    std::optional<std::string> picture;
    std::optional<std::string> title;
    std::optional<Scene> scene;
    // Display key to the name of that display's own picture.
    std::optional<std::map<std::string, std::string>> displays;
    bool operator==(const Current&) const = default;
};

// "status.json": how the plug-in fared at its last acquisition of a wallpaper place.
struct Status {
    std::int64_t revision = 0; // the revision of "current.json" it held; 0 for none
    std::int32_t pid = 0;      // the plug-in's process id
    double acquired = 0;       // seconds since 1970, with fraction
    std::string problem;       // empty when it could hand the system a layer
    bool operator==(const Status&) const = default;
};

// The compact JSON text of a record, and strict reading of one: no value for anything that is
// not JSON (a NUL byte anywhere included), lacks a required member, holds one of the wrong type
// or a number that does not fit.
std::string encode(const Current& record);
std::string encode(const Status& status);
std::optional<Current> decodeCurrent(std::string_view text);
std::optional<Status> decodeStatus(std::string_view text);

// The data folder joined with relativePath, worked out anew on every call (HOME and
// XDG_DATA_HOME are honoured); not created here.
std::filesystem::path folder();
// Where earlier versions kept the folder: under the home the password database records.
std::filesystem::path oldFolder();
// Reads the folder of earlier versions once: when `to` does not exist yet and `from` does, the
// files directly inside `from` are copied into a new `to` (made whole under a temporary name,
// then renamed). `from` is never changed. Returns whether anything was copied.
bool migrate(const std::filesystem::path& from, const std::filesystem::path& to);

// The record in the folder, or no value for a missing, unreadable or damaged file alike.
std::optional<Current> read(const std::filesystem::path& folder);
std::optional<Status> readStatus(const std::filesystem::path& folder);

// Writes "status.json" atomically (the folder is not created) and posts statusNotification to
// `notifications`, also when the write failed. Reports nothing.
void write(const Status& status, const std::filesystem::path& folder,
           platform::DistributedNotificationCenter& notifications);
// Posts changedNotification to `notifications`.
void postChanged(platform::DistributedNotificationCenter& notifications);

// The key under which records name a display's own picture: the display's UUID (36 upper-case
// hexadecimal characters in groups 8-4-4-4-12), or no value when it has none.
std::optional<std::string> displayKey(const platform::WindowServer& server, std::uint32_t display);

// The name of the picture a display shows: its own when the record names one for the key, else
// the record's picture.
std::optional<std::string> pictureName(const std::optional<Current>& record,
                                       const std::optional<std::string>& display);

// Whether a name read from a record may be used: not empty, no "/" or NUL anywhere, no leading
// "." (which also refuses "." and ".."). Every name a record gives goes through this rule.
bool isSafeName(std::string_view name);

// The entry of that name directly inside the folder, or no value for a name the rule refuses.
// The entry need not exist.
std::optional<std::filesystem::path> fileURL(const std::optional<std::string>& name,
                                             const std::filesystem::path& folder);
// fileURL of the record's picture (never of a display's own picture).
std::optional<std::filesystem::path> pictureURL(const std::optional<Current>& record,
                                                const std::filesystem::path& folder);

// Where a scene's files are: its assets name inside the folder, or an absolute assets path (with
// no NUL in it), which is accepted only when it lies inside `resources` (the application's own resource folder) once
// "." and ".." are resolved. No value for anything else.
std::optional<std::filesystem::path> assetsURL(const Scene& scene,
                                               const std::filesystem::path& folder,
                                               const std::filesystem::path& resources);

} // namespace LockScreenExchange

} // namespace tessaly
