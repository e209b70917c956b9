#include "Platform/UI/ViewNode.hpp"

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/State.hpp"
#include "Platform/UI/Transition.hpp"
#include "Platform/UI/ViewHost.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tessaly::platform {

struct ViewNode::Flattened {
    std::string key;
    std::shared_ptr<const ViewDescription> description;
};

namespace {

// The transition progress of a node fully shown.
const std::vector<double> kShown{1.0};

// Children matched by a look along them rather than through hash tables, up to this many.
constexpr std::size_t kFewChildren = 8;

// How many proposals a node keeps the measured size of.
constexpr std::size_t kSizeCacheLimit = 8;

using Flattened = ViewNode::Flattened;

// Groups are spliced in; explicit ids become keys, the rest are keyed by position.
void flatten(const std::vector<AnyView>& views, std::vector<Flattened>& out, int& position) {
    for (const auto& view : views) {
        const auto& description = view.description();
        if (description->isGroup()) {
            flatten(description->groupChildren(), out, position);
            continue;
        }
        out.push_back({"#" + std::to_string(position++), description});
    }
}

std::vector<double> rectValues(const Rect& r) { return {r.x, r.y, r.width, r.height}; }
Rect rectFrom(const std::vector<double>& v) { return {v[0], v[1], v[2], v[3]}; }

} // namespace

std::string explicitKeyOf(const ViewDescription& description);

ViewNode::ViewNode(ViewHost& host, ViewNode* parent, std::string key)
    : mHost(&host), mParent(parent), mKey(std::move(key)), mDepth(parent ? parent->mDepth + 1 : 0) {}

ViewNode::~ViewNode() = default;

void ViewNode::update(std::shared_ptr<const ViewDescription> description) {
    const Environment& inherited = mParent ? mParent->environment : mHost->environment();
    const bool unchanged = mDescription && !mNeedsRebuild && inherited == mInherited &&
                           description->sameAs(*mDescription);
    mDescription = std::move(description);
    if (unchanged) return;
    mInherited = inherited;
    rebuild();
}

void ViewNode::rebuild() {
    mNeedsRebuild = false;
    invalidateLayout();
    environment = mInherited;
    if (!std::exchange(mAttributesReset, false)) resetAttributes();
    mDescription->build(*this);
    if (handlers().popover) mHost->notePopover(*this);
}

const ViewHandlers& ViewNode::noHandlers() {
    static const ViewHandlers none;
    return none;
}

const AccessibilityProperties& ViewNode::noAccessibility() {
    static const AccessibilityProperties none;
    return none;
}

ViewHandlers& ViewNode::editHandlers() {
    if (!mHandlers) mHandlers = std::make_unique<ViewHandlers>();
    return *mHandlers;
}

AccessibilityProperties& ViewNode::editAccessibility() {
    if (!mAccessibility) mAccessibility = std::make_unique<AccessibilityProperties>();
    return *mAccessibility;
}

void ViewNode::resetAttributes() {
    // Emptied in place rather than freed: the next build of a node that had some most likely
    // sets them again, and a large heap makes each allocation dear.
    if (mHandlers) {
        std::destroy_at(mHandlers.get());
        std::construct_at(mHandlers.get());
    }
    if (mAccessibility) *mAccessibility = {};
    layoutPriority.reset();
    transition.reset();
    mObservations.clear();
    mAnimationSlotsUsed = 0;
}

std::shared_ptr<ViewNode> ViewNode::makeChild(std::string key) {
    return std::make_shared<ViewNode>(*mHost, this, std::move(key));
}

