/*
 * Keeps a retained tree of view nodes in step with a root view, lays it out at the host's size,
 * records it as a display list and routes pointer, wheel, key and drop input into it. Changes set
 * flags and queue nodes; update() then works in a fixed order: build, rebuild dirty nodes, lay
 * out, run the queued hooks, and bring tooltip and hover up to date. Hit tests, key presses,
 * drawing and the accessibility tree call update() first, so they work on a current tree. Nodes
 * are remembered by weak reference, since a handler or a rebuild may remove them.
 */
#include "Platform/UI/ViewHost.hpp"

#include "Platform/UI/DisplayDamage.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/UI/PathGeometry.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/ViewNode.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::platform {

// What is known of the pointer between events. pointerDown() starts it afresh and carries over
// only the hovered nodes; a press, a drag and a text drag each keep their own node, because one
// click may begin with several of them as candidates, and later movement decides between them.
struct ViewHost::Pointer {
    bool isDown = false;
    PointerButton button = PointerButton::primary;
    int clickCount = 1;
    Point downLocation;
    // The innermost node hit by the press. Taps and gesture resets are looked up from here on
    // release, wherever the pointer is by then.
    std::weak_ptr<ViewNode> downTarget;
    std::weak_ptr<ViewNode> pressNode;
    bool pressInside = false;
    std::weak_ptr<ViewNode> dragNode;
    Point dragOrigin; // the drag node's window origin at the press
    bool dragging = false;
    // This only grows: a pointer that wanders 10 points off and comes back still counts as having
    // gone 10, so such a click is no tap beside a drag.
    double farthest = 0; // how far the pointer has gone from the press, points
    std::vector<std::weak_ptr<ViewNode>> hovered;
    Point lastLocation;
    bool inside = false; // the pointer is over the host (it moved here and has not left)
    std::weak_ptr<ViewNode> tooltipNode;
    ScheduledWork tooltipWork;
    // A press on a drag source, and the text it carries once it is dragged.
    std::weak_ptr<ViewNode> textDragNode;
    // Holding a value, even an empty string, means that a text drag is under way.
    std::optional<std::string> draggedText;
    Cursor cursor = Cursor::arrow; // the shape last asked for
};

namespace {

// How far a click may wander and still count as a tap when a drag runs alongside it, points.
constexpr double kTapSlop = 3;
// How far a press on a drag source moves before it drags, points.
constexpr double kTextDragStart = 4;
// The drag picture shows what lies under it.
constexpr double kDragPreviewOpacity = 0.8;

// Calls a copy of a handler: the call may rebuild the node, replacing the handler under way.
template <class F, class... Args>
auto invoke(const F& handler, Args&&... args) {
    F copy = handler;
    return copy(std::forward<Args>(args)...);
}

// The node and its ancestors, innermost first.
template <class Predicate>
ViewNode* findUp(ViewNode* node, Predicate wanted) {
    for (; node; node = node->parent())
        if (wanted(*node)) return node;
    return nullptr;
}

// An expired reference matches nothing, not even a new node that happens to stand at the old
// address, and a null `node` matches nothing either.
bool locked(const std::weak_ptr<ViewNode>& weak, ViewNode* node) {
    auto held = weak.lock();
    return held && held.get() == node;
}

Point localPoint(const ViewNode& node, Point location) {
    const Rect frame = node.windowFrame();
    return {location.x - frame.x, location.y - frame.y};
}

// Modifiers must be equal, not merely included: a shortcut for Ctrl+S does not take Ctrl+Shift+S.
// A special key is compared by its code alone, and characters are compared without regard to case,
// so "S" and "s" are the same shortcut.
bool matches(const KeyPress& wanted, const KeyPress& typed) {
    if (wanted.modifiers != typed.modifiers) return false;
    if (wanted.special != SpecialKey::none) return wanted.special == typed.special;
    if (typed.special != SpecialKey::none) return false;
    auto lower = [](std::string text) {
        for (auto& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    return lower(wanted.characters) == lower(typed.characters);
}

// What a shortcut or a default action runs: the first press or tap in the node's chain.
std::function<void()> actionBelow(ViewNode& node) {
    // Goes down only while there is exactly one child, so it is never a guess which of several
    // buttons is meant. A disabled node on the way ends the search with an empty function, and so
    // does a fork or a leaf without an action.
    for (ViewNode* n = &node; n; n = n->childCount() == 1 ? &n->child(0) : nullptr) {
        if (!n->environment.isEnabled) return {};
        if (n->handlers().press) return n->handlers().press;
        for (const auto& tap : n->handlers().taps)
            if (tap.count == 1) return tap.action;
    }
    return {};
}

} // namespace

// Nothing is built here: the root node is made by the first update(), which finds no tree yet.
ViewHost::ViewHost(AnyView root, Environment environment, MainLoop& loop)
    : mLoop(&loop), mRoot(std::move(root)), mEnvironment(std::move(environment)),
      mPointer(std::make_unique<Pointer>()) {}

// No update follows this one, so the disappear hooks queued while the tree is taken down are run
// here. The tooltip's timer is cancelled first because its callback holds a bare `this`.
ViewHost::~ViewHost() {
    mPointer->tooltipWork.cancel();
    if (mRootNode) {
        mRootNode->willRemove();
        runAfterUpdate();
    }
}

double ViewHost::now() const { return mLoop->now(); }

// Only marks the tree as out of date; the next update() compares the kinds of the old and the new
// root and either updates the node in place or replaces the tree.
void ViewHost::setRoot(AnyView root) {
    mRoot = std::move(root);
    mNeedsBuild = true;
    markNeedsDisplay();
}

void ViewHost::setEnvironment(Environment environment) {
    mEnvironment = std::move(environment);
    mNeedsBuild = true;
    markNeedsDisplay();
}

void ViewHost::setSize(Size size) {
    if (size == mSize) return;
    mSize = size;
    mNeedsLayout = true;
    markNeedsDisplay();
}

// Measures for a proposal that need not be the host's size, so layout is marked as due again and
// the next update() measures the tree at `mSize` before anything is placed or drawn from it.
Size ViewHost::sizeThatFits(ProposedSize proposal) {
    update();
    const Size size = mRootNode->measure(proposal);
    mNeedsLayout = true;
    return size;
}

// The handler hears of the first change only; further ones stay quiet until displayList() has made
// a new list and lowered the flag. Ten changes in a row thus ask for one frame.
void ViewHost::markNeedsDisplay() {
    mNeedsDisplay = true;
    if (!mNeedsDisplayAnnounced && mNeedsDisplayHandler) {
        mNeedsDisplayAnnounced = true;
        mNeedsDisplayHandler();
    }
}

void ViewHost::scheduleRebuild(ViewNode& node) {
    mDirty.push_back(node.weak_from_this());
    // A change without an animation leaves a pending one alone, and of several animated changes
    // before the next update the last one's animation is used for the whole build.
    if (const auto& animation = currentTransaction().animation) mPendingAnimation = animation;
    markNeedsDisplay();
    // Rebuild at the loop's next turn, so animations start at the time of the change even when
    // nothing draws until later.
    scheduleUpdate();
}

void ViewHost::scheduleUpdate() {
    if (mUpdateScheduled) return;
    mUpdateScheduled = true;
    // The weak reference to `mAlive` tells whether the host still exists when the loop gets here,
    // as the captured `this` cannot. The flag is lowered before update() runs, so a change made by
    // a hook during it can schedule another turn.
    mLoop->async([alive = std::weak_ptr<bool>(mAlive), this] {
        if (alive.expired()) return;
        mUpdateScheduled = false;
        update();
    });
}

void ViewHost::setNeedsLayout() {
    mNeedsLayout = true;
    markNeedsDisplay();
    scheduleUpdate();
}

void ViewHost::update() {
    // The animation is taken out first, so that one set by a hook during this update belongs to
    // the next. It stays in `mBuildAnimation` through build and layout and is cleared before the
    // hooks run.
    auto animation = std::exchange(mPendingAnimation, std::nullopt);
    if (animation && !plays(*animation)) animation.reset();
    mBuildAnimation = animation;
    if (mNeedsBuild) {
        // A root of another kind is another view: the old tree goes, with its disappear hooks.
        if (mRootNode && mRootNode->description().kind() != mRoot.description()->kind()) {
            mRootNode->willRemove();
            mRootNode.reset();
        }
        const bool fresh = !mRootNode;
        if (fresh) mRootNode = std::make_shared<ViewNode>(*this, nullptr, "root");
        // The flag is up only while the root updates for the first time; a root that is updated in
        // place later can animate what enters.
        mRootNode->mFirstBuild = fresh; // the first tree is shown as it is, without entrances
        mRootNode->update(mRoot.description());
        mRootNode->mFirstBuild = false;
        if (fresh) noteAppeared(*mRootNode);
        mNeedsBuild = false;
        // A new build may change sizes anywhere, so layout follows it in the same update.
        mNeedsLayout = true;
    }
    rebuildDirty();
    if (mNeedsLayout) layout();
    mBuildAnimation.reset();
    runAfterUpdate();
    followPointer();
}

void ViewHost::rebuildDirty() {
    // Work on the outermost nodes first: their rebuild may rebuild (or remove) inner ones.
    while (!mDirty.empty()) {
        // A rebuild may mark further nodes: they land in the emptied list and are taken by the
        // next round of the loop. The strong references in `nodes` keep a node alive while an
        // outer one's rebuild drops it, so the check below can still read its flags.
        auto dirty = std::exchange(mDirty, {});
        std::vector<std::shared_ptr<ViewNode>> nodes;
        for (auto& weak : dirty)
            if (auto node = weak.lock()) nodes.push_back(std::move(node));
        std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a->depth() < b->depth(); });
        for (auto& node : nodes) {
            // With a parent at depth 1 and its child at depth 3 both listed, the parent comes
            // first; if that removed the child or already brought it up to date, the child is
            // passed over here. The same check drops a node that was listed twice.
            if (!node->mNeedsRebuild || node->mRemoved) continue;
            node->rebuild();
            mNeedsLayout = true;
        }
    }
}

