/*
 * Draws the day band with its markers and labels, and turns drags, arrow keys and accessibility
 * adjustments into model changes. Body reads the model once, and the band and the label row place
 * everything by fractions of that day's length. A drag goes from the pointer position to a
 * fraction and into the model's scrub, and the observed model then rebuilds the view with the line
 * and knob moved. The drag flag lives both in the gesture state and in the model, and the change
 * and disappear handlers keep the two in step.
 */
#include "TessalyApp/Sky/SkyTimelineStrip.hpp"

#include "Platform/UI/GeometryReader.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Sky/SkyClockText.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyApp/Sky/SkyStripPicture.hpp"
#include "TessalyEngine/Sky/Solar.hpp"

#include <algorithm>
#include <cstdio>

namespace tessaly {

using namespace platform;

namespace {

double dayFraction(const SkyTimeline& timeline, double date) {
    const double fraction = (date - timeline.dayStart) / timeline.length();
    // A zero-length day at its own start would divide 0 by 0, and clamp passes not-a-number
    // through, so that case is caught first. Dates outside the day stick to the nearer edge.
    return std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
}

// A label placed at x within the row, in a frame of `width` points.
AnyView placed(AnyView label, double width, HAlign alignment, double x, double y) {
    return label.frame({.width = width}, Align{alignment, VAlign::top}).offset(x, y);
}

double placeIn(double centre, double width, double rowWidth) {
    // Turns a wanted centre into a left edge that keeps the label inside the row. In a row of 480
    // a 30-point label centred at 0 starts at 0, and one centred at 480 starts at 450. The inner
    // max keeps the upper limit from dropping below the lower one in a very narrow row, which
    // clamp doesn't allow.
    return std::clamp(centre - width / 2, 0.0, std::max(0.0, rowWidth - width));
}

AnyView sunLabel(const std::string& symbol, const std::string& clock, double fraction, double width) {
    const AnyView label = HStack(VAlign::center, 3, {
                                                        Symbol(symbol).font(Font::system(9, FontWeight::medium)),
                                                        Text(clock).font(Font::system(10, FontWeight::medium)),
                                                    })
                              .foreground(Glass::ink)
                              .fixedSize();
    // The label goes on the second line, 14 points below the hours. At fraction 0.25 of a
    // 480-point row its 60-point frame starts at 90.
    return placed(label, 60, HAlign::center, placeIn(width * fraction, 60, width), 14);
}

AnyView labels(const SkyTimeline& timeline, double now, double width) {
    std::vector<AnyView> layers;
    for (int hour : {0, 6, 12, 18, 24}) {
        char text[8];
        std::snprintf(text, sizeof text, "%02d", hour);
        // The outer two labels have their frames pushed inwards by the clamp, so they align to the
        // row's ends; centred text would stand away from the edge it marks.
        const HAlign alignment = hour == 0 ? HAlign::leading : hour == 24 ? HAlign::trailing : HAlign::center;
        layers.push_back(placed(Text(text).font(Font::system(10, FontWeight::medium)).foreground(Glass::dim).fixedSize(),
                                30, alignment, placeIn(width * hour / 24.0, 30, width), 0));
    }
    const double middle = timeline.dayStart + timeline.length() / 2;
    // Uses the same midday moment as the fraction methods, so the clock text and its position
    // describe the same sunrise or sunset. Without times, as in polar day or night, neither label
    // is added.
    if (const auto times = Solar::times(middle, timeline.coordinate.latitude, timeline.coordinate.longitude)) {
        if (const auto fraction = timeline.sunriseFraction())
            layers.push_back(sunLabel("sunrise", SkyClockText::text(times->sunrise), *fraction, width));
        if (const auto fraction = timeline.sunsetFraction())
            layers.push_back(sunLabel("sunset", SkyClockText::text(times->sunset), *fraction, width));
    }
    // The end is excluded because that midnight already belongs to the next day. The band's tick
    // uses the same test, so the tick and its label appear together.
    if (now >= timeline.dayStart && now < timeline.dayEnd) {
        const AnyView label = LocalizedText("Now").font(Glass::labelFont).foreground(Glass::accent).fixedSize();
        layers.push_back(placed(label, 40, HAlign::center,
                                placeIn(width * dayFraction(timeline, now), 40, width), 14));
    }
    return ZStack(Align::topLeading(), std::move(layers));
}

AnyView sunKnob(double elevation, double fraction, Size band) {
    // The switch to the pale knob without a glow comes at -1°, slightly below the horizon.
    const bool up = elevation > -1;
    const Color fill = up ? Color::rgb(1, 0.93f, 0.75f) : Color::white(0.75f);
    // Subtracting 7 centres the 14-point knob on the sun's path. The limits let its centre reach
    // the band's edges but go no further: at -60° the path lies at about 75.9 in a 74-point band,
    // so the top is held at 67.
    const double top = std::clamp(SkyStripPicture::y(elevation, band.height) - 7, -7.0, band.height - 7);
    return Circle()
        .fill(fill)
        .overlay(Circle().strokeBorder(Color::black(0.35f), {.lineWidth = 0.5}))
        .shadow({.color = Color::rgb(1, 0.8f, 0.5f, up ? 0.9f : 0.f), .radius = 5})
        .frame({.width = 14, .height = 14})
        .offset(band.width * fraction - 7, top);
}

} // namespace

AnyView SkyTimelineStrip::body(ViewContext& cx) const {
    cx.observe(*model);
    const auto focused = cx.state<bool>(false);
    // The drag handler only sets this to true. The return to false comes from the gesture state
    // itself when the drag ends, and the change handler below passes it on to the model.
    const auto dragging = cx.gestureState<bool>(false);
    // Held in view state so that the cache survives rebuilds. A cache made afresh in each build
    // would sample and draw the whole band again at every scrub step.
    const auto picture = cx.state<std::shared_ptr<SkyStripPicture>>(std::make_shared<SkyStripPicture>());
    const double scale = cx.environment().displayScale;

    const SkyTimeline timeline = model->timeline();
    const double shown = model->shownDate();
    const double now = model->now();
    const double fraction = dayFraction(timeline, shown);
    const bool nowInDay = now >= timeline.dayStart && now < timeline.dayEnd;
    const double elevation =
        Solar::position(shown, timeline.coordinate.latitude, timeline.coordinate.longitude).elevation;
    const std::shared_ptr<SkyModel> sky = model;

    // Captures by value, because the reader calls this once a size is known, when the locals of
    // body may be gone.
    const AnyView band = GeometryReader([=](Size size) {
        const Size bandSize{size.width, kBandHeight};
        std::vector<AnyView> layers;
        AnyView canvas = EmptyView();
        // An empty size yields no bitmap, and the empty view stays in its place.
        if (auto bitmap = picture.get()->picture(timeline, bandSize, scale))
            canvas = Image(std::move(bitmap), scale).resizable();
        layers.push_back(canvas.frame({.width = bandSize.width, .height = bandSize.height})
                             .clipShape(RoundedRectangle(10))
                             .overlay(RoundedRectangle(10).strokeBorder(Glass::previewFrame, {.lineWidth = 1})));
        // Added before the shown moment's line and the knob, so those stay visible on top when the
        // two moments coincide.
        if (nowInDay)
            layers.push_back(Rectangle()
                                 .fill(Glass::accent)
                                 .frame({.width = 2, .height = bandSize.height})
                                 .offset(bandSize.width * dayFraction(timeline, now) - 1, 0)
                                 .accessibilityHidden());
        layers.push_back(Rectangle()
                             .fill(Color::white(0.85f))
                             .frame({.width = 1, .height = bandSize.height})
                             .offset(bandSize.width * fraction - 0.5, 0));
        layers.push_back(sunKnob(elevation, fraction, bandSize));
        const double width = bandSize.width;
        // The rectangular content shape makes the full band respond, and the zero minimum distance
        // makes a plain press scrub at once. The position is divided by at least 1, so a band
        // without width gives 0 instead of a division by zero; x = 120 in 480 points gives 0.25.
        return ZStack(Align::topLeading(), std::move(layers))
            .frame({.width = bandSize.width, .height = bandSize.height}, Align::topLeading())
            .contentShape(Rectangle())
            .onDrag({.minimumDistance = 0}, [sky, dragging, width](const DragValue& value) {
                if (!dragging.get()) dragging.set(true);
                // Tells the model directly instead of waiting for the change handler, so it knows
                // of the drag before the first scrub arrives.
                if (!sky->isDragging()) sky->setDragging(true);
                // The right end holds at the shown day's last minute: scrub never leaves the day.
                sky->scrub(std::clamp(value.location.x, 0.0, width) / std::max(width, 1.0));
            });
    }).frame({.height = kBandHeight});

    // Hidden from accessibility because the strip as a whole already speaks the shown time and
    // phase.
    const AnyView labelRow =
        GeometryReader([=](Size size) { return labels(timeline, now, size.width); })
            .frame({.height = kLabelHeight})
            .accessibilityHidden();

    const auto nudge = [sky](double minutes) { sky->nudge(minutes); };
    return VStack(HAlign::leading, 6, {band, labelRow})
        .onChange<bool>(dragging.get(),
                        [sky](const bool&, const bool& now) {
                            // At the start of a drag the model usually has the flag already, so
                            // this mainly carries the end of it.
                            if (sky->isDragging() != now) sky->setDragging(now);
                        })
        .onDisappear([sky] {
            // Covers a strip removed in the middle of a drag, when the change handler may not run
            // again.
            if (sky->isDragging()) sky->setDragging(false);
        })
        .focusable(focused.binding())
        .onKey([nudge](const KeyPress& key) {
            // The arrow keys report themselves as handled; other keys return false and are left to
            // the rest of the window.
            if (key.special == SpecialKey::leftArrow) {
                nudge(-kStepMinutes);
                return true;
            }
            if (key.special == SpecialKey::rightArrow) {
                nudge(kStepMinutes);
                return true;
            }
            return false;
        })
        .accessibilityElement(AccessibilityGrouping::ignore)
        .accessibilityLabel(L("Time of day"))
        .accessibilityValue(SkyClockText::text(shown) + ", " + SkyClockText::phaseTitle(timeline, shown))
        .accessibilityAdjustableAction([nudge](AdjustmentDirection direction) {
            nudge(direction == AdjustmentDirection::increment ? kStepMinutes : -kStepMinutes);
        })
        .help(L("Drag to see another time of day; arrow keys move 15 minutes"));
}

} // namespace tessaly
