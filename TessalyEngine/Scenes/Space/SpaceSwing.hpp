#pragma once

namespace tessaly {

// The two angles of a space scene's orbit camera (radians; azimuth and elevation, or azimuth and
// tilt): where they stand and where the pointer last aimed them. They ease towards the aim a
// little each frame. Main thread only.
class SpaceSwing {
public:
    SpaceSwing(double first, double second)
        : mFirst(first), mSecond(second), mFirstAim(first), mSecondAim(second) {}

    double first() const { return mFirst; }
    double second() const { return mSecond; }

    void aim(double first, double second) {
        mFirstAim = first;
        mSecondAim = second;
    }
    // Eases both angles towards the aim by the fraction `ease`; both snap to it together once
    // both are within 2e-4 of it.
    void glide(double ease);
    // Whether both angles sit on the aim (within 2e-4).
    bool isSettled() const;

private:
    double mFirst;
    double mSecond;
    double mFirstAim;
    double mSecondAim;
};

} // namespace tessaly
