/*
 * Draws the spinner from the clock alone: a periodic timeline passes a date to a closure, which
 * turns it into the index of the brightest spoke, and a canvas strokes the spokes faded by how far
 * they trail it. No state is kept between steps, so the same date gives the same picture. The size
 * and colour are read from the environment when the body is built and captured by value.
 */
#include "Platform/UI/ActivitySpinner.hpp"

#include "Platform/UI/CanvasView.hpp"
#include "Platform/UI/TimelineView.hpp"
#include "Platform/UI/ViewContext.hpp"

#include <cmath>
#include <numbers>

namespace tessaly::platform {

namespace {

constexpr int kSpokes = 12;
constexpr double kTurnSeconds = 1;

struct ActivitySpinnerView {
    AnyView body(ViewContext& cx) const {
        const double diameter = activitySpinnerDiameter(cx.environment().controlSize);
        const Color color = cx.environment().primaryColor();
        // A date of 2.5 is step 30, which wraps to lead 6.
        return TimelineView(TimelineSchedule::periodic(kTurnSeconds / kSpokes), [diameter, color](double date) {
            // The timeline's dates may fall a rounding error short of a step.
            const int lead = int(std::fmod(std::floor(date * kSpokes / kTurnSeconds + 1e-3), kSpokes));
            return CanvasView([color, lead](Canvas& canvas, Size size) {
                const double radius = std::min(size.width, size.height) / 2;
                const Point centre{size.width / 2, size.height / 2};
                StrokeStyle stroke;
                // A mini spinner has radius 5, and 5 * 0.18 is only 0.9, so the lower bound of one
                // point applies.
                stroke.width = std::max(1.0, radius * 0.18);
                stroke.cap = LineCap::round;
                for (int i = 0; i < kSpokes; ++i) {
                    // Angle from twelve o'clock, clockwise; spokes behind the lead fade out.
                    const double angle = 2 * std::numbers::pi * i / kSpokes - std::numbers::pi / 2;
                    // Adding kSpokes keeps the remainder from going negative: lead 2 and spoke 5
                    // give 9 steps behind.
                    const int behind = (lead - i + kSpokes) % kSpokes;
                    // Falls evenly from the full alpha at the lead to a quarter of it at 11
                    // behind, the spoke that leads next.
                    const float alpha = color.a * float(1.0 - 0.75 * behind / (kSpokes - 1));
                    Path spoke;
                    spoke.moveTo({centre.x + std::cos(angle) * radius * 0.45, centre.y + std::sin(angle) * radius * 0.45});
                    spoke.lineTo({centre.x + std::cos(angle) * radius * 0.85, centre.y + std::sin(angle) * radius * 0.85});
                    canvas.strokePath(spoke, color.withAlpha(alpha), stroke);
                }
            });
        })
            .frame({.width = diameter, .height = diameter})
            .accessibilityAddTraits(AccessibilityTraits::updatesFrequently);
    }
};

} // namespace

double activitySpinnerDiameter(ControlSize size) {
    switch (size) {
    case ControlSize::mini: return 10;
    case ControlSize::small: return 16;
    case ControlSize::regular:
    case ControlSize::large: return 32;
    }
    return 32;
}

AnyView ActivitySpinner() { return AnyView(ActivitySpinnerView{}); }

} // namespace tessaly::platform
