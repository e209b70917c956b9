/*
 * Draws a rotary control and turns drags, scrolling, keys, double clicks and accessibility
 * adjustments into changes of one bound value. Relative input moves a KnobDial's unsnapped
 * position, and the value that dial gives is written through set(), which clamps it, plays the
 * haptic and updates the binding. The next body() call reads the binding again to place the
 * pointer and light the ticks. Drag state and the carried scroll position live in view state,
 * because body() and its closures are rebuilt between events.
 */
#include "TessalyApp/Glass/GlassDial.hpp"

#include "Platform/UI/CanvasView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/Glass/KnobDial.hpp"
#include "TessalyApp/Glass/ScrollCatcher.hpp"
#include "TessalyApp/L.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {

using namespace platform;

namespace {

constexpr int kTicks = 28;
// One less than the tick count, since 28 marks enclose 27 gaps; the 270 degree sweep then puts
// them 10 degrees apart.
constexpr int kNotches = 27;
constexpr double kFrame = 90;
constexpr double kCentre = kFrame / 2;

enum class DragMode { linear, circular };

// Lasts for one drag. The mode is chosen at the first event and then kept, `dial` carries the
// unsnapped position between events, and `lastY` is updated only by linear drags.
struct DragState {
    DragMode mode = DragMode::linear;
    KnobDial dial;
    double lastY = 0;
};

// Numbers the gap a value falls in, so a changed result means a tick was crossed. In a range of 0
// to 1, 0.5 gives floor(13.5) = 13; an empty range always gives 0.
int notch(double v, double lower, double upper) {
    const double span = upper - lower;
    return span > 0 ? int(std::floor((v - lower) / span * kNotches)) : 0;
}

double degrees(double radians) { return radians * 180 / std::numbers::pi; }
double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// The tick marks lit (or unlit) for a value, of one stroke width, as one outline.
Shape ticks(double value, double lower, double upper, bool lit, bool wide) {
    return Shape([=](const Rect& bounds, const std::vector<double>&) {
        Path path;
        const double w = bounds.width, h = bounds.height, r = w / 2;
        for (int i = 0; i < kTicks; ++i) {
            const bool isWide = i % 9 == 0;
            // Every ninth mark is wide: 0, 9, 18 and 27. Marks of the other width or lighting are
            // left to the other calls of this function.
            if (isWide != wide || GlassDial::tickLit(i, value, lower, upper) != lit) continue;
            // Angles run clockwise from straight up, from -135 degrees at tick 0 to 135 at tick
            // 27. That is why x uses the sine and y subtracts the cosine, as y grows downwards.
            const double a = radians(double(i) / kNotches * 270 - 135);
            path.moveTo({bounds.x + w / 2 + 0.8 * r * std::sin(a), bounds.y + h / 2 - 0.8 * r * std::cos(a)});
            path.lineTo({bounds.x + w / 2 + r * std::sin(a), bounds.y + h / 2 - r * std::cos(a)});
        }
        return path;
    });
}

} // namespace

// The accent cap looks the same in both appearances; the other kinds have a separate dark value.
DynamicColor GlassDial::Cap::color() const {
    switch (kind) {
    case charcoal: return Glass::dynamicNSColor(0x2A2A29, 0x3A3A3C, 1, 1);
    case white: return Glass::dynamicNSColor(0xF1F1EF, 0xCFCFCB, 1, 1);
    case accent: return {Glass::accent, Glass::accent};
    case gray: return Glass::dynamicNSColor(0x8A8A88, 0x77777A, 1, 1);
    }
    return {};
}

DynamicColor GlassDial::Cap::highlight() const {
    switch (kind) {
    case charcoal: return Glass::dynamicNSColor(0x4F4F4E, 0x5A5A5D, 1, 1);
    case white: return Glass::dynamicNSColor(0xFBFBFA, 0xDCDCD8, 1, 1);
    case accent: {
        const Color c = displayP3ToSRGB({1.0f, 0.4108f, 0.0f, 1.0f});
        return {c, c};
    }
    case gray: return Glass::dynamicNSColor(0xA7A7A5, 0x98989B, 1, 1);
    }
    return {};
}

