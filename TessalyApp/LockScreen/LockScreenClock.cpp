/*
 * Builds the two clock texts of the lock screen, which change by the minute. Both bodies hand a
 * timeline an every-minute schedule and a closure; the timeline passes the closure a date,
 * LockScreenDateText turns it into localized text, and a new view is built from that text. Neither
 * clock keeps state between minutes, so the text depends on the date passed in, and the sizes of
 * the large clock on its height.
 */
#include "TessalyApp/LockScreen/LockScreenClock.hpp"

#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/TimelineView.hpp"
#include "TessalyApp/LockScreen/LockScreenDateText.hpp"
#include "TessalyApp/LockScreen/LockScreenScrim.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

AnyView LockScreenClock::body(ViewContext&) const {
    // At a height of 1000 the date is 26 points and the time 110; at 400 the lower limits apply
    // and give 16 and 48.
    const double dateSize = std::max(height * 0.026, 16.0);
    const double timeSize = std::max(height * 0.11, 48.0);
    return TimelineView(TimelineSchedule::everyMinute(), [dateSize, timeSize](double date) {
        const auto dateText = LockScreenDateText::clockDate(date);
        const auto timeText = LockScreenDateText::clockTime(date);
        // The scrim's negative padding lets it reach past the text: with a time size of 100, by 30
        // above and below and by 50 at either side.
        return VStack(HAlign::center, 0,
                      {
                          Text(dateText)
                              .font(Font::system(dateSize, FontWeight::semibold))
                              .opacity(0.9),
                          Text(timeText)
                              .font(Font::rounded(timeSize, FontWeight::bold))
                              .monospacedDigit(),
                      })
            .foreground(Color::white())
            .shadow({.color = Color::black(0.3f), .radius = 10, .x = 0, .y = 2})
            // A soft shade behind the digits keeps them readable on a pale wallpaper.
            .background(AnyView(LockScreenScrim{.opacity = 0.55, .softness = timeSize * 0.55})
                            .padding({.top = -timeSize * 0.3,
                                      .leading = -timeSize * 0.5,
                                      .bottom = -timeSize * 0.3,
                                      .trailing = -timeSize * 0.5}))
            .accessibilityElement(AccessibilityGrouping::combine)
            .accessibilityLabel(dateText + ", " + timeText);
    });
}

AnyView LockScreenCoverTime::body(ViewContext&) const {
    return TimelineView(TimelineSchedule::everyMinute(), [](double date) {
        return Text(LockScreenDateText::coverTime(date))
            .font(Font::system(22, FontWeight::semibold))
            .foreground(Color::white(0.9f))
            .shadow({.color = Color::black(0.3f), .radius = 8, .x = 0, .y = 0});
    });
}

} // namespace tessaly