void ViewHost::layout() {
    // The root picks its size for the host's and is centred in it, like any child.
    const Size size = mRootNode->measure(ProposedSize::of(mSize));
    // A root that picks 60 by 20 in a host of 100 by 100 lands at x 20, y 40. One larger than the
    // host gets a negative origin and sticks out evenly on both sides.
    mRootNode->place({(mSize.width - size.width) / 2, (mSize.height - size.height) / 2, size.width, size.height});
    mNeedsLayout = false;
    // An animation given by animateNextLayout() holds for a single layout, so it is cleared once
    // the nodes are placed; otherwise a later resize would be animated too.
    for (auto& weak : std::exchange(mLayoutAnimated, {}))
        if (auto node = weak.lock()) node->mLayoutAnimation.reset();
}

// Call this before the layout it is meant for; a second call for the same node replaces the
// animation, and the double entry in the list does no harm, as it is only used to clear it.
void ViewHost::animateNextLayout(ViewNode& node, std::optional<Animation> animation) {
    node.mLayoutAnimation = std::move(animation);
    mLayoutAnimated.push_back(node.weak_from_this());
}

void ViewHost::noteAppeared(ViewNode& node) {
    // Only appear handlers run for it, and the node has built: those without one need no note.
    if (!node.handlers().appear) return;
    // A lazy list's rows bring hundreds of nodes in at a scroll step: room for them at once.
    if (mAppeared.capacity() == 0) mAppeared.reserve(256);
    mAppeared.push_back(node.weak_from_this());
}

namespace {
// Adds `node` to a list of weak references unless it is there.
void addOnce(std::vector<std::weak_ptr<ViewNode>>& nodes, ViewNode& node) {
    if (std::none_of(nodes.begin(), nodes.end(), [&](const auto& weak) { return locked(weak, &node); }))
        nodes.push_back(node.weak_from_this());
}
} // namespace

// Keeps the parent, not the leaving child, since the parent is the one asked by
// dropFinishedLeavers() after each draw.
void ViewHost::noteLeaving(ViewNode& node) { addOnce(mLeavingParents, node); }

void ViewHost::notePopover(ViewNode& node) { addOnce(mPopoverNodes, node); }

// A parent stays listed as long as its own dropFinishedLeavers() answers true; one that is gone,
// removed or has answered false is forgotten.
void ViewHost::dropFinishedLeavers(double now) {
    std::erase_if(mLeavingParents, [now](const auto& weak) {
        const auto node = weak.lock();
        return !node || node->mRemoved || !node->dropFinishedLeavers(now);
    });
}

// Runs in the middle of a build, so handlers are not called here but queued for runAfterUpdate(),
// when the tree is whole again. They are copied into the queue because the node may no longer
// exist by then.
void ViewHost::noteRemoved(ViewNode& node) {
    node.mRemoved = true;
    if (node.handlers().disappear) mAfterLayout.push_back(node.handlers().disappear);
    // A hovered view that goes is told the pointer left it (its owner's highlight clears); the
    // view that takes its place is hovered once the build is done.
    auto& hovered = mPointer->hovered;
    if (std::any_of(hovered.begin(), hovered.end(), [&](const auto& weak) { return locked(weak, &node); })) {
        std::erase_if(hovered, [&](const auto& weak) { return weak.expired() || locked(weak, &node); });
        auto hover = node.handlers().hover;
        auto continuous = node.handlers().continuousHover;
        mAfterLayout.push_back([hover, continuous] {
            if (hover) invoke(hover, false);
            if (continuous) invoke(continuous, HoverPhase{HoverPhaseKind::ended, {}});
        });
        // Makes followPointer() hit-test again at the last location, as no pointer event comes
        // when the view under a resting pointer changes.
        mHoverStale = true;
    }
}

// For a node that lives on under another identity: it goes through the same farewell as a removed
// one, then its flag is lowered again. Animations, focus and tooltip would otherwise be dropped
// because the node is gone or marked removed; neither holds here, so they are cleared by hand.
void ViewHost::noteRecycled(ViewNode& node) {
    noteRemoved(node);
    node.mRemoved = false;
    if (std::exchange(node.mAnimationNoted, false)) mAnimations.erase(&node); // they went with its identity
    if (locked(mFocus, &node)) setFocus(nullptr);
    if (locked(mPointer->tooltipNode, &node)) hideTooltip();
}

void ViewHost::followPointer() {
    auto& pointer = *mPointer;
    // The second condition covers a tooltip that is still waiting for its delay: it is called off
    // too if its node goes, starts to leave or loses its help text. A tooltip already shown takes
    // over a changed text without a new delay.
    if (mTooltip || pointer.tooltipNode.lock()) {
        const auto node = pointer.tooltipNode.lock();
        const bool leaving = node && findUp(node.get(), [](ViewNode& n) { return n.isLeaving(); }) != nullptr;
        if (!node || node->mRemoved || leaving || node->handlers().help.empty()) {
            hideTooltip();
        } else if (mTooltip && *mTooltip != node->handlers().help) {
            mTooltip = node->handlers().help;
            markNeedsDisplay();
        }
    }
    if (mHoverStale) {
        mHoverStale = false;
        // While a button is down the hover stays as it was; pointerUp() brings it up to date with
        // the release location.
        if (pointer.inside && !pointer.isDown) updateHover(pointer.lastLocation);
    }
}

