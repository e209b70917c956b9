#include "Platform/UI/ScrollView.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/UI/ViewNode.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace tessaly::platform {

struct ScrollProxy::Shared {
    struct Request {
        std::string id;
        std::optional<UnitPoint> anchor;
    };
    std::optional<Request> pending;
    std::weak_ptr<ViewNode> scrollNode;
};

ScrollProxy::ScrollProxy() : mShared(std::make_shared<Shared>()) {}

void ScrollProxy::scrollTo(std::string id, std::optional<UnitPoint> anchor) const {
    mShared->pending = Shared::Request{std::move(id), anchor};
    if (auto node = mShared->scrollNode.lock()) node->setNeedsRebuild();
}

namespace {

// Past the clip, content is still recorded this far (at least) for what draws beyond its frame.
constexpr double kScrollRecordMargin = 64;

// A scroll view's children: the band along the scroll bar's edge, the content, the scroll bar.
constexpr std::size_t kContentChild = 1;

ViewNode* findById(ViewNode& node, const std::string& id) {
    if (node.explicitId && *node.explicitId == id) return &node;
    for (auto& child : node.children())
        if (ViewNode* found = findById(*child, id)) return found;
    return nullptr;
}

struct ScrollState {
    double offset = 0;
    double limit = 0;
    double visible = 0;             // the length shown along the axis, as last laid out
    double scrolledAt = -kInfinity; // when the content last moved by a scroll event
    // Sent to the end (End, the knob dragged to the bottom): it stays there while rows measured
    // later make the content longer or shorter than estimated.
    bool pinnedToEnd = false;
    // The pointer near the scroll bar, and a press on it being dragged: where it started and,
    // when it took the knob, how far into the knob (along the axis); else the way a press held in
    // the track pages (-1 back, +1 on) and where the pointer is now along the axis.
    bool barNear = false;
    std::optional<Point> barPress;
    std::optional<double> knobGrab;
    int pageDirection = 0;
    double pointerAlong = 0;
    std::shared_ptr<ScheduledWork> hideScroller = std::make_shared<ScheduledWork>();
    std::shared_ptr<ScheduledWork> pageRepeat = std::make_shared<ScheduledWork>();
    bool cleanupAdded = false;
    // Views of the content that build what is in sight (visibleRectInScrollView).
    std::vector<std::weak_ptr<ViewNode>> watchers;
};

// The knob of a scroll bar along the axis, from the scroll view's leading edge: it stands in the
// track as the visible part does in the content, never shorter than a pointer can take (nor
// longer than the track). The same knob is drawn and pressed.
struct Knob {
    double start = 0, length = 0;
    bool contains(double along) const { return along >= start && along < start + length; }
};
Knob knobOf(const ScrollState& state) {
    const double track = std::max(0.0, state.visible - 2 * kScrollerInset);
    const double length = std::min(
        track, std::max(kScrollerMinimumKnob, track * state.visible / (state.visible + state.limit)));
    const double along = state.limit > 0 ? state.offset / state.limit : 0;
    return {kScrollerInset + (track - length) * along, length};
}

// Moves a scroll view's content to `offset` (clamped) and shows its scroller for a while. False
// when the content stays where it was.
bool scrollTo(ViewNode& node, double offset, bool pinToEnd = false) {
    auto& state = node.data<ScrollState>();
    offset = std::clamp(offset, 0.0, state.limit);
    state.pinnedToEnd = pinToEnd;
    if (offset == state.offset) return false;
    state.offset = offset;
    state.scrolledAt = node.host().now();
    // Draw once more when the automatic scroller has lingered.
    *state.hideScroller = node.host().loop().after(kScrollerLinger, [weak = node.weak_from_this()] {
        if (auto held = weak.lock()) held->host().setNeedsLayout();
    });
    // The content stays as it is: placing it again at the new offset is enough.
    node.invalidateLayout();
    node.host().setNeedsLayout();
    return true;
}

// How far a page key or a click in the scroll bar's track moves: most of the visible part, so
// that a little of what was in sight stays in sight, as desktop toolkits do.
constexpr double kPageFraction = 0.9;

double lineStep(const ViewNode& node) {
    return kWheelNotchLines * scrollLineHeight(node.environment.font.size);
}

// The keys of a scroll view: the page keys, Home and End, and the arrows along its axis. A key
// the scroll view could act on is taken even where the content is already at that end.
bool scrollByKey(ViewNode& node, Axis axis, const KeyPress& key) {
    auto& state = node.data<ScrollState>();
    if (state.limit <= 0 || key.modifiers != Mods::none) return false;
    const bool vertical = axis == Axis::vertical;
    const double page = state.visible * kPageFraction;
    const double line = lineStep(node);
    double target = state.offset;
    switch (key.special) {
    case SpecialKey::home:
        target = 0;
        break;
    case SpecialKey::end: scrollTo(node, state.limit, true); return true;
    case SpecialKey::pageUp:
        target -= page;
        break;
    case SpecialKey::pageDown:
        target += page;
        break;
    case SpecialKey::upArrow:
    case SpecialKey::leftArrow:
        if ((key.special == SpecialKey::upArrow) != vertical) return false;
        target -= line;
        break;
    case SpecialKey::downArrow:
    case SpecialKey::rightArrow:
        if ((key.special == SpecialKey::downArrow) != vertical) return false;
        target += line;
        break;
    default: return false;
    }
    scrollTo(node, target);
    return true;
}

// A press held in the track pages again after this delay, then at this interval, as desktop
// toolkits repeat it; seconds.
constexpr double kPageRepeatDelay = 0.3;
constexpr double kPageRepeatInterval = 0.06;

// Moves the content a page the way a press in the track went, while the knob has not reached the
// pointer; false when it has (or the content is at that end).
bool pageTowardsPointer(ViewNode& scroll) {
    auto& state = scroll.data<ScrollState>();
    const Knob knob = knobOf(state);
    const bool beyond = state.pageDirection < 0 ? state.pointerAlong < knob.start
                                                : state.pointerAlong >= knob.start + knob.length;
    if (state.pageDirection == 0 || !beyond) return false;
    return scrollTo(scroll, state.offset + state.pageDirection * state.visible * kPageFraction);
}

// Pages on, after `delay`, for as long as the press in the track is held.
void repeatPaging(ViewNode& scroll, double delay) {
    auto& state = scroll.data<ScrollState>();
    *state.pageRepeat = scroll.host().loop().after(delay, [weak = scroll.weak_from_this()] {
        auto held = weak.lock();
        if (!held || held->data<ScrollState>().pageDirection == 0) return;
        if (pageTowardsPointer(*held)) repeatPaging(*held, kPageRepeatInterval);
    });
}

// A press on the scroll bar is over: the knob is let go, the track stops paging.
void releaseBar(ViewNode& scroll) {
    auto& state = scroll.data<ScrollState>();
    state.barPress.reset();
    state.knobGrab.reset();
    state.pageDirection = 0;
    state.pageRepeat->cancel();
}

// The scroll bar along the trailing (vertical) or bottom (horizontal) edge: its knob drags the
// content, a press in its track beside the knob moves a page towards the press, and on, page by
// page, while it is held, until the knob reaches the pointer. The scroll view draws it; this view
// only takes the pointer there (no frame where the content cannot scroll).
class ScrollBarDescription final : public ViewDescription {
public:
    explicit ScrollBarDescription(Axis axis) : mAxis(axis) {}

