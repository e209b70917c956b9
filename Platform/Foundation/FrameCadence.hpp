#pragma once

#include <optional>

namespace tessaly::platform {

// Paces a frame loop on a fixed cadence: turns `interval` seconds apart, on the grid of the ticks
// that drive the loop (a display link's timestamps, a repeating timer's fire dates).
//
// A turn is taken at its tick, or sooner from elsewhere (a frame that has just finished) once it
// is at most `early` seconds away; its tick then finds it taken. Turns stay on the grid however
// late or early they were actually taken, so a loop whose frames take most of a turn keeps the
// cadence instead of drifting from it. A turn is given up only when the loop comes to it more
// than a whole turn late: the turn taken then counts the ones given up in its `elapsed`.
// A tick is a turn of the grid by definition: one that comes off the grid kept so far (the
// ticks' source started again, or ticks with a compositor's frames) moves the grid to it.
class FrameCadence {
public:
    struct Turn {
        double time = 0;    // where on the grid the turn lies
        double elapsed = 0; // since the turn before (one interval for the first)
        bool operator==(const Turn&) const = default;
    };

    static constexpr double kEarly = 0.004;

    explicit FrameCadence(double interval = 1.0 / 60, double early = kEarly);

    double interval() const { return mInterval; }
    // The turns after the last one taken follow the new interval.
    void setInterval(double interval);
    // Forgets the grid: the next tick takes a turn.
    void reset() { mLast.reset(); }
    // The last turn taken, if any since the start or the last reset.
    std::optional<double> lastTurn() const { return mLast; }

    // A tick of the loop's pacing at `timestamp` (its place on the grid): the turn, unless it
    // was taken already (the last turn is less than half a turn before it).
    std::optional<Turn> tick(double timestamp);
    // Between ticks, at `now`: the latest turn due by now (or `early` seconds after), unless it
    // was taken already. Takes none before the first tick has set the grid.
    std::optional<Turn> catchUp(double now);

private:
    double mInterval;
    double mEarly;
    std::optional<double> mLast;
};

} // namespace tessaly::platform