void ViewHost::runAfterUpdate() {
    // Hooks may change state: that schedules another rebuild, done by the next update.
    auto appeared = std::exchange(mAppeared, {});
    for (auto& weak : appeared)
        if (auto node = weak.lock(); node && !node->mRemoved && node->handlers().appear) invoke(node->handlers().appear);
    auto calls = std::exchange(mAfterLayout, {});
    for (auto& call : calls) call();
}

void ViewHost::noteAnimationUntil(ViewNode& node, double time) {
    const double current = now();
    if (time <= current) return;
    // Entries whose time is over or whose node went are swept once the list has doubled.
    if (mAnimations.size() > 2 * mAnimationsSwept + 16) {
        std::erase_if(mAnimations, [current](const auto& entry) {
            const auto held = entry.second.first.lock();
            return entry.second.second <= current || !held || held->mRemoved;
        });
        mAnimationsSwept = mAnimations.size();
    }
    // Lets noteRecycled() skip the lookup in the map for nodes that never animated.
    node.mAnimationNoted = true;
    auto& [weak, until] = mAnimations[&node];
    // Another node at the address of one that went starts afresh.
    if (!locked(weak, &node)) {
        weak = node.weak_from_this();
        until = time;
        return;
    }
    // A shorter animation never cuts off a longer one on the same node: with one ending at 5 s
    // noted, another ending at 3 s leaves it at 5.
    until = std::max(until, time);
}

// Only nodes still in the tree count: a view that goes takes its animations with it.
bool ViewHost::isAnimating() const { return isAnimatingAt(now()); }

// The end time itself no longer counts as animating, and an entry that has not been swept yet is
// ignored once its time is over or its node went.
bool ViewHost::isAnimatingAt(double time) const {
    return std::any_of(mAnimations.begin(), mAnimations.end(), [time](const auto& entry) {
        if (entry.second.second <= time) return false;
        const auto node = entry.second.first.lock();
        return node && !node->mRemoved;
    });
}

// Besides the flag it asks for what a coming update would change, so it can be called without
// running one.
bool ViewHost::needsDisplay() const {
    return mNeedsDisplay || mNeedsBuild || mNeedsLayout || !mDirty.empty() || isAnimating();
}

const DisplayList& ViewHost::displayList() {
    update();
    // Without a change or a running animation the last list is returned as it is, and the damage
    // of the last drawing stays on record with it.
    if (!mNeedsDisplay && !isAnimating()) return mDisplayList;
    // The list stays the same object (callers hold on to it); the previous records are kept for
    // working out what changed.
    std::swap(mPreviousDisplayList.records, mDisplayList.records);
    // The boxes move together with the records they were worked out from; the comparison below
    // needs each list with its own.
    std::swap(mPreviousPaintBoxes, mPaintBoxes);
    mDisplayList.clear();
    const double time = now();
    DrawContext context{mDisplayList, time, {}};
    mRootNode->draw(context);
    if (!mLeavingParents.empty()) dropFinishedLeavers(time);
    // Recorded after the tree, so it lies over everything, and before the paint boxes are worked
    // out, so its movement counts as damage as well.
    if (mDragPreview) {
        const Point at = mDragPreview->location;
        // The picture is centred on the pointer: one of 80 by 20 at (100, 50) begins at (60, 40).
        const Size size = mDragPreview->size;
        mDisplayList.records.push_back(ImageRecord{mDragPreview->picture,
                                                   {at.x - size.width / 2, at.y - size.height / 2, size.width, size.height},
                                                   {.opacity = kDragPreviewOpacity}});
    }
    mPaintBoxes = paintBoxes(mDisplayList);
    mLastDamageRegions = displayDamageRegions(mPreviousDisplayList, mDisplayList, mPreviousPaintBoxes, mPaintBoxes);
    mLastDamage = displayDamage(mPreviousDisplayList, mDisplayList, mPreviousPaintBoxes, mPaintBoxes);
    // An animation under way at the time this list shows still owes its last frame, however late
    // the clock reads once the list is made (drawing takes time: a list made just before an
    // animation ends would otherwise stay on show, a cross-fade caught part way).
    mNeedsDisplay = isAnimatingAt(time);
    // From here on the next change is announced again.
    mNeedsDisplayAnnounced = false;
    return mDisplayList;
}

void ViewHost::draw(Canvas& canvas) { renderDisplayList(displayList(), canvas, mSamples); }

