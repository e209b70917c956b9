#pragma once

#include "TessalyWallpaperExtension/SettingsViewModels.hpp"

#include <optional>
#include <string_view>

namespace tessaly::platform {
class Coder;
class KeyedUnarchiver;
} // namespace tessaly::platform

namespace tessaly::extension {

// The wrapper whose keyed archive the agent's settings class is read from: it stores the view
// models' property-list form under "WallpaperSettingsViewModels".
class ShimViewModelsXPC {
public:
    static constexpr std::string_view className = "ShimViewModelsXPC";
    static constexpr std::string_view key = "WallpaperSettingsViewModels";
    static constexpr bool supportsSecureCoding = true;

    explicit ShimViewModelsXPC(SettingsViewModels value) : mValue(std::move(value)) {}
    const SettingsViewModels& value() const { return mValue; }

    // Writes the view models; a coder that is not a keyed archiver gets nothing (and a log line).
    void encode(platform::Coder& coder) const;
    // The wrapper is never read back (readers take the agent's class in its place). Decoding it
    // fails the decode: a log line and no value.
    static std::optional<ShimViewModelsXPC> decode(const platform::KeyedUnarchiver& coder);

    // A whole keyed archive with this wrapper as its root object.
    platform::PropertyList archive() const;

private:
    SettingsViewModels mValue;
};

} // namespace tessaly::extension
