/*
 * Maps each rain kind to its raw text and back, and to its row of multipliers. Reading text
 * compares it with the text of each listed kind, so a kind left out of that list would never be
 * recognised.
 */
#include "TessalyEngine/Effects/RainKind.hpp"

namespace tessaly {

std::string_view rawValue(RainKind kind) {
    switch (kind) {
    case RainKind::drizzle: return "drizzle";
    case RainKind::steady: return "steady";
    case RainKind::downpour: return "downpour";
    case RainKind::storm: return "storm";
    }
    // Reached only for a value outside the enumerators.
    return "steady";
}

std::optional<RainKind> rainKindFromRawValue(std::string_view text) {
    for (const RainKind kind : allRainKinds)
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

RainStyle style(RainKind kind) {
    switch (kind) {
    case RainKind::drizzle:
        // More drops than steady rain, each much slower, thinner and shorter.
        return {.density = 1.7f, .speed = 0.42f, .width = 0.55f, .length = 0.45f, .slant = 0.02f,
                .splash = 0.12f, .gust = 0.6f, .mist = 0, .opacity = 0.75f};
    // An empty initializer takes the member defaults, which are the steady row.
    case RainKind::steady: return {};
    case RainKind::downpour:
        return {.density = 1.9f, .speed = 1.2f, .width = 1.45f, .length = 1.25f, .slant = 0.04f,
                .splash = 1.6f, .gust = 1.1f, .mist = 0.7f, .opacity = 1.1f};
    case RainKind::storm:
        // With slant 0.2, a drop falling 1500 points per second also drifts 300 sideways before
        // wind is added.
        return {.density = 1.7f, .speed = 1.3f, .width = 1.3f, .length = 1.3f, .slant = 0.2f,
                .splash = 1.4f, .gust = 2.3f, .mist = 0.5f, .opacity = 1.05f};
    }
    return {};
}

} // namespace tessaly