// Brings a canvas that still holds the previous frame up to date and answers the area touched, in
// points; none when there was nothing to draw. The canvas must keep its pixels between calls,
// since what lies outside the damage is not drawn again.
std::optional<Rect> ViewHost::drawDamage(Canvas& canvas) {
    if (!needsDisplay()) return std::nullopt;
    // This call also sets `mLastDamage`, the regions and the previous records, so it must come
    // before they are read.
    const DisplayList& list = displayList();
    if (!mLastDamage) return std::nullopt;
    // Whole device pixels, so that no edge pixel is left half blended twice.
    const AffineTransform toPixels = canvas.transform();
    // One scale serves both directions, taken from the horizontal one; the lower bound keeps the
    // divisions below from dividing by zero.
    const double scale = std::max(std::abs(toPixels.a), 1e-9);
    // Rounds outwards to whole pixels. At scale 2, a span from 10.3 to 20.3 points covers pixels
    // 20.6 to 40.6, which become 20 to 41, so the answer runs from 10 to 20.5.
    const auto snapped = [scale](const Rect& r) {
        return Rect{std::floor(r.x * scale) / scale, std::floor(r.y * scale) / scale,
                    (std::ceil(r.maxX() * scale) - std::floor(r.x * scale)) / scale,
                    (std::ceil(r.maxY() * scale) - std::floor(r.y * scale)) / scale};
    };
    std::vector<Rect> regions;
    std::optional<Rect> drawn;
    // Where the records before the scroll view's content come to one colour: whole device pixels
    // within it.
    std::optional<Rect> even;
    std::size_t content = 0;
    if (const auto scroll = planScrollRedraw(mPreviousDisplayList, list, mPreviousPaintBoxes, mPaintBoxes, toPixels)) {
        // A scroll: the pixels still in sight move, and only what they do not cover is drawn.
        if (scroll->width > 0 && scroll->height > 0) {
            // This works in device pixels and needs the old frame, so it comes before any region
            // is cleared or drawn. The moved area is turned back into points for the result,
            // taking off the canvas's own translation.
            canvas.movePixels(scroll->x, scroll->y, scroll->width, scroll->height, scroll->dx, scroll->dy);
            drawn = Rect{(scroll->x - toPixels.tx) / scale, (scroll->y - toPixels.ty) / scale, scroll->width / scale,
                         scroll->height / scale};
        }
        for (const Rect& region : scroll->regions) regions.push_back(snapped(region));
        if (scroll->even) {
            const Rect& e = *scroll->even;
            // Rounds inwards, the opposite of `snapped`: a pixel only partly within the even area
            // may have another colour. At scale 1, 10.3 to 20.6 becomes 11 to 20, and an area with
            // no whole pixel left is not used.
            const double x0 = std::ceil(e.x * scale) / scale, y0 = std::ceil(e.y * scale) / scale;
            const double x1 = std::floor(e.maxX() * scale) / scale, y1 = std::floor(e.maxY() * scale) / scale;
            if (x1 > x0 && y1 > y0) even = Rect{x0, y0, x1 - x0, y1 - y0};
            // The index of the scroll view's first content record: the records before it make up
            // the background, those from it on are drawn over the spread colour.
            content = scroll->content;
        }
    } else {
        for (const Rect& region : mLastDamageRegions) regions.push_back(snapped(region));
        // Without separate regions, the one box around the damage is drawn.
        if (regions.empty()) regions.push_back(snapped(*mLastDamage));
    }
    // Clearing comes first because the records are blended onto what is there: a translucent one
    // drawn over its own old pixels would come out darker or denser than in a full draw. Empty
    // bands from the split below are skipped.
    const auto drawWhole = [&](const Rect& region) {
        if (region.width <= 0 || region.height <= 0) return;
        canvas.save();
        canvas.clipToRect(region);
        canvas.clearRect(region);
        renderDisplayListInRegion(list, mPaintBoxes, canvas, region, mSamples);
        canvas.restore();
    };
    // Over the even part, the colour of the records under the scroll view's content is worked out
    // at one pixel and spread over the rest; then only the content and what lies over it is drawn.
    const auto drawOverEven = [&](const Rect& part) {
        // One device pixel, which is half a point wide at scale 2. The clip keeps the background
        // records from touching its neighbours.
        const Rect first{part.x, part.y, 1 / scale, 1 / scale};
        canvas.save();
        canvas.clipToRect(first);
        canvas.clearRect(first);
        renderDisplayListInRegion(list, mPaintBoxes, canvas, first, mSamples, 0, content);
        canvas.restore();
        // From points to a whole pixel index, with the canvas's translation included, since
        // spreadPixel() knows nothing of the transform. Rounding only removes the error of the
        // division, as the edges already lie on pixels.
        const auto pixel = [&](double v, double offset) { return int(std::lround(v * scale + offset)); };
        const int px = pixel(part.x, toPixels.tx), py = pixel(part.y, toPixels.ty);
        canvas.spreadPixel(px, py, px, py, pixel(part.maxX(), toPixels.tx) - px, pixel(part.maxY(), toPixels.ty) - py);
        canvas.save();
        canvas.clipToRect(part);
        // Starts at `content`, as the background is already in place, and the area is not cleared,
        // which would wipe it out.
        renderDisplayListInRegion(list, mPaintBoxes, canvas, part, mSamples, content);
        canvas.restore();
    };
    // Edges that were divided by the scale may differ by a rounding error and still be the same
    // pixel edge.
    constexpr double kEdge = 1e-9;
    for (const Rect& region : regions) {
        // Only bands across the region: what is left of it is then a band before and one after.
        const bool wide = even && even->x <= region.x + kEdge && even->maxX() >= region.maxX() - kEdge;
        const bool tall = even && even->y <= region.y + kEdge && even->maxY() >= region.maxY() - kEdge;
        // For a region from y 0 to 100 and an even part from 20 to 90, the bands are 0 to 20 drawn
        // whole, 20 to 90 over the spread colour, and 90 to 100 drawn whole. Each pixel falls in
        // exactly one band.
        if (wide && std::min(region.maxY(), even->maxY()) > std::max(region.y, even->y)) {
            const double top = std::max(region.y, even->y), bottom = std::min(region.maxY(), even->maxY());
            drawWhole({region.x, region.y, region.width, top - region.y});
            drawOverEven({region.x, top, region.width, bottom - top});
            drawWhole({region.x, bottom, region.width, region.maxY() - bottom});
        } else if (tall && std::min(region.maxX(), even->maxX()) > std::max(region.x, even->x)) {
            const double left = std::max(region.x, even->x), right = std::min(region.maxX(), even->maxX());
            drawWhole({region.x, region.y, left - region.x, region.height});
            drawOverEven({left, region.y, right - left, region.height});
            drawWhole({right, region.y, region.maxX() - right, region.height});
        } else {
            drawWhole(region);
        }
        if (!drawn) {
            drawn = region;
        } else {
            // Grows the answer to the box around what was drawn so far and this region, which may
            // take in pixels that were not touched.
            const double x = std::min(drawn->x, region.x), y = std::min(drawn->y, region.y);
            drawn = Rect{x, y, std::max(drawn->maxX(), region.maxX()) - x, std::max(drawn->maxY(), region.maxY()) - y};
        }
    }
    return drawn;
}

// Hit testing.

ViewNode* ViewHost::hitTest(Point location) {
    update();
    return mRootNode ? hitTest(*mRootNode, location, {0, 0}) : nullptr;
}

// Finds the innermost node shown at `location`, with `origin` being the parent's place in the
// window. `scrolls` also lets a node with a scroll handler be hit over its whole frame, and `near`
// is the area outside of which nodes are passed over unseen.
ViewNode* ViewHost::hitTest(ViewNode& node, Point location, Point origin, bool scrolls, std::optional<Rect> near) {
    if (node.handlers().hitTestingDisabled || node.isLeaving()) return nullptr;
    const Rect frame = node.frame();
    const Point nodeOrigin{origin.x + frame.x, origin.y + frame.y};
    // Skips a node together with its subtree when its frame lies wholly outside the area, which
    // spares most rows of a long list. Nodes that touch the edge are still looked at.
    if (near && (nodeOrigin.x > near->maxX() || nodeOrigin.y > near->maxY() || nodeOrigin.x + frame.width < near->x ||
                 nodeOrigin.y + frame.height < near->y))
        return nullptr;
    // What a clipping view shows lies within it; views a little past it may still reach in.
    constexpr double kReach = 64;
    if (node.handlers().clipsContent)
        near = Rect{nodeOrigin.x - kReach, nodeOrigin.y - kReach, frame.width + 2 * kReach, frame.height + 2 * kReach};
    const Point local{location.x - nodeOrigin.x, location.y - nodeOrigin.y};
    // Left and top edges belong to the frame, right and bottom ones do not, so a point on the
    // border of two adjoining views hits just one of them.
    const bool inside = local.x >= 0 && local.y >= 0 && local.x < frame.width && local.y < frame.height;
    if (node.handlers().contentShape) {
        // A content shape takes the place of the frame: outside it neither the node nor its
        // children are hit, inside it the node is hit even where its children leave gaps.
        if (!pathContains(*node.handlers().contentShape, local)) return nullptr;
    } else if (node.handlers().clipsContent && !inside) {
        return nullptr;
    }
    // Children drawn scaled or turned are hit where they show.
    Point childLocation = location;
    if (const auto transform = node.description().childTransform(node, {nodeOrigin.x, nodeOrigin.y, frame.width, frame.height}, now())) {
        // The pointer is taken back through the transform instead of moving the children: with
        // content drawn at twice its size about (0, 0), a press at (40, 20) is looked up at (20,
        // 10). The area in `near` was meant for untransformed coordinates, so it no longer
        // applies.
        childLocation = inverted(*transform).apply(location);
        near.reset();
    }
    const auto& children = node.children();
    // Children are drawn in order, so the last one lies on top and is asked first.
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        if (ViewNode* hit = hitTest(**child, childLocation, nodeOrigin, scrolls, near)) return hit;
    if (node.handlers().contentShape) return &node;
    if (scrolls && inside && node.handlers().scroll) return &node;
    // A container without a shape of its own is not hit in its gaps, so that what lies behind it
    // can take the press; only a leaf that draws there counts.
    if (inside && node.childCount() == 0 && node.description().drawsContent() &&
        node.description().hits(node, local, {frame.width, frame.height}))
        return &node;
    return nullptr;
}

// Pointer.