DynamicColor GlassDial::Cap::side() const {
    switch (kind) {
    case charcoal: return Glass::dynamicNSColor(0x121212, 0x1A1A1B, 1, 1);
    case white: return Glass::dynamicNSColor(0x878786, 0x7A7A77, 1, 1);
    case accent: {
        const Color c = displayP3ToSRGB({0.547f, 0.0586f, 0.0f, 1.0f});
        return {c, c};
    }
    case gray: return Glass::dynamicNSColor(0x4E4E4C, 0x444446, 1, 1);
    }
    return {};
}

// Shows the value as a rounded whole number of hundredths without a unit, so 0.256 reads "26".
std::string GlassDial::defaultFormat(double value) {
    return std::to_string(static_cast<long long>(std::round(value * 100)));
}

// The common end of every input path. An unchanged value returns early, so pushing against an end
// neither repeats the haptic nor writes the binding again.
void GlassDial::set(const Binding<double>& value, double lower, double upper, const std::vector<double>& detents,
                    double x) {
    // std::clamp requires its low bound not to exceed its high one; the inner max keeps that true
    // for a reversed range, where the result is always `lower`.
    const double clamped = std::clamp(x, lower, std::max(lower, upper));
    const double current = value.get();
    if (clamped == current) return;
    // Detents are compared exactly, so a value that is merely close to one does not count. A
    // landmark takes precedence over a crossed tick, so at most one haptic plays per change.
    const bool landmark = clamped == lower || clamped == upper ||
                          std::find(detents.begin(), detents.end(), clamped) != detents.end();
    if (landmark) playHaptic(HapticPattern::levelChange);
    else if (notch(current, lower, upper) != notch(clamped, lower, upper)) playHaptic(HapticPattern::alignment);
    value.set(clamped);
}

// Decides whether tick `i` is lit. Ranges that start below zero and reach it fill from zero
// towards the value; others fill from the lower end.
bool GlassDial::tickLit(int i, double value, double lower, double upper) {
    const double span = upper - lower;
    if (lower < 0 && 0 <= upper && span > 0) {
        const double z = -lower / span;
        const double s = (value - lower) / span;
        const double a = std::min(s, z) * kNotches, b = std::max(s, z) * kNotches;
        // A tick lights when the half-gap around it overlaps the filled part. For -1 to 1 at 0.5,
        // a = 13.5 and b = 20.25, which lights ticks 14 to 20. A fill shorter than half a gap
        // lights none, so zero shows an empty ring.
        return b - a >= 0.5 && a < i + 0.5 && i - 0.5 < b;
    }
    const double f = span > 0 ? (value - lower) / span * kNotches : 0;
    // Tick 0 is lit even at the lower end, where f is 0; at the upper end f is 27 and all 28 are
    // lit.
    return i <= std::floor(f);
}