    void build(ViewNode& node) const override {
        std::weak_ptr<ViewNode> weak = node.weak_from_this();
        const Axis axis = mAxis;
        const auto changed = [weak, axis](const DragValue& value) {
            if (auto held = weak.lock(); held && held->parent())
                dragged(*held->parent(), axis, value);
        };
        const auto ended = [weak](const DragValue&) {
            auto held = weak.lock();
            if (!held || !held->parent()) return;
            releaseBar(*held->parent());
            held->host().setNeedsLayout();
        };
        node.editHandlers().drag = ViewHandlers::Drag{
            .options = {.minimumDistance = 0}, .changed = changed, .ended = ended};
        // A press whose drag never ended (the pointer went elsewhere) leaves nothing behind.
        node.editHandlers().gestureResets.push_back([weak] {
            if (auto held = weak.lock(); held && held->parent()) releaseBar(*held->parent());
        });
    }
    Size sizeThatFits(ViewNode&, ProposedSize p) const override {
        return p.replacingUnspecified({0, 0});
    }
    void draw(ViewNode&, DrawContext&) const override {}

private:
    // `value` is in the bar's coordinates, which share the scroll view's along the axis.
    static void dragged(ViewNode& scroll, Axis axis, const DragValue& value) {
        auto& state = scroll.data<ScrollState>();
        const bool vertical = axis == Axis::vertical;
        const double press = vertical ? value.startLocation.y : value.startLocation.x;
        const double at = vertical ? value.location.y : value.location.x;
        state.pointerAlong = at;
        const Knob knob = knobOf(state);
        if (!state.barPress) {
            // A new press: on the knob it takes it, beside it the content moves a page that way
            // and, held, on towards the pointer.
            releaseBar(scroll);
            state.barPress = value.startLocation;
            if (knob.contains(press)) {
                state.knobGrab = press - knob.start;
            } else {
                state.pageDirection = press < knob.start ? -1 : 1;
                pageTowardsPointer(scroll);
                repeatPaging(scroll, kPageRepeatDelay);
            }
            scroll.host().setNeedsLayout();
            return;
        }
        if (!state.knobGrab) return;
        const double room = state.visible - 2 * kScrollerInset - knob.length;
        if (room <= 0) return;
        const double offset =
            std::clamp((at - *state.knobGrab - kScrollerInset) / room, 0.0, 1.0) * state.limit;
        scrollTo(scroll, offset, offset >= state.limit);
    }

