#pragma once

#include <optional>
#include <string_view>

namespace tessaly {

// Small readers shared by the ink, silk, leaf and zen scenes.
namespace SceneNumber {

// The whole text as a decimal floating-point number (POSIX notation, an exponent allowed), with
// nothing before or after it; no value for anything else, for an empty text and for a missing one.
std::optional<double> read(std::optional<std::string_view> text);
// One sRGB-encoded channel in linear light (the IEC 61966-2-1 curve, double precision).
double linear(double channel);

} // namespace SceneNumber
} // namespace tessaly