void ViewNode::reconcile(const std::vector<AnyView>& views, bool recycle) {
    invalidateLayout();
    const bool wasReconciling = std::exchange(mReconciling, true);
    struct Done {
        ViewNode& node;
        bool was;
        ~Done() { node.mReconciling = was; }
    } done{*this, wasReconciling};
    std::vector<Flattened> wanted;
    int position = 0;
    flatten(views, wanted, position);
    // Most nodes have a child or two (a modifier, a stack of a few views): their keys are matched
    // by a look along the children instead of through hash tables made for each rebuild.
    const bool few = !recycle && wanted.size() <= kFewChildren && mChildren.size() <= kFewChildren;
    // A second child with the same explicit id gets a key of its own ("=x'"), the same on every
    // rebuild, so it keeps its node as the first keeps its.
    std::unordered_set<std::string> used;
    if (!few) used.reserve(wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        auto& item = wanted[i];
        const std::string id = explicitKeyOf(*item.description);
        if (!id.empty()) item.key = "=" + id;
        if (few) {
            const auto taken = [&] {
                for (std::size_t j = 0; j < i; ++j)
                    if (wanted[j].key == item.key) return true;
                return false;
            };
            while (taken()) item.key += "'";
        } else {
            while (!used.insert(item.key).second) item.key += "'";
        }
    }

    std::unordered_map<std::string, std::shared_ptr<ViewNode>> existing;
    std::vector<std::shared_ptr<ViewNode>> existingFew;
    if (few) {
        // Taken rather than copied (no count of each child touched); the node gets its children
        // back below, and nothing reads them while they build.
        existingFew = std::move(mChildren);
        mChildren.clear();
    } else {
        existing.reserve(mChildren.size());
        for (auto& child : mChildren) existing.emplace(child->mKey, child);
    }
    // The place of the existing child at `key` (null once taken), or none.
    const auto existingAt = [&](const std::string& key) -> std::shared_ptr<ViewNode>* {
        if (few) {
            for (auto& child : existingFew)
                if (child && child->mKey == key) return &child;
            return nullptr;
        }
        const auto found = existing.find(key);
        return found != existing.end() ? &found->second : nullptr;
    };

    if (recycle && !mHost->buildAnimation()) recycleGoing(wanted, existing);

    std::vector<std::shared_ptr<ViewNode>> children;
    children.reserve(wanted.size());
    for (auto& item : wanted) {
        std::shared_ptr<ViewNode> child;
        if (auto* found = existingAt(item.key);
            found && *found && (*found)->mDescription->kind() == item.description->kind()) {
            child = std::move(*found);
            found->reset();
            if (child->mRecycled) {
                // Built as a new node is: the views inside come in with it.
                child->mFirstBuild = true;
                child->update(std::move(item.description));
                child->mFirstBuild = false;
                child->noteRecycledAppeared();
            } else {
                child->update(std::move(item.description));
            }
        } else {
            child = makeChild(item.key);
            child->mFirstBuild = true;
            child->update(std::move(item.description));
            child->mFirstBuild = false;
            // Only the outermost new view makes an entrance (its transition may sit down its
            // single-child chain); views inside it, and a tree's first build, come in with it.
            if (!mFirstBuild && !child->startTransition(true)) child->startDefaultFade(true);
            mHost->noteAppeared(*child);
        }
        children.push_back(std::move(child));
    }
    const auto retire = [&](const std::shared_ptr<ViewNode>& old) {
        if (!old) return;
        ViewNode* transitioning = old->transitionNode();
        if ((transitioning && transitioning->startTransition(false)) || (!transitioning && old->startDefaultFade(false))) {
            old->mLeaving_ = true;
            mLeaving.push_back(old);
            mHost->noteLeaving(*this);
        } else {
            old->willRemove();
        }
    };
    for (const auto& old : existingFew) retire(old);
    for (const auto& [key, old] : existing) retire(old);
    mChildren = std::move(children);
}

void ViewNode::recycleGoing(const std::vector<Flattened>& wanted,
                            std::unordered_map<std::string, std::shared_ptr<ViewNode>>& existing) {
    // The children that go at once: not wanted, and nothing to fade or move out.
    std::vector<std::string> going;
    for (const auto& [key, node] : existing)
        if (node && !node->transitionNode()) going.push_back(key);
    if (going.empty()) return;
    std::unordered_set<std::string> wantedKeys;
    wantedKeys.reserve(wanted.size());
    for (const auto& item : wanted) wantedKeys.insert(item.key);
    std::erase_if(going, [&](const std::string& key) { return wantedKeys.contains(key); });
    std::sort(going.begin(), going.end()); // the same pairs on every run, whatever the map's order
    auto next = going.begin();
    for (const auto& item : wanted) {
        if (next == going.end()) return;
        // A view with a node at its key keeps it (or replaces it as usual, when of another kind).
        if (existing.contains(item.key)) continue;
        auto node = std::move(existing.at(*next));
        existing.erase(*next);
        ++next;
        if (node->mDescription->kind() != item.description->kind()) {
            existing.emplace(node->mKey, std::move(node)); // retired as usual
            continue;
        }
        node->recycle(item.key);
        existing.emplace(item.key, std::move(node));
    }
}