bool ViewHost::pointerDown(Point location, PointerButton button, int clickCount, Mods modifiers) {
    mContextMenuOpen = false;
    hideTooltip();
    endTextDrag(); // a drag whose release never came
    ViewNode* hit = hitTest(location);
    auto& pointer = *mPointer;
    // The hovered nodes outlive the reset: they have been told the pointer is over them and must
    // still hear when it leaves.
    auto hovered = std::move(pointer.hovered);
    pointer = Pointer();
    pointer.hovered = std::move(hovered);
    pointer.isDown = true;
    pointer.button = button;
    pointer.clickCount = clickCount;
    pointer.downLocation = location;
    if (hit) pointer.downTarget = hit->weak_from_this();

    // A secondary press opens the menu of the nearest node that has one and does nothing else: no
    // focus change, press, drag or tap.
    if (button == PointerButton::secondary) {
        ViewNode* owner = findUp(hit, [](ViewNode& n) { return !n.handlers().contextMenu.empty(); });
        if (!owner) return false;
        mContextMenu = owner->handlers().contextMenu;
        mContextMenuOpen = true;
        return true;
    }
    if (button == PointerButton::middle) {
        ViewNode* owner = findUp(hit, [](ViewNode& n) { return bool(n.handlers().middleClick); });
        if (!owner || !owner->environment.isEnabled) return false;
        // Focus moves before the handler runs, so a text field that pastes on a middle click is
        // already the focused one.
        setFocus(findUp(hit, [](ViewNode& n) { return n.handlers().focusable && n.environment.isEnabled; }));
        invoke(owner->handlers().middleClick, localPoint(*owner, location));
        return true;
    }

    // A press where nothing can take focus passes null and so takes the focus from the node that
    // had it.
    setFocus(findUp(hit, [](ViewNode& n) { return n.handlers().focusable && n.environment.isEnabled; }));
    bool used = false;
    if (ViewNode* press = findUp(hit, [](ViewNode& n) { return bool(n.handlers().press); })) {
        // A disabled button still uses up the press, so that it does not reach what lies behind
        // the host; it just gets no press node and will not act.
        used = true;
        if (press->environment.isEnabled) {
            pointer.pressNode = press->weak_from_this();
            pointer.pressInside = true;
            if (press->handlers().pressedChanged) invoke(press->handlers().pressedChanged, true);
        }
    }
    if (ViewNode* source = findUp(hit, [](ViewNode& n) { return n.handlers().textDrag.has_value(); });
        source && source->environment.isEnabled) {
        used = true;
        pointer.textDragNode = source->weak_from_this();
    }
    if (ViewNode* drag = findUp(hit, [](ViewNode& n) { return n.handlers().drag.has_value(); });
        drag && drag->environment.isEnabled) {
        used = true;
        pointer.dragNode = drag->weak_from_this();
        // Kept for the whole gesture: a view that follows its own drag moves its frame, and points
        // measured from the moving frame would make it jitter.
        pointer.dragOrigin = drag->windowFrame().origin();
        if (drag->handlers().drag->options.minimumDistance <= 0) {
            pointer.dragging = true;
            invoke(drag->handlers().drag->changed, DragValue{localPoint(*drag, location), localPoint(*drag, location), modifiers});
        }
    }
    // Taps act only on release, but a node waiting for one, of whatever count, already claims the
    // press here.
    return used || findUp(hit, [](ViewNode& n) { return !n.handlers().taps.empty(); }) != nullptr;
}

void ViewHost::pointerMoved(Point location, Mods modifiers) {
    auto& pointer = *mPointer;
    if (!pointer.isDown) {
        updateHover(location);
        return;
    }
    // The handlers called by the last move may have changed the tree, and the frames read below
    // must be current.
    update();
    pointer.farthest = std::max(pointer.farthest, std::hypot(location.x - pointer.downLocation.x,
                                                             location.y - pointer.downLocation.y));
    if (auto press = pointer.pressNode.lock()) {
        // A press that leaves its view shows unpressed, and pressed again when it comes back;
        // whether it acts is decided by the release location.
        const bool inside = press->windowFrame().contains(location);
        if (inside != pointer.pressInside) {
            pointer.pressInside = inside;
            if (press->handlers().pressedChanged) invoke(press->handlers().pressedChanged, inside);
        }
    }
    // A drag gesture inside a drag source has the pointer to itself.
    if (auto source = pointer.textDragNode.lock(); source && source->handlers().textDrag && !pointer.dragNode.lock()) {
        if (!pointer.draggedText && pointer.farthest >= kTextDragStart) startTextDrag(*source, location);
        if (pointer.draggedText) {
            dragTextMoved(location);
            if (mDragPreview) mDragPreview->location = location;
            markNeedsDisplay();
        }
    }
    if (auto drag = pointer.dragNode.lock(); drag && drag->handlers().drag) {
        // The distance is the present one, not the farthest so far. With a minimum of 10, a move
        // by 6 across and 8 down is just enough, as its length is 10.
        const double distance = std::hypot(location.x - pointer.downLocation.x, location.y - pointer.downLocation.y);
        if (!pointer.dragging && distance >= drag->handlers().drag->options.minimumDistance) {
            pointer.dragging = true;
            // A drag that starts cancels the press under it.
            if (auto press = pointer.pressNode.lock(); press && press->handlers().pressedChanged)
                invoke(press->handlers().pressedChanged, false);
            pointer.pressNode.reset();
        }
        if (pointer.dragging) {
            const Point origin = pointer.dragOrigin;
            invoke(drag->handlers().drag->changed, DragValue{{pointer.downLocation.x - origin.x, pointer.downLocation.y - origin.y},
                                          {location.x - origin.x, location.y - origin.y}, modifiers});
        }
    }
}

bool ViewHost::pointerUp(Point location, PointerButton button, Mods modifiers) {
    auto& pointer = *mPointer;
    // The release of another button than the one that went down is ignored, so the gesture under
    // way goes on.
    if (!pointer.isDown || button != pointer.button) return false;
    pointer.isDown = false;
    if (button == PointerButton::secondary) return mContextMenuOpen;
    if (button == PointerButton::middle) return false;
    update();
    if (pointer.draggedText) {
        // The drop is the whole of this click: nothing under it is pressed or tapped.
        const std::string text = *std::exchange(pointer.draggedText, std::nullopt);
        // The picture goes before the drop handler runs, and the text was moved out above, so
        // nothing looks like a drag any more when the handler changes the state.
        endTextDrag();
        dropText(location, text);
        // Clears the press, drag and drag source of this gesture; updateHover() then tells the
        // kept hovered nodes about the place of the drop.
        pointer = Pointer{.hovered = std::move(pointer.hovered)};
        updateHover(location);
        return true;
    }
    bool used = false;
    if (auto drag = pointer.dragNode.lock(); drag && pointer.dragging && drag->handlers().drag) {
        used = true;
        const Point origin = pointer.dragOrigin;
        if (drag->handlers().drag->ended)
            invoke(drag->handlers().drag->ended, DragValue{{pointer.downLocation.x - origin.x, pointer.downLocation.y - origin.y},
                                        {location.x - origin.x, location.y - origin.y}, modifiers});
    }
    const double farthest = std::max(pointer.farthest, std::hypot(location.x - pointer.downLocation.x,
                                                                  location.y - pointer.downLocation.y));
    // A drag that starts on the press itself (minimum distance 0) still lets a click that stays
    // put count as a tap, so a double-click is recognised alongside such a drag.
    const bool tapsAlongsideDrag = !pointer.dragging || farthest < kTapSlop;
    // A press under a drag that took the click is let go (it shows unpressed) without acting.
    bool pressed = false;
    if (auto press = pointer.pressNode.lock()) {
        if (press->handlers().pressedChanged) invoke(press->handlers().pressedChanged, false);
        // A drag that was under way has set `used`, so the press is only shown as let go.
        // Otherwise the press takes the click even when it is released outside, in which case
        // nothing runs.
        if (!used) {
            used = pressed = true;
            const bool inside = press->windowFrame().contains(location);
            if (inside && press->environment.isEnabled && press->handlers().press) invoke(press->handlers().press);
        }
    }
    if (auto target = pointer.downTarget.lock(); target && tapsAlongsideDrag && !pressed) {
        const int count = pointer.clickCount;
        // Looks for the exact count: a double-click passes over a node that has only a single tap
        // and goes to an ancestor with a double one. The release must still fall within that
        // node's frame.
        ViewNode* owner = findUp(target.get(), [count](ViewNode& n) {
            return std::any_of(n.handlers().taps.begin(), n.handlers().taps.end(),
                               [count](const auto& tap) { return tap.count == count; });
        });
        if (owner && owner->environment.isEnabled && owner->windowFrame().contains(location)) {
            used = true;
            for (const auto& tap : owner->handlers().taps)
                if (tap.count == count) {
                    // Copied because the action may rebuild the node and replace the list of taps
                    // being walked, which is also why the loop ends right after it.
                    auto action = tap.action;
                    action();
                    break;
                }
        }
    }
    // Comes after the drag's `ended` and the tap, so that those handlers still see the gesture's
    // state before it goes back to its initial value.
    if (auto target = pointer.downTarget.lock())
        for (ViewNode* node = target.get(); node; node = node->parent())
            for (const auto& reset : node->handlers().gestureResets) reset();
    pointer.pressNode.reset();
    pointer.dragNode.reset();
    pointer.dragging = false;
    updateHover(location);
    return used;
}

