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

ViewNode* findById(ViewNode& node, const std::string& id) {
    if (node.explicitId && *node.explicitId == id) return &node;
    for (auto& child : node.children())
        if (ViewNode* found = findById(*child, id)) return found;
    return nullptr;
}

struct ScrollState {
    double offset = 0;
    double limit = 0;
    double scrolledAt = -kInfinity; // when the content last moved by a scroll event
    std::shared_ptr<ScheduledWork> hideScroller = std::make_shared<ScheduledWork>();
    bool cleanupAdded = false;
    // Views of the content that build what is in sight (visibleRectInScrollView).
    std::vector<std::weak_ptr<ViewNode>> watchers;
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
            auto& state = held->data<ScrollState>();
            double deltaX = event.deltaX, deltaY = event.deltaY;
            if (!event.precise) {
                // A wheel's notch moves a few lines of the view's text; with Shift held, an
                // upright wheel moves sideways, as on every desktop.
                if (has(event.modifiers, Mods::shift) && deltaX == 0) std::swap(deltaX, deltaY);
                const double notch = kWheelNotchLines * scrollLineHeight(held->environment.font.size);
                deltaX *= notch, deltaY *= notch;
            }
            const double delta = axis == Axis::vertical ? deltaY : deltaX;
            const double offset = std::clamp(state.offset - delta, 0.0, state.limit);
            if (offset == state.offset) return false;
            state.offset = offset;
            state.scrolledAt = held->host().now();
            // Draw once more when the automatic scroller has lingered.
            *state.hideScroller = held->host().loop().after(kScrollerLinger, [weak] {
                if (auto node = weak.lock()) node->host().setNeedsLayout();
            });
            // The content stays as it is: placing it again at the new offset is enough.
            held->invalidateLayout();
            held->host().setNeedsLayout();
            return true;
        };
        auto& state = node.data<ScrollState>();
        if (!state.cleanupAdded) {
            state.cleanupAdded = true;
            node.onRemove().push_back([work = state.hideScroller] { work->cancel(); });
        }
        node.reconcile({mContent});
    }

    Size sizeThatFits(ViewNode& node, ProposedSize p) const override {
        if (node.childCount() == 0) return p.replacingUnspecified({0, 0});
        const Size content = node.child(0).measure(contentProposal(p));
        // As large as offered on both axes, on screen and off; the content's size where nothing
        // is offered (an off-screen render at the ideal size shows the whole content).
        return {p.width.value_or(content.width), p.height.value_or(content.height)};
    }

    std::vector<Rect> arrange(ViewNode& node, Size size) const override {
        if (node.childCount() == 0) return {};
        const Size content = node.child(0).measure(contentProposal(ProposedSize::of(size)));
        auto& state = node.data<ScrollState>();
        state.limit = std::max(0.0, along(content, mAxis) - along(size, mAxis));
        state.offset = std::clamp(state.offset, 0.0, state.limit);
        if (mAxis == Axis::vertical) return {{(size.width - content.width) / 2, -state.offset, content.width, content.height}};
        return {{-state.offset, (size.height - content.height) / 2, content.width, content.height}};
    }

    void placeChildren(ViewNode& node, Size size) const override {
        placeContent(node, size);
        if (!mProxy || !mProxy->shared()->pending || node.childCount() == 0) return;
        const auto request = *std::exchange(mProxy->shared()->pending, std::nullopt);
        ViewNode& content = node.child(0);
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
        if (shown == ScrollIndicators::automatic && context.now >= state.scrolledAt + kScrollerLinger) return;
        const Rect& b = context.bounds;
        const bool vertical = mAxis == Axis::vertical;
        const double visible = vertical ? b.height : b.width;
        const double track = visible - 2 * kScrollerInset;
        const double length = std::max(kScrollerThickness * 2, track * visible / (visible + state.limit));
        const double start = kScrollerInset + (track - length) * (state.offset / state.limit);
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
