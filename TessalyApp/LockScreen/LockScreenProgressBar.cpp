#include "TessalyApp/LockScreen/LockScreenProgressBar.hpp"

#include "Platform/UI/Animation.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/TimelineView.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/LockScreen/LockScreenLayout.hpp"
#include "TessalyApp/LockScreen/OncePerSecondWhilePlaying.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

using namespace platform;

LockScreenProgressBar::Row LockScreenProgressBar::row(const PlaybackClock& clock, double now,
                                                      std::optional<double> scrub) {
    Row row;
    row.fraction = scrub ? *scrub : clock.fraction(now);
    row.duration = clock.duration.value_or(0);
    if (scrub) {
        row.elapsed = row.duration * *scrub;
    } else {
        row.elapsed = clock.position(now);
        if (std::isnan(row.elapsed)) row.elapsed = 0;
    }
    row.fillWidth = std::max(row.fraction * kBarWidth, row.duration > 0 ? 5.0 : 0.0);
    row.elapsedText = LockScreenLayout::time(row.elapsed);
    if (row.duration > 0)
        row.remainingText = "-" + LockScreenLayout::time(row.duration - row.elapsed);
    return row;
}

AnyView LockScreenProgressBar::body(ViewContext& cx) const {
    auto scrub = cx.state<std::optional<double>>(std::nullopt);
    const bool reduceMotion = cx.environment().reduceMotion;
    const bool dragging = scrub.get().has_value();
    const auto clockCopy = clock;
    const auto seekTo = seek;
    const OncePerSecondWhilePlaying schedule{.isPlaying = clock.isPlaying && !dragging};
    return TimelineView(schedule.schedule(), [=](double now) {
        const Row r = row(clockCopy, now, scrub.get());
        const auto time = [](std::string text, Align alignment) {
            return Text(std::move(text))
                .font(Font::system(11, FontWeight::medium))
                .monospacedDigit()
                .foreground(Glass::dim)
                .frame({.width = 40}, alignment);
        };
        const double barHeight = dragging ? 8 : 5;
        const double duration = r.duration;
        AnyView bar =
            ZStack(Align::leading(),
                   {Capsule()
                        .fill(Glass::well)
                        .overlay(Capsule().strokeBorder(Glass::panelEdge, {.lineWidth = 0.5})),
                    Capsule()
                        .fill(withOpacity(Glass::ink, 0.92))
                        .frame({.width = r.fillWidth, .height = barHeight})})
                .frame({.width = kBarWidth, .height = barHeight})
                .frame({.height = 22})
                .contentShape(Rectangle())
                .onDrag(
                    {.minimumDistance = 0},
                    [scrub](const DragValue& value) {
                        scrub.set(std::clamp(value.location.x / kBarWidth, 0.0, 1.0));
                    },
                    [scrub, seekTo, duration](const DragValue&) {
                        if (scrub.get() && duration > 0 && seekTo) seekTo(duration * *scrub.get());
                        scrub.set(std::nullopt);
                    })
                .disabled(duration <= 0)
                .accessibilityElement(AccessibilityGrouping::ignore)
                .accessibilityLabel(L("Position in the song"))
                .accessibilityValue(r.elapsedText);
        std::optional<Animation> animation;
        if (!reduceMotion) animation = Animation::easeOut(0.15);
        return HStack(VAlign::center, 10,
                      {time(r.elapsedText, Align::leading()), bar,
                       time(r.remainingText, Align::trailing())})
            .animation(animation, dragging);
    });
}

} // namespace tessaly