void ViewNode::recycle(std::string key) {
    mKey = std::move(key);
    leaveIdentity();
}

void ViewNode::leaveIdentity() {
    for (auto& child : mChildren) child->leaveIdentity();
    for (auto& child : mLeaving) child->willRemove();
    mLeaving.clear();
    for (auto& call : mOnRemove) call();
    mOnRemove.clear();
    mObservations.clear();
    mHost->noteRecycled(*this);
    // Its handlers go now: a child the next build no longer wants is retired with what it has,
    // and must neither run the old identity's disappear hook twice nor fade out by its transition.
    resetAttributes();
    mAttributesReset = true;
    explicitId.reset();
    // Closures of the old identity may still hold its state: a change there rebuilds nothing.
    for (auto& slot : mStateSlots) slot->attach({});
    mStateSlots.clear();
    // Per-node data may remember the old identity (an onChange's last value, a picture asked
    // for, a scroll offset): made anew by the build that follows.
    mData.reset();
    mAnimated.clear();
    // Most nodes never moved, made an entrance or an exit: nothing of theirs to stop.
    if (mFrameAnimation.endTime() > 0) mFrameAnimation.jump(mFrameAnimation.target());
    if (mTransitionProgress.endTime() > 0 || mInserting || mLeaving_ || mDefaultFade)
        mTransitionProgress = AnimatedValues(kShown);
    mDefaultFade = mInserting = mLeaving_ = false;
    // Placed afresh where the new identity goes, without gliding from where the old one was,
    // and measured anew.
    mPlaced = false;
    mSizeCache.clear();
    mChildrenPlaced = false;
    // The children are kept and diffed against the new view, but every body must run again:
    // their state went with the identity.
    mNeedsRebuild = true;
    mRecycled = true;
}

void ViewNode::noteRecycledAppeared() {
    for (auto& child : mChildren)
        if (child->mRecycled) child->noteRecycledAppeared();
    mRecycled = false;
    mHost->noteAppeared(*this);
}

ViewNode* ViewNode::transitionNode() {
    for (ViewNode* node = this; node; node = node->mChildren.size() == 1 ? node->mChildren[0].get() : nullptr)
        if (node->transition) return node;
    return nullptr;
}

bool ViewNode::startDefaultFade(bool inserting) {
    if (!startProgress(inserting)) return false;
    mDefaultFade = true;
    return true;
}

bool ViewNode::startTransition(bool inserting) {
    ViewNode* node = transitionNode();
    return node && node->startProgress(inserting);
}

bool ViewNode::startProgress(bool inserting) {
    ViewNode* node = this;
    std::optional<Animation> animation = transition ? transition->animation : std::nullopt;
    if (!animation) animation = mHost->buildAnimation();
    if (!animation || !mHost->plays(*animation))
        return false;
    const double now = mHost->now();
    node->mInserting = inserting;
    if (inserting) {
        node->mTransitionProgress = AnimatedValues({0.0});
        node->mTransitionProgress.set({1.0}, animation, now);
        mHost->noteAnimationUntil(*node, node->mTransitionProgress.endTime());
    } else {
        node->mTransitionProgress.set({0.0}, animation, now);
        mHost->noteAnimationUntil(*node, node->mTransitionProgress.endTime());
    }
    return true;
}

double ViewNode::transitionProgress(double now) const { return mTransitionProgress.presented(now)[0]; }

void ViewNode::willRemove() {
    for (auto& child : mChildren) child->willRemove();
    for (auto& child : mLeaving) child->willRemove();
    for (auto& call : mOnRemove) call();
    mOnRemove.clear();
    mObservations.clear();
    mHost->noteRemoved(*this);
}

