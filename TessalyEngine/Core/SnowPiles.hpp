#pragma once

#include "TessalyEngine/Core/Sprite.hpp"
#include "TessalyEngine/Core/Surface.hpp"

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace tessaly {

// The snow lying on the landing surfaces of one screen. Each surface that has caught snow keeps a
// height profile of columns `columnWidth` points wide, found by the surface's id. Heights grow
// upwards from the surface line: the snow of a column reaches from y up to y - height.
//
// A plain value held in the weather context; it keeps no clock and draws no random numbers. Its
// only variation comes from fixed hashes of the surface id and the column index, so the same
// surface always grows, caps and glints the same way. Main thread only.
struct SnowPiles {
    static constexpr float columnWidth = 3;

    struct Pile {
        std::vector<float> heights; // points per column, never below 0
        std::vector<float> caps;    // the most each column may hold; 0 where no snow may lie
        std::vector<float> grain;   // fixed texture per column in [0, 1)
        std::vector<float> shape;   // shapeKey of the surface the caps were made for
        float top = 0;              // highest column; exact after every melt, slide and shake
        float slideDebt = 0;        // columns of sideways movement not yet applied
        bool operator==(const Pile&) const = default;
    };

    // Snow that left a pile at screen x, `amount` points high; the snow effect turns it into
    // falling clumps and powder.
    struct Spill {
        float x = 0;
        float amount = 0;
        bool operator==(const Spill&) const = default;
    };

    std::unordered_map<std::uint64_t, Pile> piles;

    // True when no pile has a top above 0.05.
    bool isEmpty() const;

    // Height of the column under x; 0 without a pile, for a pile whose top is 0.05 or less, or
    // when x lies outside the columns.
    float height(const Surface& surface, float x) const;
    float top(const Surface& surface) const;
    float meanHeight(const Surface& surface) const;

    // Adds snow around x, shifted downwind by a column per 350 points per second of wind. A pile
    // whose surface changed its column count starts afresh; one whose hidden spans or ceilings
    // changed keeps its heights clipped to the new caps.
    void deposit(const Surface& surface, float x, float amount, float wind);
    // Wears up to `amount` off the columns at and beside x (rain drops).
    void erode(const Surface& surface, float x, float amount);
    // Removes up to `amount` from the column under x and returns what it removed.
    float take(const Surface& surface, float x, float amount);
    // Melts every pile by about `amount` points, the low parts and low-grain columns fastest, and
    // drops piles left without snow.
    void melt(float amount);
    // Shifts the profile by dx points (positive to the right); whole columns only, the remainder
    // is carried to the next call. Snow pushed past either end spills there.
    std::vector<Spill> slide(const Surface& surface, float dx);
    // Throws `fraction` (clamped to 0...1) of every column above 0.1 points off.
    std::vector<Spill> shake(const Surface& surface, float fraction);
    // Removes the pile; every column above 0.1 points spills.
    std::vector<Spill> removeAll(const Surface& surface);
    // Removes the piles of every surface not in the list.
    void prune(std::span<const Surface> keeping);

    // Appends the sprites of every given surface's pile whose top is at least 0.3: all shadows of
    // a surface first, then body, rounded cap and an occasional twinkling glint per column.
    void emit(std::span<const Surface> surfaces, float time, std::vector<Sprite>& sprites) const;

    static Pile makePile(const Surface& surface);
    static std::vector<float> shapeKey(const Surface& surface);

    // Number of columns of a surface: at least one.
    static int columnCount(const Surface& surface);
    // A fixed hash of a 64-bit value to [0, 1), in steps of 2^-24.
    static float unitHash(std::uint64_t value);

    bool operator==(const SnowPiles&) const = default;

private:
    static void relax(Pile& pile, int centre);
};

} // namespace tessaly
