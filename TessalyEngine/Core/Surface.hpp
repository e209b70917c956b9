#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace tessaly {

// A horizontal landing edge in screen points (origin top left, y down): the top of a window piece,
// of the Dock, or the bottom of the screen. Rain, snow, fireflies and snowballs come to rest on it.
// `id` stays the same across refreshes (SurfaceBuilder makes the ids); snow piles are keyed by it.
struct Surface {
    enum class Kind : std::uint8_t { window, dock, ground };

    // The kinds a falling particle may land on; bit 1 << ordinal of the Kind.
    struct Kinds {
        std::uint8_t rawValue = 0;

        constexpr Kinds() = default;
        constexpr explicit Kinds(std::uint8_t raw) : rawValue(raw) {}
        // A list of options is their union: Kinds{Kinds::window, Kinds::dock}.
        constexpr Kinds(std::initializer_list<Kinds> options) {
            for (const Kinds option : options)
                rawValue |= option.rawValue;
        }

        constexpr bool contains(Kind kind) const {
            return (rawValue & (1u << static_cast<unsigned>(kind))) != 0;
        }
        bool operator==(const Kinds&) const = default;

        static const Kinds window;
        static const Kinds dock;
        static const Kinds ground;
        static const Kinds all;
    };

    // A closed span of x, both bounds included.
    struct Span {
        float lower = 0;
        float upper = 0;

        constexpr bool contains(float x) const { return lower <= x && x <= upper; }
        bool operator==(const Span&) const = default;
    };

    // A cap of `height` points on the snow depth between x0 and x1, rising towards both ends along
    // a quarter circle of radius `corner` (the gap under a Dock with rounded ends).
    struct Ceiling {
        float x0 = 0;
        float x1 = 0;
        float height = 0;
        float corner = 0;

        // No value outside [x0, x1] or for a NaN x.
        std::optional<float> limit(float x) const;
        bool operator==(const Ceiling&) const = default;
    };

    std::uint64_t id = 0;
    float x0 = 0;
    float x1 = 0;
    float y = 0;
    Kind kind = Kind::window;
    float maxPile = 0; // greatest snow depth the edge carries, points
    std::vector<Span> hidden;       // covered spans that catch nothing
    std::vector<Ceiling> ceilings;  // caps on the snow depth

    Surface() = default;
    // Leaves `hidden` and `ceilings` empty.
    Surface(std::uint64_t id, float x0, float x1, float y, Kind kind, float maxPile)
        : id(id), x0(x0), x1(x1), y(y), kind(kind), maxPile(maxPile) {}

    bool isHidden(float x) const;
    bool operator==(const Surface&) const = default;
};

inline constexpr Surface::Kinds Surface::Kinds::window{1};
inline constexpr Surface::Kinds Surface::Kinds::dock{2};
inline constexpr Surface::Kinds Surface::Kinds::ground{4};
inline constexpr Surface::Kinds Surface::Kinds::all{7};

} // namespace tessaly
