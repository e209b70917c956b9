/*
 * Maps each sound layer to its text name and back. The reverse lookup compares against the forward
 * mapping, so a name is spelled only once; a layer left out of allSoundLayers would have a name
 * but never be found by it.
 */
#include "TessalyApp/Sound/SoundLayer.hpp"

namespace tessaly {

std::string_view rawValue(SoundLayer layer) {
    switch (layer) {
    case SoundLayer::rainDrizzle:
        return "rain-drizzle";
    case SoundLayer::rainSteady:
        return "rain-steady";
    case SoundLayer::rainDownpour:
        return "rain-downpour";
    case SoundLayer::rainStorm:
        return "rain-storm";
    case SoundLayer::rainWindow:
        return "rain-window";
    case SoundLayer::windBreeze:
        return "wind-breeze";
    case SoundLayer::windGale:
        return "wind-gale";
    }
    // Reached only by a value outside the enumeration; the empty view equals no layer's name.
    return {};
}

std::optional<SoundLayer> soundLayerFromRawValue(std::string_view text) {
    for (const auto layer : allSoundLayers)
        if (rawValue(layer) == text) return layer;
    return std::nullopt;
}

} // namespace tessaly
