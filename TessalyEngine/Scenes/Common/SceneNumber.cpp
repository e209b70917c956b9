/*
 * Reads numbers strictly from text, reporting bad input as an empty optional, and converts sRGB
 * channels to linear light.
 */
#include "TessalyEngine/Scenes/Common/SceneNumber.hpp"

#include <charconv>
#include <cmath>

namespace tessaly::SceneNumber {

std::optional<double> read(std::optional<std::string_view> text) {
    if (!text || text->empty()) return std::nullopt;
    std::string_view s = *text;
    // from_chars takes no leading plus sign; a plain number may still carry one.
    std::string_view digits = s.front() == '+' ? s.substr(1) : s;
    // Without the sign check "+-5" would pass as -5 once its plus is gone.
    if (digits.empty() || (s.front() == '+' && (digits.front() == '-' || digits.front() == '+')))
        return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // "3.5px" stops early at the p and is refused whole.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

} // namespace tessaly::SceneNumber
