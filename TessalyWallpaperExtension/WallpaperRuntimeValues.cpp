/*
 * Translates between the agent's loosely typed values and the extension's own types. Reading goes
 * through members, which gives objects, arrays and dictionaries one common shape, so uuid and
 * destination can walk a request without knowing its classes. Writing goes through the class
 * registry: an instance is made by name and filled member by member, and a class that is not
 * registered gives no value.
 */
#include "TessalyWallpaperExtension/WallpaperRuntimeValues.hpp"

#include "Platform/Foundation/KeyedArchive.hpp"
#include "Platform/Ipc/IpcClassRegistry.hpp"
#include "Platform/Ipc/IpcPropertyList.hpp"
#include "TessalyWallpaperExtension/ShimViewModelsXPC.hpp"
#include "TessalyWallpaperExtension/WallpaperLog.hpp"

namespace tessaly::extension::WallpaperRuntimeValues {

using platform::IpcValue;
namespace Registry = platform::IpcClassRegistry;

std::vector<std::pair<std::string, IpcValue>> members(const IpcValue& value) {
    std::vector<std::pair<std::string, IpcValue>> result;
    if (auto object = value.object()) return object->members;
    if (auto array = value.array())
        for (auto& element : *array)
            result.emplace_back("", element);
    if (auto dictionary = value.dictionary())
        for (auto& [key, element] : *dictionary)
            result.emplace_back(key, element);
    return result;
}

// Checks the value itself before its members, so an outer UUID wins over a nested one. The depth
// runs from 0 to 7 and the search stops at 8, which also bounds the recursion.
std::optional<platform::IpcUuid> uuid(const IpcValue& value, int depth) {
    if (value.isNull() || depth > 7) return std::nullopt;
    if (auto found = value.uuid()) return found;
    for (auto& [label, member] : members(value))
        if (auto found = uuid(member, depth + 1)) return found;
    return std::nullopt;
}

// Looks at fixed levels: "destination" and "isPreview" must be labels two levels below the
// request, and the size, scale and display one level below "destination". A missing or wrongly
// typed field leaves its default, so a request with only a scaleFactor of 1 gives 2560 by 1440 at
// scale 1 with no display.
Destination destination(const IpcValue& request) {
    Destination result;
    for (auto& [outerLabel, outer] : members(request))
        for (auto& [label, inner] : members(outer)) {
            if (label == "destination") {
                for (auto& [name, value] : members(inner)) {
                    if (name == "size") {
                        if (auto size = value.size()) {
                            result.width = size->width;
                            result.height = size->height;
                        }
                    } else if (name == "scaleFactor") {
                        if (auto scale = value.real()) result.scale = *scale;
                    } else if (name == "directDisplayID") {
                        if (auto display = value.unsigned32()) result.displayID = *display;
                    }
                }
            } else if (label == "isPreview") {
                if (auto preview = inner.boolean()) result.isPreview = *preview;
            }
        }
    return result;
}

namespace {

std::optional<IpcValue> withMember(std::string_view className, std::string_view member,
                                   IpcValue value) {
    auto instance = Registry::instantiate(className);
    if (!instance) return std::nullopt;
    // Only a member the class declares is written; a class without it gives no value.
    if (!Registry::setMember(*instance, member, std::move(value))) return std::nullopt;
    return instance;
}

} // namespace

std::optional<IpcValue> remoteContext(std::uint32_t id) {
    return withMember("WallpaperRemoteContextXPC", "box", IpcValue(id));
}

std::optional<IpcValue> snapshot(std::shared_ptr<platform::SharedSurface> surface) {
    if (!surface) return std::nullopt;
    return withMember("WallpaperSnapshotXPC", "rawValue", IpcValue(std::move(surface)));
}

std::optional<IpcValue> settings(const SettingsViewModels& models) {
    auto target = Registry::find("WallpaperSettingsViewModelsXPC");
    if (!target) return std::nullopt;
    std::optional<platform::KeyedUnarchiver> reader;
    try {
        // The models go through binary bytes and back, because the unarchiver reads a parsed
        // property list. An exception on the way ends in no value.
        auto bytes =
            ShimViewModelsXPC(models).archive().serialize(platform::PropertyList::Format::binary);
        reader.emplace(platform::PropertyList::parse(bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The archive's root is read as the agent's class in place of the wrapper.
    if (reader->rootClassName() != ShimViewModelsXPC::className) return std::nullopt;
    auto instance = Registry::instantiate(target->name);
    for (auto& member : target->members) {
        // Each member is decoded in its own try block, so one that fails is logged and left unset
        // while the rest are still filled.
        try {
            if (auto value = reader->decode(member))
                Registry::setMember(*instance, member, platform::ipcValue(*value));
        } catch (const std::exception& error) {
            wallpaperLog(std::string("settings: could not be made: ") + error.what());
        }
    }
    return instance;
}

} // namespace tessaly::extension::WallpaperRuntimeValues
