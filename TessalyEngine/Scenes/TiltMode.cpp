/*
 * Gives each tilt mode its raw and shown text. Parsing searches allTiltModes through rawValue(),
 * so a new mode needs an entry in that array and a case in both switches.
 */
#include "TessalyEngine/Scenes/TiltMode.hpp"

namespace tessaly {

std::string_view rawValue(TiltMode mode) {
    switch (mode) {
    case TiltMode::table: return "table";
    case TiltMode::fall: return "fall";
    case TiltMode::followMac: return "followMac";
    }
    return {};
}

std::optional<TiltMode> tiltModeFromRawValue(std::string_view text) {
    for (TiltMode mode : allTiltModes)
        if (rawValue(mode) == text) return mode;
    return std::nullopt;
}

std::string_view title(TiltMode mode) {
    switch (mode) {
    case TiltMode::table: return "Table";
    case TiltMode::fall: return "Fall";
    case TiltMode::followMac: return "Follow the computer";
    }
    return {};
}

} // namespace tessaly
