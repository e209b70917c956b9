/*
 * Traces one light ray per column with fourth-order Runge–Kutta steps and stores its path in a
 * table of floats. The constructor fixes the critical angle first, because alpha() spreads the
 * columns about it. Each column is then walked down the rows, and its bending is filled in last,
 * once the ray's fate is known.
 */
#include "TessalyEngine/Scenes/Space/BlackHoleOptics.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {
namespace {

// This is 3√3/2, the impact parameter in Schwarzschild radii that divides captured light from
// escaping light.
constexpr double kCriticalImpact = 2.598076211353316;

} // namespace

// The cube crowds columns near the critical angle: column 255 has t = −1/512 and lies about 7·10⁻⁹
// of the critical angle below it. The shader's columnOf() inverts this, so change both together.
double BlackHoleOptics::alpha(int column, double critical) {
    const double t = (column + 0.5) * 2 / columns - 1;
    if (t < 0) return critical - critical * (-t) * (-t) * (-t);
    return critical + (std::numbers::pi - critical) * t * t * t;
}

BlackHoleOptics::Cell BlackHoleOptics::value(int column, int row) const {
    const std::size_t at = (static_cast<std::size_t>(row) * columns + column) * 4;
    return {table[at], table[at + 1], table[at + 2]};
}

BlackHoleOptics::BlackHoleOptics(double r0) : radius(r0) {
    table.assign(static_cast<std::size_t>(columns) * rows * 4, 0.0f);
    // The minimum guards asin() against rounding above 1 near radius 1.5, where the argument
    // reaches 1.
    criticalAngle = std::asin(std::min(std::sqrt(1 - 1 / r0) * kCriticalImpact / r0, 1.0));
    constexpr int kSubsteps = 16;
    const double H = phiMax / (rows - 1) / kSubsteps;
    // u″ = 1.5 u² − u: the orbit equation of light about the hole.
    auto accel = [](double u) { return 1.5 * u * u - u; };
    enum class State { integrating, fallen, escaped };
    for (int c = 0; c < columns; ++c) {
        const double a = alpha(c, criticalAngle);
        // Keeps the tangent away from zero, for the slope divides by it.
        const double clamped = std::clamp(a, 1e-6, std::numbers::pi - 1e-6);
        double u = 1 / r0;
        double du = (1 / r0) * std::sqrt(1 - 1 / r0) / std::tan(clamped);
        State state = State::integrating;
        double escapeAngle = 0;
        int steps = 0;
        for (int j = 0; j < rows; ++j) {
            float* cell = &table[(static_cast<std::size_t>(j) * columns + c) * 4];
            if (state == State::fallen) {
                cell[0] = 2.0f;
                continue;
            }
            if (state == State::escaped) {
                cell[0] = 0.0f;
                continue;
            }
            cell[0] = static_cast<float>(u);
            cell[1] = static_cast<float>(du);
            for (int s = 0; s < kSubsteps; ++s) {
                const double k1u = du, k1v = accel(u);
                const double k2u = du + 0.5 * H * k1v, k2v = accel(u + 0.5 * H * k1u);
                const double k3u = du + 0.5 * H * k2v, k3v = accel(u + 0.5 * H * k2u);
                const double k4u = du + H * k3v, k4v = accel(u + H * k3u);
                const double old = u;
                u += H / 6 * (k1u + 2 * k2u + 2 * k3u + k4u);
                du += H / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
                if (u >= 1) {
                    state = State::fallen;
                    ++steps;
                    break;
                }
                if (u <= 0) {
                    // Finds where 1/r crossed zero within the step by linear interpolation: from
                    // 0.002 to −0.001 the crossing lies two thirds of the way.
                    escapeAngle = steps * H + H * old / (old - u);
                    state = State::escaped;
                    ++steps;
                    break;
                }
                ++steps;
            }
        }
        // A straight ray would sweep π minus its launch angle before reaching infinity; the rest
        // is bending.
        const double bending =
            state == State::escaped ? std::max(escapeAngle - (std::numbers::pi - a), 0.0) : -1.0;
        for (int j = 0; j < rows; ++j) {
            float* cell = &table[(static_cast<std::size_t>(j) * columns + c) * 4];
            cell[2] = static_cast<float>(bending);
            cell[3] = 1.0f;
        }
    }
}

} // namespace tessaly
