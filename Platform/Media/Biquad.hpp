/*
 * Filters sound one sample at a time. Coefficients are fixed at construction, while each call
 * updates the filter's history, so every channel needs its own instance, fed in order.
 */
#pragma once

#include <cmath>
#include <numbers>

namespace tessaly::platform {

// A second-order Butterworth low- or high-pass section, for shaping and measuring sound.
class Biquad {
public:
    static Biquad lowPass(double cutoff, double sampleRate) {
        return Biquad(cutoff, sampleRate, false);
    }
    static Biquad highPass(double cutoff, double sampleRate) {
        return Biquad(cutoff, sampleRate, true);
    }

    float operator()(float input) {
        // The feedback terms use the outputs kept in double, before rounding to float.
        const double output = mB0 * input + mB1 * mX1 + mB2 * mX2 - mA1 * mY1 - mA2 * mY2;
        mX2 = mX1;
        mX1 = input;
        mY2 = mY1;
        mY1 = output;
        return static_cast<float>(output);
    }

private:
    Biquad(double cutoff, double sampleRate, bool high) {
        const double w = 2 * std::numbers::pi * cutoff / sampleRate;
        // The usual sin(w) / 2Q with Q = 1/√2, which makes the response Butterworth.
        const double alpha = std::sin(w) / std::sqrt(2.0);
        const double c = std::cos(w);
        const double a0 = 1 + alpha;
        // Dividing by a0 scales its own coefficient to 1, so operator() needs no division.
        mB0 = (high ? (1 + c) / 2 : (1 - c) / 2) / a0;
        mB1 = (high ? -(1 + c) : 1 - c) / a0;
        mB2 = mB0;
        mA1 = -2 * c / a0;
        mA2 = (1 - alpha) / a0;
    }

    double mB0 = 0, mB1 = 0, mB2 = 0, mA1 = 0, mA2 = 0;
    double mX1 = 0, mX2 = 0, mY1 = 0, mY2 = 0;
};

// Passes low … high Hz with fourth-order edges (two sections on each side).
class BandPass {
public:
    // Each section is 3 dB down at its cutoff, so a pair is 6 dB down at the band's edge.
    BandPass(double low, double high, double sampleRate)
        : mHigh1(Biquad::highPass(low, sampleRate)), mHigh2(Biquad::highPass(low, sampleRate)),
          mLow1(Biquad::lowPass(high, sampleRate)), mLow2(Biquad::lowPass(high, sampleRate)) {}
    float operator()(float input) { return mLow2(mLow1(mHigh2(mHigh1(input)))); }

private:
    Biquad mHigh1, mHigh2, mLow1, mLow2;
};

} // namespace tessaly::platform
