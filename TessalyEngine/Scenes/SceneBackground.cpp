/*
 * Reads a backdrop from its option text, writes it back in the same form and makes random ones,
 * leaving the colour syntax to SceneColor.
 */
#include "TessalyEngine/Scenes/SceneBackground.hpp"

#include "TessalyEngine/Scenes/SceneRandom.hpp"

namespace tessaly {

std::optional<SceneBackground> SceneBackground::parsing(std::string_view text) {
    static constexpr std::string_view kSolid = "solid:";
    static constexpr std::string_view kGradient = "gradient:";
    if (text.starts_with(kSolid)) {
        if (const auto colour = SceneColor::parsing(text.substr(kSolid.size())))
            return SceneBackground{*colour, *colour};
    }
    if (text.starts_with(kGradient)) {
        const auto colours = SceneColor::palette(text.substr(kGradient.size()));
        // Empty pieces are skipped by palette, so "gradient:#112233,,#445566" still has two
        // colours.
        if (colours && colours->size() == 2) return SceneBackground{(*colours)[0], (*colours)[1]};
    }
    return std::nullopt;
}

SceneBackground SceneBackground::random(SceneRandom& random) {
    const double hue = random.unit();
    double saturation = 0.2 + (0.6 - 0.2) * random.unit();
    const bool light = random.unit() < 0.2;
    // Drawn before the branch, so light and dark backdrops use the same number of draws. With u =
    // 0.5 a light one has lightness 0.8 and edge 0.6, a dark one 0.18 and edge 0.054.
    const double u = random.unit();
    double lightness = 0;
    double edgeLightness = 0;
    if (light) {
        lightness = 0.72 + (0.88 - 0.72) * u;
        saturation *= 0.6;
        edgeLightness = lightness - 0.2;
    } else {
        lightness = 0.1 + (0.26 - 0.1) * u;
        edgeLightness = lightness * 0.3;
    }
    return {SceneColor::fromHue(hue, saturation, lightness),
            SceneColor::fromHue(hue, saturation, edgeLightness)};
}

std::string SceneBackground::value() const {
    // Compares exact channels, so colours that merely round to the same digits are still written
    // as a gradient.
    if (centre == edge) return "solid:" + centre.hex();
    return "gradient:" + centre.hex() + "," + edge.hex();
}

} // namespace tessaly