void ViewHost::pointerExited() {
    mPointer->inside = false;
    // The list is emptied before the handlers run, so a handler that leads to another hover update
    // does not find these nodes still listed.
    auto hovered = std::exchange(mPointer->hovered, {});
    for (auto& weak : hovered)
        if (auto node = weak.lock()) {
            if (node->handlers().hover) invoke(node->handlers().hover, false);
            if (node->handlers().continuousHover) invoke(node->handlers().continuousHover, HoverPhase{HoverPhaseKind::ended, {}});
        }
    hideTooltip();
    showCursor(Cursor::arrow);
}

// Reports a shape only when it differs from the last one asked for, as this runs on each hover
// move.
void ViewHost::showCursor(Cursor cursor) {
    if (mPointer->cursor == cursor) return;
    mPointer->cursor = cursor;
    if (mCursorHandler) invoke(mCursorHandler, cursor);
}

void ViewHost::updateHover(Point location) {
    ViewNode* hit = hitTest(location);
    std::vector<ViewNode*> now;
    // Hover holds for the hit node and its ancestors at once: over a button in a row, both are
    // hovered, innermost first.
    for (ViewNode* node = hit; node; node = node->parent())
        if ((node->handlers().hover || node->handlers().continuousHover) && !node->isLeaving()) now.push_back(node);
    auto& hovered = mPointer->hovered;
    std::vector<std::weak_ptr<ViewNode>> kept;
    for (auto& weak : hovered) {
        auto node = weak.lock();
        if (!node) continue;
        // Nodes the pointer left are told before the new ones are entered, so moving between two
        // rows never shows both highlighted by these calls.
        if (std::find(now.begin(), now.end(), node.get()) == now.end()) {
            if (node->handlers().hover) invoke(node->handlers().hover, false);
            if (node->handlers().continuousHover) invoke(node->handlers().continuousHover, HoverPhase{HoverPhaseKind::ended, {}});
        } else {
            kept.push_back(weak);
        }
    }
    for (ViewNode* node : now) {
        const bool wasHovered = std::any_of(kept.begin(), kept.end(), [&](const auto& w) { return locked(w, node); });
        if (!wasHovered) {
            kept.push_back(node->weak_from_this());
            if (node->handlers().hover) invoke(node->handlers().hover, true);
        }
        // Unlike the plain hover, this is told on each move, with the location in the node's own
        // coordinates.
        if (node->handlers().continuousHover)
            invoke(node->handlers().continuousHover, HoverPhase{HoverPhaseKind::active, localPoint(*node, location)});
    }
    hovered = std::move(kept);
    mPointer->lastLocation = location;
    mPointer->inside = true;
    scheduleTooltip(findUp(hit, [](ViewNode& n) { return !n.handlers().help.empty(); }));
    const ViewNode* styled = findUp(hit, [](ViewNode& n) { return n.handlers().pointerStyle.has_value(); });
    showCursor(styled ? *styled->handlers().pointerStyle : Cursor::arrow);
}

void ViewHost::scheduleTooltip(ViewNode* node) {
    auto& pointer = *mPointer;
    // Moving about within the same view neither restarts the delay nor hides a tooltip that is
    // shown.
    if (node && locked(pointer.tooltipNode, node)) return;
    hideTooltip();
    if (!node) return;
    pointer.tooltipNode = node->weak_from_this();
    std::weak_ptr<ViewNode> weak = node->weak_from_this();
    pointer.tooltipWork = mLoop->after(kTooltipDelay, [this, weak] {
        if (auto held = weak.lock(); held && !held->mRemoved) {
            // Text and place are read when the delay is over, so the tooltip shows the current
            // help at the last place the pointer was seen.
            mTooltip = held->handlers().help;
            mTooltipLocation = mPointer->lastLocation;
            markNeedsDisplay();
        }
    });
}

// Also calls off a tooltip that is still waiting; a redraw is asked for only if one was on show.
void ViewHost::hideTooltip() {
    mPointer->tooltipWork.cancel();
    mPointer->tooltipNode.reset();
    if (!mTooltip) return;
    mTooltip.reset();
    markNeedsDisplay();
}

bool ViewHost::scroll(const ScrollEvent& event) {
    // A view that takes the wheel counts as hit all over its frame: the wheel over a gap of a
    // scroll view's content (between two tiles, say) scrolls it, not what lies behind it.
    update();
    ViewNode* hit = mRootNode ? hitTest(*mRootNode, event.location, {0, 0}, true) : nullptr;
    for (ViewNode* node = hit; node; node = node->parent()) {
        // A disabled control lets the wheel pass to what encloses it (a scroll view, say).
        if (!node->handlers().scroll || !node->environment.isEnabled) continue;
        ScrollEvent local = event;
        local.location = localPoint(*node, event.location);
        // A handler that answers false has no use for the event, and the search goes on outwards:
        // an inner scroll view can hand the wheel to the one around it this way.
        if (invoke(node->handlers().scroll, local)) return true;
    }
    return false;
}

// Keys and focus.

void ViewHost::setFocus(ViewNode* node) {
    auto old = mFocus.lock();
    if (old.get() == node) return;
    // The new focus is in place before either handler runs, so isFocused() answers the new state
    // in both. The old node is told first.
    mFocus = node ? node->weak_from_this() : std::weak_ptr<ViewNode>();
    if (old && old->handlers().focusChanged) invoke(old->handlers().focusChanged, false);
    if (node && node->handlers().focusChanged) invoke(node->handlers().focusChanged, true);
}

void ViewHost::requestFocus(ViewNode& node) {
    std::weak_ptr<ViewNode> weak = node.weak_from_this();
    // Waits for the hooks after an update, because a view may ask for focus while it is still
    // being built; by then it may also be gone, hence the check.
    mAfterLayout.push_back([this, weak] {
        if (auto held = weak.lock(); held && !held->mRemoved) setFocus(held.get());
    });
}

bool ViewHost::hasFocus() const { return !mFocus.expired(); }

bool ViewHost::isFocused(const ViewNode& node) const {
    auto focus = mFocus.lock();
    return focus.get() == &node;
}

// Parents come before their children and siblings in order, which makes this the order in which
// Tab goes round.
std::vector<ViewNode*> ViewHost::focusableNodes() {
    update();
    std::vector<ViewNode*> nodes;
    std::function<void(ViewNode&)> visit = [&](ViewNode& node) {
        if (node.handlers().focusable && node.environment.isEnabled) nodes.push_back(&node);
        for (auto& child : node.children()) visit(*child);
    };
    if (mRootNode) visit(*mRootNode);
    return nodes;
}