    Axis mAxis;
};

// A band along the scroll bar's edge, under the content: where the content shows nothing, the
// pointer there is still over the scroll view, which then shows its scroller. It takes nothing.
class ScrollBarReachDescription final : public ViewDescription {
public:
    Size sizeThatFits(ViewNode&, ProposedSize p) const override { return p.replacingUnspecified({0, 0}); }
    void draw(ViewNode&, DrawContext&) const override {}
};

class ScrollViewDescription final : public ViewDescription {
public:
    ScrollViewDescription(Axis axis, AnyView content, std::optional<ScrollProxy> proxy)
        : mAxis(axis), mContent(std::move(content)), mProxy(std::move(proxy)) {}

    void build(ViewNode& node) const override {
        if (mProxy) mProxy->shared()->scrollNode = node.weak_from_this();
        // Off screen too (a fixed-size snapshot of a window), the view clips like a live one.
        node.editHandlers().clipsContent = true;
        std::weak_ptr<ViewNode> weak = node.weak_from_this();
        const Axis axis = mAxis;
        node.editHandlers().scroll = [weak, axis](const ScrollEvent& event) {
            auto held = weak.lock();
            if (!held) return false;
            double deltaX = event.deltaX, deltaY = event.deltaY;
            if (!event.precise) {
                // A wheel's notch moves a few lines of the view's text; with Shift held, an
                // upright wheel moves sideways, as on every desktop.
                if (has(event.modifiers, Mods::shift) && deltaX == 0) std::swap(deltaX, deltaY);
                const double notch = kWheelNotchLines * scrollLineHeight(held->environment.font.size);
                deltaX *= notch, deltaY *= notch;
            }
            const double delta = axis == Axis::vertical ? deltaY : deltaX;
            return scrollTo(*held, held->data<ScrollState>().offset - delta);
        };
        node.editHandlers().key = [weak, axis](const KeyPress& key) {
            auto held = weak.lock();
            return held && scrollByKey(*held, axis, key);
        };
        node.editHandlers().takesKeysUnfocused = true;
        // The scroller shows while the pointer is near its edge, over the content or the bar.
        node.editHandlers().continuousHover = [weak, axis](const HoverPhase& hover) {
            auto held = weak.lock();
            if (!held) return;
            const Rect frame = held->frame();
            const double fromEdge = axis == Axis::vertical ? frame.width - hover.location.x
                                                           : frame.height - hover.location.y;
            const bool near = hover.kind == HoverPhaseKind::active && fromEdge <= kScrollerReach;
            auto& state = held->data<ScrollState>();
            if (near == state.barNear) return;
            state.barNear = near;
            held->host().setNeedsLayout();
        };
        auto& state = node.data<ScrollState>();
        if (!state.cleanupAdded) {
            state.cleanupAdded = true;
            node.onRemove().push_back([hide = state.hideScroller, page = state.pageRepeat] {
                hide->cancel();
                page->cancel();
            });
        }
        node.reconcile({AnyView(std::make_shared<ScrollBarReachDescription>()), mContent,
                        AnyView(std::make_shared<ScrollBarDescription>(mAxis))});
    }

