#pragma once

#include "Platform/UI/AnyView.hpp"

#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {

// Moves the scroll view it is given to so that a view of its content (by `.id`) shows. A cheap
// handle: copies drive the same scroll view. Keep it in view state to use it from actions.
class ScrollProxy {
public:
    ScrollProxy();
    // With an anchor, that point of the view goes to the same point of the visible area; without
    // one, the scroll view moves the least distance that shows the whole view. Done at the next
    // layout; an unknown id does nothing.
    void scrollTo(std::string id, std::optional<UnitPoint> anchor = std::nullopt) const;

    struct Shared;
    const std::shared_ptr<Shared>& shared() const { return mShared; }

private:
    std::shared_ptr<Shared> mShared;
};

// Content at its ideal length along `axis`, seen through a frame as large as offered and moved
// by scroll events (clamped to the content) or a proxy. Off screen it lays out at the content's
// ideal size, so a picture shows everything. A thin scroller over the trailing (bottom) edge shows
// where the visible part lies, as the environment's scroll indicators say; an automatic one
// shows a while after a scroll and while the pointer is near its edge. Its knob drags the
// content; a press in its track beside the knob pages towards the press, and on while held.
AnyView ScrollView(Axis axis, AnyView content, std::optional<ScrollProxy> proxy = std::nullopt);

// For a view inside a scroll view's content that builds only what is in sight (a lazy grid):
// the area the nearest enclosing scroll view shows, in `node`'s coordinates as laid out (it may
// lie partly or wholly outside `node`'s box); none outside any scroll view. Asking subscribes
// `node`: its placeChildren runs again each time that scroll view places its content, so a
// scroll reaches it. Call during `node`'s placement.
std::optional<Rect> visibleRectInScrollView(ViewNode& node);

// How long an automatic scroller stays after a scroll, seconds; its thickness and inset, points.
inline constexpr double kScrollerLinger = 1.0;
inline constexpr double kScrollerThickness = 5;
inline constexpr double kScrollerInset = 2;
// The shortest knob, points: one a pointer can take however long the content (the track's length
// where that is shorter).
inline constexpr double kScrollerMinimumKnob = 28;
// How near its edge the pointer shows an automatic scroller, points.
inline constexpr double kScrollerReach = 16;
// How far a wheel's notch scrolls: this many lines of the view's text, a line being its font's
// size with the usual spacing.
inline constexpr double kWheelNotchLines = 3;
inline constexpr double scrollLineHeight(double fontSize) { return 1.2 * fontSize; }
inline AnyView ScrollView(AnyView content) { return ScrollView(Axis::vertical, std::move(content)); }

} // namespace tessaly::platform
