#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tessaly {

// The seven ambient loops. The raw value names the loop's sound file ("<raw value>.m4a" in the
// resources' "Sounds" folder). Every loop over the layers runs in this order.
enum class SoundLayer {
    rainDrizzle,
    rainSteady,
    rainDownpour,
    rainStorm,
    rainWindow,
    windBreeze,
    windGale
};

inline constexpr std::array<SoundLayer, 7> allSoundLayers = {
    SoundLayer::rainDrizzle, SoundLayer::rainSteady, SoundLayer::rainDownpour,
    SoundLayer::rainStorm,   SoundLayer::rainWindow, SoundLayer::windBreeze,
    SoundLayer::windGale};

std::string_view rawValue(SoundLayer layer);
// No value for any other text.
std::optional<SoundLayer> soundLayerFromRawValue(std::string_view rawValue);

} // namespace tessaly