    Size sizeThatFits(ViewNode& node, ProposedSize p) const override {
        if (node.childCount() <= kContentChild) return p.replacingUnspecified({0, 0});
        const Size content = node.child(kContentChild).measure(contentProposal(p));
        // As large as offered on both axes, on screen and off; the content's size where nothing
        // is offered (an off-screen render at the ideal size shows the whole content).
        return {p.width.value_or(content.width), p.height.value_or(content.height)};
    }

    std::vector<Rect> arrange(ViewNode& node, Size size) const override {
        if (node.childCount() <= kContentChild) return {};
        const Size content = node.child(kContentChild).measure(contentProposal(ProposedSize::of(size)));
        auto& state = node.data<ScrollState>();
        state.limit = std::max(0.0, along(content, mAxis) - along(size, mAxis));
        state.visible = along(size, mAxis);
        state.offset = state.pinnedToEnd ? state.limit : std::clamp(state.offset, 0.0, state.limit);
        // The scroll bar takes the pointer along the edge where its knob shows; the pointer near
        // that edge shows the knob.
        const double barThickness = kScrollerThickness + 2 * kScrollerInset;
        const bool hasBar =
            state.limit > 0 && node.environment.scrollIndicators != ScrollIndicators::hidden;
        const auto band = [&](double thickness) {
            if (!hasBar) return Rect{};
            return mAxis == Axis::vertical ? Rect{size.width - thickness, 0, thickness, size.height}
                                           : Rect{0, size.height - thickness, size.width, thickness};
        };
        const Rect placed = mAxis == Axis::vertical
                                  ? Rect{(size.width - content.width) / 2, -state.offset, content.width, content.height}
                                  : Rect{-state.offset, (size.height - content.height) / 2, content.width, content.height};
        return {band(std::min(kScrollerReach, mAxis == Axis::vertical ? size.width : size.height)), placed,
                band(barThickness)};
    }

    void placeChildren(ViewNode& node, Size size) const override {
        placeContent(node, size);
        if (!mProxy || !mProxy->shared()->pending || node.childCount() <= kContentChild) return;
        const auto request = *std::exchange(mProxy->shared()->pending, std::nullopt);
        ViewNode& content = node.child(kContentChild);
        ViewNode* target = findById(content, request.id);
        if (!target) return;
        // The target's place in the content's coordinates.
        Rect frame = target->frame();
        for (ViewNode* n = target->parent(); n && n != &content; n = n->parent()) {
            frame.x += n->frame().x;
            frame.y += n->frame().y;
        }
        const bool vertical = mAxis == Axis::vertical;
        const double start = vertical ? frame.y : frame.x, length = vertical ? frame.height : frame.width;
        const double visible = along(size, mAxis);
        auto& state = node.data<ScrollState>();
        double offset = state.offset;
        if (request.anchor) {
            const double a = vertical ? request.anchor->y : request.anchor->x;
            offset = start + a * length - a * visible;
        } else if (start < offset) {
            offset = start;
        } else if (start + length > offset + visible) {
            offset = start + length - visible;
        }
        offset = std::clamp(offset, 0.0, state.limit);
        state.pinnedToEnd = false;
        if (offset == state.offset) return;
        state.offset = offset;
        placeContent(node, size);
    }

