#pragma once

namespace tessaly {

// The scene's horizontal wind: a steady part with the sign of `strength` and gusts that swing
// around it by an amount set by `gustiness` and the magnitude of `strength`.
struct Wind {
    float strength = 0.18f; // the wind setting, signed
    float gustiness = 1;    // how strongly gusts swing around the steady wind

    // Horizontal wind speed in points per second, as of the last update().
    float current() const { return mCurrent; }

    // Recomputes current() for the scene time t (seconds). A calm setting still stirs: the gust
    // term keeps at least 0.3 of its swing.
    void update(float time);

    bool operator==(const Wind&) const = default;

private:
    float mCurrent = 0;
};

} // namespace tessaly