bool ViewNode::dropFinishedLeavers(double now) {
    std::erase_if(mLeaving, [&](const std::shared_ptr<ViewNode>& node) {
        ViewNode* transitioning = node->mDefaultFade ? node.get() : node->transitionNode();
        if (transitioning && transitioning->mTransitionProgress.isAnimating(now)) return false;
        node->willRemove();
        return true;
    });
    return !mLeaving.empty();
}

Size ViewNode::measure(ProposedSize proposal) {
    for (const auto& cached : mSizeCache)
        if (cached.proposal == proposal) return cached.size;
    const Size size = mDescription->sizeThatFits(*this, proposal);
    // A few proposals per node are usual (ideal, offered, the stack's probes); a window being
    // resized offers new ones all the time, so old ones are dropped.
    if (mSizeCache.size() >= kSizeCacheLimit) mSizeCache.clear();
    mSizeCache.push_back({proposal, size});
    return size;
}

void ViewNode::invalidateLayout() {
    for (ViewNode* node = this; node; node = node->mParent) {
        node->mSizeCache.clear();
        node->mChildrenPlaced = false;
        if (node->mReconciling && node != this) return; // the rest forgot theirs when it started
    }
}

void ViewNode::setNeedsPlacement(const ViewNode* until) {
    for (ViewNode* node = this; node && node != until; node = node->mParent) node->mChildrenPlaced = false;
}

void ViewNode::place(const Rect& frame) {
    if (mLayoutAnimation) mPlacementAnimation = *mLayoutAnimation;
    else if (mParent) mPlacementAnimation = mParent->mPlacementAnimation;
    else mPlacementAnimation = mHost->buildAnimation();
    if (!mPlaced) {
        mFrameAnimation.jump(rectValues(frame));
        mPlaced = true;
    } else if (frame != mFrame) {
        // The clock is read only for a frame that moves (a scroll places thousands that do not).
        mFrameAnimation.set(rectValues(frame), mPlacementAnimation, mHost->now());
        mHost->noteAnimationUntil(*this, mFrameAnimation.endTime());
    }
    const bool resized = frame.size() != mFrame.size();
    mFrame = frame;
    // A view moved at the same size, with nothing inside it changed, keeps its children where
    // they are (their frames are relative to it): a scroll places the moved content only.
    if (resized || !mChildrenPlaced) {
        mDescription->placeChildren(*this, frame.size());
        mChildrenPlaced = true;
    }
    if (resized && handlers().sizeChanged) {
        auto call = handlers().sizeChanged;
        const Size size = frame.size();
        mHost->noteSizeChange([call, size] { call(size); });
    }
}

Rect ViewNode::windowFrame() const {
    Rect frame = mFrame;
    for (const ViewNode* node = mParent; node; node = node->mParent) {
        frame.x += node->mFrame.x;
        frame.y += node->mFrame.y;
    }
    return frame;
}

Rect ViewNode::presentedFrame(double now) const {
    return mFrameAnimation.isAnimating(now) ? rectFrom(mFrameAnimation.presented(now)) : mFrame;
}

Rect ViewNode::presentedWindowFrame(double now) const {
    Rect frame = presentedFrame(now);
    for (const ViewNode* node = mParent; node; node = node->mParent) {
        const Rect parent = node->presentedFrame(now);
        frame.x += parent.x;
        frame.y += parent.y;
    }
    return frame;
}

std::optional<double> ViewNode::baseline(Size size, BaselineKind kind) {
    return mDescription->baseline(*this, size, kind);
}

void ViewNode::draw(DrawContext& context) {
    const Rect saved = context.bounds;
    const Rect frame = presentedFrame(context.now);
    context.bounds = {saved.x + frame.x, saved.y + frame.y, frame.width, frame.height};
    if (const auto& v = context.visible;
        v && (context.bounds.maxX() < v->x || context.bounds.x > v->maxX() || context.bounds.maxY() < v->y ||
              context.bounds.y > v->maxY())) {
        context.bounds = saved;
        return;
    }
    if (mDefaultFade) {
        drawFading(context);
    } else {
        mDescription->draw(*this, context);
    }
    context.bounds = saved;
}