    void draw(ViewNode& node, DrawContext& context) const override {
        if (!node.handlers().clipsContent) {
            node.drawChildren(context);
            return;
        }
        const double offset = -node.data<ScrollState>().offset;
        context.list.add(PushRecord{.clip = Path::rect(context.bounds),
                                    .contentOffset = mAxis == Axis::vertical ? Point{0, offset} : Point{offset, 0}});
        // Only the content near the clip is recorded: a long list costs what is in sight. The
        // margin along the axis (half the clip each way) covers what views draw past their frames
        // (shadows, badges) and spares the next few steps of a scroll from recording anew.
        const auto saved = context.visible;
        const Rect& b = context.bounds;
        const bool vertical = mAxis == Axis::vertical;
        const double margin = std::max(kScrollRecordMargin, (vertical ? b.height : b.width) / 2);
        Rect near = vertical ? Rect{b.x - kScrollRecordMargin, b.y - margin, b.width + 2 * kScrollRecordMargin, b.height + 2 * margin}
                             : Rect{b.x - margin, b.y - kScrollRecordMargin, b.width + 2 * margin, b.height + 2 * kScrollRecordMargin};
        if (saved) {
            const double x0 = std::max(near.x, saved->x), y0 = std::max(near.y, saved->y);
            near = {x0, y0, std::max(0.0, std::min(near.maxX(), saved->maxX()) - x0), std::max(0.0, std::min(near.maxY(), saved->maxY()) - y0)};
        }
        context.visible = near;
        node.drawChildren(context);
        context.visible = saved;
        drawScroller(node, context);
        context.list.add(PopRecord{});
    }

private:
    // A content moved at the same size keeps its children where they are; the views that build
    // what is in sight are placed again all the same.
    void placeContent(ViewNode& node, Size size) const {
        auto& watchers = node.data<ScrollState>().watchers;
        std::erase_if(watchers, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : watchers)
            if (const auto watcher = weak.lock()) watcher->setNeedsPlacement(&node);
        ViewDescription::placeChildren(node, size);
    }

    void drawScroller(ViewNode& node, DrawContext& context) const {
        const auto& state = node.data<ScrollState>();
        const ScrollIndicators shown = node.environment.scrollIndicators;
        if (state.limit <= 0 || shown == ScrollIndicators::hidden) return;
        // An automatic scroller shows a while after a scroll, and while the pointer is near it.
        const bool inUse = state.barNear || state.barPress.has_value();
        if (shown == ScrollIndicators::automatic && !inUse &&
            context.now >= state.scrolledAt + kScrollerLinger)
            return;
        const Rect& b = context.bounds;
        const bool vertical = mAxis == Axis::vertical;
        const auto [start, length] = knobOf(state);
        const Rect knob = vertical ? Rect{b.maxX() - kScrollerInset - kScrollerThickness, b.y + start, kScrollerThickness, length}
                                   : Rect{b.x + start, b.maxY() - kScrollerInset - kScrollerThickness, length, kScrollerThickness};
        const Color color = node.environment.appearance == ColorScheme::dark ? Color::white(0.45f) : Color::black(0.45f);
        context.list.add(FillRecord{Path::roundedRect(knob, kScrollerThickness / 2), color});
    }

    ProposedSize contentProposal(ProposedSize p) const {
        p.along(mAxis).reset();
        return p;
    }

    Axis mAxis;
    AnyView mContent;
    std::optional<ScrollProxy> mProxy;
};

} // namespace

std::optional<Rect> visibleRectInScrollView(ViewNode& node) {
    ViewNode* scroll = node.parent();
    while (scroll && scroll->description().kind() != typeid(ScrollViewDescription)) scroll = scroll->parent();
    if (!scroll) return std::nullopt;
    auto& watchers = scroll->data<ScrollState>().watchers;
    if (std::none_of(watchers.begin(), watchers.end(), [&](const auto& weak) { return weak.lock().get() == &node; }))
        watchers.push_back(node.weak_from_this());
    const Rect shown = scroll->windowFrame(), own = node.windowFrame();
    return Rect{shown.x - own.x, shown.y - own.y, shown.width, shown.height};
}

AnyView ScrollView(Axis axis, AnyView content, std::optional<ScrollProxy> proxy) {
    return AnyView(std::make_shared<ScrollViewDescription>(axis, std::move(content), std::move(proxy)));
}

} // namespace tessaly::platform