bool ViewHost::moveFocus(bool forward) {
    const auto nodes = focusableNodes();
    if (nodes.empty()) return false;
    auto focus = mFocus.lock();
    auto at = std::find(nodes.begin(), nodes.end(), focus.get());
    std::size_t index = 0;
    if (at != nodes.end()) {
        const auto current = std::size_t(at - nodes.begin());
        // Wraps at both ends; adding the size first avoids going below zero with unsigned numbers.
        // Of 3 nodes, going back from index 0 gives (0 + 3 - 1) % 3 = 2. Without a current focus,
        // forward starts at the first and back at the last.
        index = forward ? (current + 1) % nodes.size() : (current + nodes.size() - 1) % nodes.size();
    } else if (!forward) {
        index = nodes.size() - 1;
    }
    setFocus(nodes[index]);
    return true;
}

// Offers the key in a fixed order, and the first taker ends it: Escape for an open menu, the
// focused node and its ancestors, Tab for moving the focus, shortcuts, and last the views that
// take keys without focus. A focused editor can thus keep Tab or a shortcut's key for itself.
bool ViewHost::keyDown(const KeyPress& key) {
    update();
    if (mContextMenuOpen && key.special == SpecialKey::escape) {
        mContextMenuOpen = false;
        return true;
    }
    if (auto focus = mFocus.lock()) {
        for (ViewNode* node = focus.get(); node; node = node->parent())
            if (node->handlers().key && node->environment.isEnabled && invoke(node->handlers().key, key)) return true;
    }
    if (key.special == SpecialKey::tab && (key.modifiers == Mods::none || key.modifiers == Mods::shift))
        if (moveFocus(key.modifiers == Mods::none)) return true;
    std::function<void()> action;
    std::function<bool(ViewNode&)> visit = [&](ViewNode& node) {
        // A disabled or leaving node hides its whole subtree, so shortcuts inside it do nothing.
        if (!node.environment.isEnabled || node.isLeaving()) return false;
        for (const auto& shortcut : node.handlers().shortcuts)
            if (matches(shortcut.key, key)) {
                // A shortcut without an action of its own runs that of the control it is attached
                // to. If there is none, the search goes on and another node with the same key may
                // take it.
                action = shortcut.action ? shortcut.action : actionBelow(node);
                if (action) return true;
            }
        for (auto& child : node.children())
            if (visit(*child)) return true;
        return false;
    };
    if (mRootNode && visit(*mRootNode)) {
        // Runs from a copy once the walk is over, so the action may change the tree freely.
        action();
        return true;
    }
    return mRootNode && keyDownUnfocused(key);
}

// A key nothing else took goes to the largest view in sight that takes keys without focus: with a
// long list shown, End goes to its end without a click into it first. A smaller one hears the key
// when the larger ones have no use for it.
bool ViewHost::keyDownUnfocused(const KeyPress& key) {
    const Rect shown{0, 0, mSize.width, mSize.height};
    std::vector<std::pair<double, std::weak_ptr<ViewNode>>> candidates;
    const std::function<void(ViewNode&)> visit = [&](ViewNode& node) {
        if (!node.environment.isEnabled || node.isLeaving() || node.handlers().hitTestingDisabled)
            return;
        if (node.handlers().takesKeysUnfocused && node.handlers().key) {
            const Rect frame = node.windowFrame();
            // Only the part within the host counts: in a host 100 high, a list from y 80 to 180
            // has 20 in sight. A view scrolled out of it gets zero or less and is no candidate.
            const double width =
                std::min(frame.maxX(), shown.maxX()) - std::max(frame.minX(), shown.minX());
            const double height =
                std::min(frame.maxY(), shown.maxY()) - std::max(frame.minY(), shown.minY());
            if (width > 0 && height > 0)
                candidates.emplace_back(width * height, node.weak_from_this());
        }
        for (auto& child : node.children())
            visit(*child);
    };
    visit(*mRootNode);
    // Equal areas keep their order in the tree, so the same view gets the key each time.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [area, weak] : candidates)
        if (const auto node = weak.lock();
            node && node->handlers().key && invoke(node->handlers().key, key))
            return true;
    return false;
}

// Menus, tooltips, drops.

const std::vector<ContextMenuItem>* ViewHost::presentedContextMenu() const {
    // The pointer leads into the host's own list, whose items are replaced when another menu is
    // presented.
    return mContextMenuOpen ? &mContextMenu : nullptr;
}

void ViewHost::chooseContextMenuItem(std::size_t index) {
    if (!mContextMenuOpen || index >= mContextMenu.size()) return;
    // The menu is closed and the item copied before its action runs, so the action can present a
    // menu of its own without it being closed again or the item being overwritten. Choosing a
    // disabled item or a divider just closes the menu.
    mContextMenuOpen = false;
    const ContextMenuItem item = mContextMenu[index];
    if (item.isEnabled && !item.isDivider && item.action) item.action();
}

void ViewHost::dismissContextMenu() { mContextMenuOpen = false; }

void ViewHost::presentMenu(std::vector<ContextMenuItem> items) {
    mContextMenu = std::move(items);
    mContextMenuOpen = true;
}

const std::optional<std::string>& ViewHost::draggedText() const { return mPointer->draggedText; }

void ViewHost::startTextDrag(ViewNode& source, Point location) {
    auto& pointer = *mPointer;
    // The drag replaces the press under it.
    if (auto press = pointer.pressNode.lock(); press && press->handlers().pressedChanged)
        invoke(press->handlers().pressedChanged, false);
    pointer.pressNode.reset();
    const auto drag = *source.handlers().textDrag;
    // The text is asked for when the drag begins, not at the press, so a plain click never has to
    // produce it. Without a payload the text is empty, but the drag counts as started.
    pointer.draggedText = drag.payload ? drag.payload() : std::string();
    if (drag.preview) {
        const double scale = std::max(mEnvironment.displayScale, 1.0);
        Bitmap picture = renderImage(AnyView(drag.preview), {.scale = scale, .appearance = mEnvironment.appearance});
        if (!picture.isEmpty()) {
            // The picture is made at the display's scale to stay sharp, and its size is taken back
            // to points: 200 pixels at scale 2 are 100 points wide.
            const Size size{picture.width() / scale, picture.height() / scale};
            mDragPreview = DragPreview{std::make_shared<const Bitmap>(std::move(picture)), size, location};
        }
    }
}

void ViewHost::endTextDrag() {
    if (mDragPreview) markNeedsDisplay();
    mDragPreview.reset();
}

ViewNode* ViewHost::dropTargetAt(Point location) {
    return findUp(hitTest(location), [](ViewNode& n) { return bool(n.handlers().dropText); });
}

void ViewHost::dragTextMoved(Point location) {
    ViewNode* target = dropTargetAt(location);
    auto old = mDropTarget.lock();
    // Handlers hear only of changes, so moving within one target does not repeat the call. The old
    // target is told before the new one, and null stands for a place without a target.
    if (old.get() == target) return;
    if (old && old->handlers().dropTargeted) invoke(old->handlers().dropTargeted, false);
    mDropTarget = target ? target->weak_from_this() : std::weak_ptr<ViewNode>();
    if (target && target->handlers().dropTargeted) invoke(target->handlers().dropTargeted, true);
}

void ViewHost::dragTextExited() {
    if (auto old = mDropTarget.lock(); old && old->handlers().dropTargeted) invoke(old->handlers().dropTargeted, false);
    mDropTarget.reset();
}