void ViewNode::drawFading(DrawContext& context) {
    const double progress = transitionProgress(context.now);
    if (progress >= 1) {
        mDescription->draw(*this, context);
        return;
    }
    if (progress <= 0) return;
    auto& records = context.list.records;
    const std::size_t at = records.size();
    LayerOptions layer;
    layer.opacity = progress;
    context.list.add(PushRecord{.layer = layer});
    mDescription->draw(*this, context);
    const auto covered = context.list.bounds(at + 1);
    if (!covered) {
        records.resize(at); // nothing drawn: no layer either
        return;
    }
    // The layer costs only what the view covers.
    std::get<PushRecord>(records[at]).clip =
        Path::rect({std::floor(covered->x - 1), std::floor(covered->y - 1), std::ceil(covered->width + 2),
                    std::ceil(covered->height + 2)});
    context.list.add(PopRecord{});
}

void ViewNode::drawChildren(DrawContext& context) {
    for (auto& child : mChildren) child->draw(context);
    for (auto& child : mLeaving) child->draw(context);
}

std::vector<double> ViewNode::animate(std::vector<double> target) {
    const std::size_t slot = mAnimationSlotsUsed++;
    if (slot == mAnimated.size()) {
        mAnimated.emplace_back(target);
        return target;
    }
    mAnimated[slot].set(target, mHost->buildAnimation(), mHost->now());
    mHost->noteAnimationUntil(*this, mAnimated[slot].endTime());
    return target;
}

std::vector<double> ViewNode::animatedValue(std::size_t slot, double now) const {
    return mAnimated[slot].presented(now);
}

void ViewNode::setNeedsRebuild() {
    if (mNeedsRebuild) return;
    mNeedsRebuild = true;
    mHost->scheduleRebuild(*this);
}

double ViewNode::effectiveLayoutPriority() const {
    for (const ViewNode* node = this; node; node = node->mChildren.size() == 1 ? node->mChildren[0].get() : nullptr)
        if (node->layoutPriority) return *node->layoutPriority;
    return 0;
}

const ViewDescription* ViewNode::spacer() const {
    for (const ViewNode* node = this; node; node = node->mChildren.size() == 1 ? node->mChildren[0].get() : nullptr)
        if (node->mDescription->isSpacer()) return node->mDescription.get();
    return nullptr;
}

// Default behaviour of descriptions.

void ViewDescription::build(ViewNode& node) const { node.reconcile({}); }

Size ViewDescription::sizeThatFits(ViewNode& node, ProposedSize proposal) const {
    if (node.childCount() == 0) return proposal.replacingUnspecified();
    Size size;
    for (auto& child : node.children()) {
        const Size childSize = child->measure(proposal);
        size.width = std::max(size.width, childSize.width);
        size.height = std::max(size.height, childSize.height);
    }
    return size;
}

std::vector<Rect> ViewDescription::arrange(ViewNode& node, Size size) const {
    std::vector<Rect> rects;
    rects.reserve(node.childCount());
    for (auto& child : node.children()) {
        const Size childSize = child->measure(ProposedSize::of(size));
        rects.push_back({(size.width - childSize.width) / 2, (size.height - childSize.height) / 2,
                         childSize.width, childSize.height});
    }
    return rects;
}

void ViewDescription::placeChildren(ViewNode& node, Size size) const {
    const auto rects = arrange(node, size);
    for (std::size_t i = 0; i < rects.size(); ++i) node.child(i).place(rects[i]);
}

std::optional<double> ViewDescription::baseline(ViewNode& node, Size size, BaselineKind kind) const {
    if (node.childCount() == 0) return std::nullopt;
    const auto rects = arrange(node, size);
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (auto line = node.child(i).baseline(rects[i].size(), kind)) return rects[i].y + *line;
    return std::nullopt;
}

void ViewDescription::draw(ViewNode& node, DrawContext& context) const { node.drawChildren(context); }

std::vector<AnyView> ViewDescription::groupChildren() const { return {}; }

} // namespace tessaly::platform