AnyView GlassDial::body(ViewContext& cx) const {
    auto drag = cx.state<std::optional<DragState>>(std::nullopt);
    auto focused = cx.state<bool>(false);
    const Environment& environment = cx.environment();
    const bool reduceMotion = environment.reduceMotion;
    const bool offscreen = environment.isOffscreen;

    const double current = value.get();
    const double span = upper - lower;
    // The value's position along the sweep, which sets the pointer's angle; an empty range gives 0
    // and avoids dividing by zero.
    const double share = span > 0 ? (current - lower) / span : 0;
    // The handlers run after this call has returned, so they capture copies of the ends, detents
    // and binding.
    const double lo = lower, hi = upper;
    const auto marks = detents;
    auto binding = value;
    auto write = [binding, lo, hi, marks](double x) { GlassDial::set(binding, lo, hi, marks, x); };

    // Scroll and key steps carry the unsnapped position from one event to the next (as a drag
    // does), so steps smaller than a snap window can still leave a detent or an end. The position
    // is kept only while the value is still the one it gave.
    auto carried = cx.state<std::optional<double>>(std::nullopt);
    auto startDial = [binding, lo, hi, marks, carried] {
        KnobDial dial = KnobDial::make(lo, hi, marks, binding.get());
        if (const auto raw = carried.get()) {
            KnobDial kept = dial;
            kept.raw = *raw;
            // If something else has changed the value since, the carried position no longer
            // produces it and the step starts from the current value.
            if (kept.value() == binding.get()) dial = kept;
        }
        return dial;
    };
    auto step = [lo, hi, write, carried](KnobDial dial, double delta) {
        // Clamping before the position is stored keeps scrolling past an end from piling up, so
        // turning back takes effect at once.
        dial.raw = std::clamp(dial.raw + delta, lo, std::max(lo, hi));
        carried.set(dial.raw);
        write(dial.value());
    };
    // One step is 5% of the span, or 1% when fine: over a span of 200 that is 10 or 2.
    auto nudge = [startDial, step](int direction, bool fine) {
        const KnobDial dial = startDial();
        step(dial, direction * (fine ? 0.01 : 0.05) * dial.span());
    };
    // A scroll of dial.travel covers the whole span, and a fine scroll needs ten times that
    // distance.
    auto scroll = [startDial, step](double delta, bool fine) {
        const KnobDial dial = startDial();
        step(dial, delta * (fine ? 0.1 : 1) * dial.span() / dial.travel);
    };

    auto changed = [drag, focused, binding, lo, hi, marks, write](const DragValue& gesture) {
        if (!focused.get()) focused.set(true);
        std::optional<DragState> state = drag.get();
        if (!state) {
            // A press more than 24 pt from the centre turns the dial by angle; a press nearer in
            // drags it vertically. Starting at (45, 20) is 25 pt out and therefore circular.
            const double d = std::hypot(gesture.startLocation.x - kCentre, gesture.startLocation.y - kCentre);
            state = DragState{.mode = d > 24 ? DragMode::circular : DragMode::linear,
                              .dial = KnobDial::make(lo, hi, marks, binding.get()),
                              .lastY = gesture.startLocation.y};
        }
        KnobDial& dial = state->dial;
        const double x = gesture.location.x, y = gesture.location.y;
        if (state->mode == DragMode::circular) {
            // Swapping the usual atan2 arguments and negating y puts zero at the top with
            // clockwise positive, matching the ticks.
            double theta = std::fmod(degrees(std::atan2(x - kCentre, -(y - kCentre))), 360.0);
            if (theta > 180) theta -= 360;
            if (theta <= -180) theta += 360;
            // Straight up gives 135 / 270 = 0.5. In the 90 degree gap at the bottom the dial goes
            // to the end it is already nearer, so crossing the gap does not flip it from one end
            // to the other.
            const double t = std::abs(theta) <= 135 ? (theta + 135) / 270 : (dial.share() >= 0.5 ? 1.0 : 0.0);
            dial.raw = lo + dial.span() * t;
        } else {
            const bool fine = has(gesture.modifiers, Mods::shift);
            // Adds only the movement since the last event, upwards being positive. Pressing or
            // releasing Shift during a drag therefore changes the rate from there on without a
            // jump.
            dial.raw = std::clamp(dial.raw + (state->lastY - y) * dial.span() / dial.travel * (fine ? dial.fineFactor : 1),
                                  lo, std::max(lo, hi));
            state->lastY = y;
        }
        // `state` is a local copy, so it has to be stored for the next event to continue from the
        // new position.
        drag.set(state);
        write(dial.value());
    };
    auto ended = [drag](const DragValue&) { drag.set(std::nullopt); };

    const DynamicColor side = cap.side(), face = cap.color(), spot = cap.highlight();
    const ColorScheme appearance = environment.appearance;
    // The colours are resolved for the current appearance here because the drawing closure
    // captures plain colours.
    const Color faceColor = face.resolve(appearance), spotColor = spot.resolve(appearance);
    const AnyView faceView = CanvasView([faceColor, spotColor](Canvas& canvas, Size size) {
        const Point centre{size.width * 0.5, size.height * 0.35};
        canvas.fillPath(Path::ellipse({0, 0, size.width, size.height}),
                        RadialGradient{.startCenter = centre, .startRadius = 0, .endCenter = centre, .endRadius = 26.4,
                                       .stops = {{0, spotColor}, {0.6, faceColor}}});
    });
    const AnyView pointer = RoundedRectangle(1)
                                .fill(cap.kind == Cap::white ? ShapeStyle(Color::rgb8(29, 29, 28)) : ShapeStyle(Color::white(0.85f)))
                                .frame({.width = 2, .height = 8})
                                .padding({.top = 4});
    // During a drag the pointer follows the hand without delay; other changes turn it over 0.12
    // seconds unless motion is reduced.
    const std::optional<Animation> turn = reduceMotion || drag.get()
                                              ? std::nullopt
                                              : std::optional(Animation::timingCurve({0.45, 0}, {0.15, 1}, 0.12));
    // Only the face and pointer rotate. The side disc stays 3 pt lower, which gives the cap its
    // thickness.
    const AnyView capView = ZStack({
                                Circle().fill(side).frame({.width = 44, .height = 44}).offset(0, 3),
                                ZStack(Align::top(), {faceView, pointer})
                                    .frame({.width = 44, .height = 44})
                                    .rotationEffect(-135 + share * 270)
                                    .animation(turn, share),
                            })
                                .shadow({.color = Color::black(0.27f), .radius = 4, .y = 5})
                                .accessibilityHidden(true);
    // Each stroke has one colour and one width, so the ring takes four layers: unlit and lit,
    // narrow and wide.
    const AnyView ring = ZStack({
                             ticks(current, lo, hi, false, false).stroke(Glass::ledOff, {.lineWidth = 1.2, .cap = LineCap::round}),
                             ticks(current, lo, hi, false, true).stroke(Glass::ledOff, {.lineWidth = 2, .cap = LineCap::round}),
                             ticks(current, lo, hi, true, false).stroke(Glass::accent, {.lineWidth = 1.2, .cap = LineCap::round}),
                             ticks(current, lo, hi, true, true).stroke(Glass::accent, {.lineWidth = 2, .cap = LineCap::round}),
                         }).accessibilityHidden(true);
    auto reset = defaultValue;
    // The outer 90 pt frame sets the coordinate space of the drag handler, whose centre is
    // kCentre. With no minimum distance, a plain press already counts as a drag and can turn the
    // dial.
    AnyView dialView = ZStack({ring, capView})
                           .frame({.width = 70, .height = 70})
                           .overlay(Circle()
                                        .strokeBorder(Glass::accent, {.lineWidth = 2})
                                        .frame({.width = 78, .height = 78})
                                        .opacity(focused.get() ? 0.7 : 0)
                                        .allowsHitTesting(false))
                           .frame({.width = kFrame, .height = kFrame})
                           .contentShape(Circle())
                           .onTap([reset, write] {
                               if (reset) write(*reset);
                           }, 2)
                           .onDrag({.minimumDistance = 0}, changed, ended);
    if (!offscreen)
        dialView = AnyView(ScrollCatcher{
            .content = dialView,
            .onScroll = [scroll](double delta, Mods modifiers) { scroll(delta, has(modifiers, Mods::shift)); }});
    // Takes 10 pt off each side in layout, so the dial occupies 70 pt while its 90 pt gesture area
    // reaches beyond that.
    dialView = dialView.padding(-10);

    const AnyView labels = VStack(HAlign::center, 1, {
        Text(format(current))
            .font(Font::rounded(15, FontWeight::semibold).withTabularDigits())
            .foreground(Glass::ink)
            .lineLimit(1),
        Text(L(title))
            .font(Font::system(11.5, FontWeight::medium))
            .foreground(Glass::dim)
            .lineLimit(1)
            .minimumScaleFactor(0.7),
    });
    // Focus and keys belong to the dial and labels together. Returning false leaves an unhandled
    // key for others.
    return VStack(HAlign::center, 8, {dialView, labels})
        .focusable(focused.binding())
        .onKey([nudge, write, lo, hi](const KeyPress& key) {
            const bool fine = has(key.modifiers, Mods::shift);
            switch (key.special) {
            case SpecialKey::upArrow:
            case SpecialKey::rightArrow: nudge(1, fine); return true;
            case SpecialKey::downArrow:
            case SpecialKey::leftArrow: nudge(-1, fine); return true;
            // Home and End write the value directly; a carried position that gives a different
            // value is then dropped at the next step.
            case SpecialKey::home: write(lo); return true;
            case SpecialKey::end: write(hi); return true;
            default: return false;
            }
        })
        .accessibilityElement(AccessibilityGrouping::ignore)
        .accessibilityLabel(L(title))
        .accessibilityValue(format(current))
        .accessibilityAdjustableAction([nudge](AdjustmentDirection direction) {
            nudge(direction == AdjustmentDirection::increment ? 1 : -1, false);
        });
}

} // namespace tessaly
