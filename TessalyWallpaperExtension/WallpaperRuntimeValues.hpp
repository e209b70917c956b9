#pragma once

#include "Platform/Ipc/IpcValue.hpp"
#include "TessalyWallpaperExtension/SettingsViewModels.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace tessaly::platform {
class SharedSurface;
}

namespace tessaly::extension {

// Reads the agent's request objects by walking their labelled members, and makes the agent's
// reply objects from its registered classes (looked up by name). Stateless; never throws: a
// failure gives no value or the defaults. Any thread.
namespace WallpaperRuntimeValues {

// Where a place is shown.
struct Destination {
    double width = 2560; // points
    double height = 1440;
    double scale = 2; // pixels per point
    bool isPreview = false;
    std::optional<std::uint32_t> displayID;
    bool operator==(const Destination&) const = default;
};

// The members of a value: an object's labelled members, an array's elements, a dictionary's
// values (labelled by their keys); none for anything else.
std::vector<std::pair<std::string, platform::IpcValue>> members(const platform::IpcValue& value);

// The first UUID anywhere inside `value`, depth first, at most 7 levels below it.
std::optional<platform::IpcUuid> uuid(const platform::IpcValue& value, int depth = 0);
// The destination an acquire request describes, with defaults for what it leaves out.
Destination destination(const platform::IpcValue& request);

// "WallpaperRemoteContextXPC" with member "box" = the context id.
std::optional<platform::IpcValue> remoteContext(std::uint32_t id);
// "WallpaperSnapshotXPC" with member "rawValue" = the surface.
std::optional<platform::IpcValue> snapshot(std::shared_ptr<platform::SharedSurface> surface);
// "WallpaperSettingsViewModelsXPC" read from the keyed archive of a ShimViewModelsXPC: each of the
// class's members takes the archived value of the same key.
std::optional<platform::IpcValue> settings(const SettingsViewModels& models);

} // namespace WallpaperRuntimeValues

} // namespace tessaly::extension