bool ViewHost::dropText(Point location, const std::string& text) {
    ViewNode* target = dropTargetAt(location);
    // The target's highlight is cleared before the drop is performed, and also when there is
    // nothing here to drop on.
    dragTextExited();
    if (!target) return false;
    auto perform = target->handlers().dropText;
    return perform(text, localPoint(*target, location));
}

// Popovers.

namespace {
// Where a node stands in the tree: the place of each node on the way to it among its siblings.
std::vector<std::size_t> treePosition(const ViewNode& node) {
    // The second child of the root's first child gets {0, 1}. Places are collected from the node
    // upwards and then turned round; the root itself has an empty position.
    std::vector<std::size_t> position;
    for (const ViewNode* n = &node; n->parent(); n = n->parent()) {
        const auto& siblings = n->parent()->children();
        const auto at = std::find_if(siblings.begin(), siblings.end(), [n](const auto& s) { return s.get() == n; });
        position.push_back(std::size_t(at - siblings.begin()));
    }
    std::reverse(position.begin(), position.end());
    return position;
}
} // namespace

std::vector<ViewHost::PresentedPopover> ViewHost::presentedPopovers() {
    update();
    // The nodes that showed one and still do, in the tree and not on their way out.
    std::erase_if(mPopoverNodes, [](const auto& weak) {
        const auto node = weak.lock();
        return !node || node->mRemoved || !node->handlers().popover;
    });
    std::vector<std::pair<std::vector<std::size_t>, ViewNode*>> shown;
    for (const auto& weak : mPopoverNodes) {
        const auto node = weak.lock();
        // A popover on its way out is not presented, but its node stays in the list, as only the
        // nodes gone or without a popover are dropped above.
        if (!findUp(node.get(), [](ViewNode& n) { return n.isLeaving(); })) shown.emplace_back(treePosition(*node), node.get());
    }
    // Positions compare place by place, and a shorter one comes before those it begins: {0}, then
    // {0, 1}, then {1}. A parent's popover therefore comes before those of the views inside it.
    std::sort(shown.begin(), shown.end());
    std::vector<PresentedPopover> popovers;
    for (const auto& [position, node] : shown) {
        const auto& popover = *node->handlers().popover;
        popovers.push_back({node, AnyView(popover.content), node->windowFrame(), popover.edge, popover.dismiss});
    }
    return popovers;
}

void ViewHost::dismissPopovers() {
    // Walks a list of its own with copies of the dismiss actions, so each may change the tree or
    // the popovers without disturbing the loop.
    for (const auto& popover : presentedPopovers())
        if (popover.dismiss) popover.dismiss();
}

// Accessibility.

namespace {

// Labels "Wi-Fi", "" and "On" become "Wi-Fi, On": empty ones are left out together with their
// comma.
std::string joined(const std::vector<AccessibilityElement>& elements) {
    std::string label;
    for (const auto& element : elements) {
        if (element.label.empty()) continue;
        if (!label.empty()) label += ", ";
        label += element.label;
    }
    return label;
}

// Properties set on the view replace what was found from its content, while traits are added to
// those already there.
void apply(const AccessibilityProperties& props, AccessibilityElement& element) {
    if (props.label) element.label = *props.label;
    if (props.value) element.value = *props.value;
    if (props.hint) element.hint = *props.hint;
    if (props.identifier) element.identifier = *props.identifier;
    element.traits = element.traits | props.addedTraits;
    if (props.activate) element.activate = props.activate;
    if (props.adjust) {
        // A disabled control keeps its trait but cannot be adjusted.
        if (element.isEnabled) element.adjust = props.adjust;
        element.traits = element.traits | AccessibilityTraits::adjustable;
    }
}

// `hidden` and `grouping` are left out, as collect() deals with them before it asks.
bool hasOwnProperties(const AccessibilityProperties& props) {
    return props.label || props.value || props.hint || props.identifier ||
           props.addedTraits != AccessibilityTraits::none || props.activate || props.adjust;
}

void collect(ViewNode& node, std::vector<AccessibilityElement>& out) {
    const auto& props = node.accessibility();
    if (props.hidden || node.isLeaving()) return;
    std::vector<AccessibilityElement> inner;
    // The children are collected first, since a parent may need their labels and values, take them
    // in as its children, or pass them on.
    for (auto& child : node.children()) collect(*child, inner);

    AccessibilityElement element;
    element.frame = node.windowFrame();
    element.isEnabled = node.environment.isEnabled;
    bool isElement = false;
    if (node.handlers().press) {
        // A button is one element labelled by its content.
        element.traits = AccessibilityTraits::button;
        element.label = joined(inner);
        // Takes the first value that is not empty among the children, such as that of a control
        // inside the button.
        for (const auto& child : inner)
            if (element.value.empty()) element.value = child.value;
        element.activate = node.handlers().press;
        // A disabled button is still listed and labelled, but offers nothing to activate.
        if (!node.environment.isEnabled) element.activate = {};
        inner.clear();
        isElement = true;
    } else if (const auto text = node.description().accessibilityText(node)) {
        element.traits = AccessibilityTraits::staticText;
        element.label = *text;
        isElement = true;
    }
    if (props.grouping) {
        switch (*props.grouping) {
        case AccessibilityGrouping::ignore:
            inner.clear();
            break;
        case AccessibilityGrouping::combine:
            if (element.label.empty()) element.label = joined(inner);
            for (const auto& child : inner) {
                // Merged text becomes part of a larger element, so the trait for plain text is not
                // taken over while the others, such as that of a button, are. The first child with
                // an action and the first with a value supply those.
                element.traits = element.traits | (child.traits & ~AccessibilityTraits::staticText);
                if (!element.activate && child.activate) element.activate = child.activate;
                if (element.value.empty()) element.value = child.value;
            }
            inner.clear();
            break;
        case AccessibilityGrouping::contain:
            element.children = std::move(inner);
            inner.clear();
            break;
        }
        // Grouping makes an element of the node even when it has neither a press nor a text.
        isElement = true;
    }
    if (isElement) {
        // Comes after the grouping, so that a label set on the view wins over one joined from its
        // children.
        apply(props, element);
        out.push_back(std::move(element));
        return;
    }
    if (hasOwnProperties(props)) {
        // With a single element inside, the properties go straight onto it: a label put around one
        // button names the button instead of wrapping it. With none or several, the node becomes
        // an element of its own that holds them.
        if (inner.size() == 1) {
            apply(props, inner.front());
        } else {
            apply(props, element);
            if (!props.label) element.label = joined(inner);
            element.children = std::move(inner);
            out.push_back(std::move(element));
            return;
        }
    }
    // A plain container leaves no trace: its children's elements are passed up to the nearest node
    // that makes an element, or to the root.
    for (auto& child : inner) out.push_back(std::move(child));
}

} // namespace

AccessibilityElement ViewHost::accessibilityTree() {
    update();
    AccessibilityElement root;
    root.frame = {0, 0, mSize.width, mSize.height};
    if (mRootNode) collect(*mRootNode, root.children);
    return root;
}

// Searches for the identity given to a view, not for its accessibility identifier. Parents are
// looked at before their children and siblings in order, so of several nodes with the same one the
// first is answered.
std::optional<Rect> ViewHost::frameOf(std::string_view identifier) {
    update();
    std::function<ViewNode*(ViewNode&)> find = [&](ViewNode& node) -> ViewNode* {
        if (node.explicitId && *node.explicitId == identifier) return &node;
        for (auto& child : node.children())
            if (ViewNode* found = find(*child)) return found;
        return nullptr;
    };
    if (!mRootNode) return std::nullopt;
    if (ViewNode* node = find(*mRootNode)) return node->windowFrame();
    return std::nullopt;
}

} // namespace tessaly::platform
