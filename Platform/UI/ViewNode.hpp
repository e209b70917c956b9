#pragma once

#include "Platform/Observation/Cancellable.hpp"
#include "Platform/UI/Accessibility.hpp"
#include "Platform/UI/Animation.hpp"
#include "Platform/UI/Environment.hpp"
#include "Platform/UI/Events.hpp"
#include "Platform/UI/ViewDescription.hpp"
#include "Platform/Windowing/Cursor.hpp"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessaly::platform {

class StateSlot;
class ViewHost;
struct Transition;

struct DragOptions {
    double minimumDistance = 10; // points the pointer moves before the drag starts
};

struct ContextMenuItem {
    std::string title = {};
    std::function<void()> action = {};
    bool isEnabled = true;
    bool isDivider = false;
    std::string symbol = {}; // a symbol name shown before the title (none when empty)
    static ContextMenuItem divider() { return {.isDivider = true}; }
};

struct KeyboardShortcut {
    KeyPress key; // `characters` or `special`, with the modifiers that must be held
    std::function<void()> action;
};

// The input a view answers, as set by its modifiers.
struct ViewHandlers {
    struct Tap {
        int count = 1;
        std::function<void()> action;
    };
    struct Drag {
        DragOptions options;
        std::function<void(const DragValue&)> changed, ended;
    };
    std::vector<Tap> taps;
    std::optional<Drag> drag;
    std::function<void(bool)> hover;
    std::function<void(const HoverPhase&)> continuousHover;
    std::function<bool(const ScrollEvent&)> scroll;
    std::function<bool(const KeyPress&)> key;
    // `key` also hears the keys no focused view and no shortcut took, when this is the largest
    // such view in sight (the page's main scroll view).
    bool takesKeysUnfocused = false;
    bool focusable = false;
    std::function<void(bool)> focusChanged;
    std::vector<KeyboardShortcut> shortcuts;
    std::vector<ContextMenuItem> contextMenu;
    std::string help;
    std::function<bool(const std::string&, Point)> dropText;
    std::function<void(bool)> dropTargeted;
    // A middle-button click, at a point in the view's coordinates.
    std::function<void(Point)> middleClick;
    // The pointer's shape over the view (none: its parent's, the arrow at the top).
    std::optional<Cursor> pointerStyle;
    // A drag source: the text a drag of this view carries (asked when the drag starts) and the
    // picture that follows the pointer meanwhile (an AnyView's description).
    struct TextDrag {
        std::function<std::string()> payload;
        std::shared_ptr<const ViewDescription> preview;
    };
    std::optional<TextDrag> textDrag;
    // Buttons: pointer presses, and the flag their style reads.
    std::function<void()> press;
    std::function<void(bool)> pressedChanged;
    std::optional<Path> contentShape; // in the view's own coordinates
    bool hitTestingDisabled = false;
    bool clipsContent = false; // children outside the frame are neither drawn nor hit
    std::function<void()> appear, disappear;
    std::function<void(Size)> sizeChanged;
    // A popover the view shows while its binding is true.
    struct Popover {
        std::shared_ptr<const ViewDescription> content; // an AnyView's description
        Edge edge = Edge::bottom;
        std::function<void()> dismiss;
    };
    std::optional<Popover> popover;
    // Gesture state of the view: put back when a pointer gesture inside it ends.
    std::vector<std::function<void()>> gestureResets;
};

// One node of the retained view tree: the description it was last built from, its children,
// and what persists across rebuilds at its identity (state, animations, caches, the frame).
// Owned by its parent (the root by the host). Main thread only.
class ViewNode : public std::enable_shared_from_this<ViewNode> {
public:
    ViewNode(ViewHost& host, ViewNode* parent, std::string key);
    ~ViewNode();
    ViewNode(const ViewNode&) = delete;
    ViewNode& operator=(const ViewNode&) = delete;

    ViewHost& host() const { return *mHost; }
    ViewNode* parent() const { return mParent; }
    const std::string& key() const { return mKey; }
    int depth() const { return mDepth; }
    const ViewDescription& description() const { return *mDescription; }
    template <class D>
    const D& descriptionAs() const { return static_cast<const D&>(*mDescription); }

    // The environment this node's content sees; modifiers change it while they build.
    Environment environment;
    // The input the view answers and what it tells assistive technology, as its modifiers set
    // them at its last build. Most nodes set neither: both are kept out of the node, made by the
    // first change (edit...) and emptied at each build, so that a node is smaller and building
    // one that has none costs nothing.
    const ViewHandlers& handlers() const { return mHandlers ? *mHandlers : noHandlers(); }
    ViewHandlers& editHandlers();
    const AccessibilityProperties& accessibility() const {
        return mAccessibility ? *mAccessibility : noAccessibility();
    }
    AccessibilityProperties& editAccessibility();
    std::optional<double> layoutPriority;
    std::optional<std::string> explicitId;
    std::shared_ptr<const Transition> transition;

    // Builds (or rebuilds) the node from `description`.
    void update(std::shared_ptr<const ViewDescription> description);
    // Rebuilds from the description it has (after its state changed).
    void rebuild();
    // Matches `views` (groups spliced in) to the existing children by identity, updating kept
    // children, making new ones and retiring the rest. With `recycle`, a child that goes at once
    // (no removal transition, no animation under way) gives its node, and the nodes below it, to
    // a new view of the same kind: the subtree takes the new identity (see recycle()) and is
    // built again in place, instead of one subtree being torn down and another made (a lazy
    // list's rows as they scroll).
    void reconcile(const std::vector<AnyView>& views, bool recycle = false);
    // A child as reconcile wants it: its key and view.
    struct Flattened;
    const std::vector<std::shared_ptr<ViewNode>>& children() const { return mChildren; }
    ViewNode& child(std::size_t index) const { return *mChildren[index]; }
    std::size_t childCount() const { return mChildren.size(); }
    // Children on their way out with a removal transition, still drawn.
    const std::vector<std::shared_ptr<ViewNode>>& leavingChildren() const { return mLeaving; }

    // The size the view picks for `proposal`. Sizes are kept across layout passes until the node
    // or a node below it is rebuilt or gets other children, so an unchanged subtree is not
    // measured again.
    Size measure(ProposedSize proposal);
    // Forgets the sizes measured for this node and its ancestors.
    void invalidateLayout();
    // Lays the children of this node, and of its ancestors up to `until` (not included), out again
    // at the next placement that reaches them, measuring nothing again: a view that builds what
    // is in sight learns that the scroll view it is in moved.
    void setNeedsPlacement(const ViewNode* until);
    // Places the node at `frame` in its parent's coordinates and lays out its children.
    void place(const Rect& frame);
    const Rect& frame() const { return mFrame; }
    // The frame in window coordinates, as laid out (not as animated).
    Rect windowFrame() const;
    // The frame in window coordinates as shown at `now` (frames glide while animating).
    Rect presentedWindowFrame(double now) const;
    std::optional<double> baseline(Size size, BaselineKind kind);

    // Draws this node (presented frame) and its subtree.
    void draw(DrawContext& context);
    void drawChildren(DrawContext& context);

    // Per-node data of the description (a text cache, a scroll offset), made on first use and
    // kept while the node keeps its kind.
    template <class T>
    T& data() {
        if (!mData) mData = std::make_shared<T>();
        return *static_cast<T*>(mData.get());
    }

    // Animated lists of numbers kept at this node: during a build, the n-th call of animate()
    // moves the n-th value to `target` with the build's animation; animatedValue(n, now) reads
    // what is shown.
    std::vector<double> animate(std::vector<double> target);
    std::vector<double> animatedValue(std::size_t slot, double now) const;
    // The node's transition progress: 1 shown, 0 fully out; and whether it is coming in.
    double transitionProgress(double now) const;
    bool isInserting() const { return mInserting; }
    bool isLeaving() const { return mLeaving_; }
    // The frame relative to the parent as shown at `now`.
    Rect presentedFrame(double now) const;
    // This node or the first of its single-child chain that has a transition.
    ViewNode* transitionNode();
    // Drops the leaving children whose removal transition has ended (their disappear hooks run);
    // true while some are still leaving.
    bool dropFinishedLeavers(double now);

    // View state slots (ViewContext::state) and model observations.
    std::vector<std::shared_ptr<StateSlot>>& stateSlots() { return mStateSlots; }
    std::vector<Cancellable>& observations() { return mObservations; }
    std::vector<std::function<void()>>& onRemove() { return mOnRemove; }
    void setNeedsRebuild();

    // The nearest single-child chain's layout priority (modifiers pass it through).
    double effectiveLayoutPriority() const;
    // Whether the view (through single-child modifiers) is a spacer.
    const ViewDescription* spacer() const;

private:
    friend class ViewHost;
    static const ViewHandlers& noHandlers();
    static const AccessibilityProperties& noAccessibility();
    void resetAttributes();
    void willRemove();
    // Gives the node another identity: everything of the old one goes as on removal (removal
    // hooks and disappear handlers run; state, observations, animations, handlers and per-node
    // data are dropped) and the next update builds the new view into the subtree in place: every
    // body runs again, children whose kind matches keep their nodes (and what their storage
    // holds), and the appear handlers run after it, as for new nodes.
    void recycle(std::string key);
    void leaveIdentity();
    void noteRecycledAppeared();
    // Gives the nodes of `existing` that go at once to the new views of `wanted` of their kind.
    void recycleGoing(const std::vector<Flattened>& wanted,
                      std::unordered_map<std::string, std::shared_ptr<ViewNode>>& existing);
    bool startTransition(bool inserting);
    // Without a transition of its own, a view inserted or removed by an animated change fades.
    bool startDefaultFade(bool inserting);
    bool startProgress(bool inserting);
    void drawFading(DrawContext& context);
    std::shared_ptr<ViewNode> makeChild(std::string key);

    ViewHost* mHost;
    ViewNode* mParent;
    std::string mKey;
    int mDepth = 0;
    std::shared_ptr<const ViewDescription> mDescription;
    std::unique_ptr<ViewHandlers> mHandlers;
    std::unique_ptr<AccessibilityProperties> mAccessibility;
    std::vector<std::shared_ptr<ViewNode>> mChildren;
    std::vector<std::shared_ptr<ViewNode>> mLeaving;
    std::shared_ptr<void> mData;
    std::vector<std::shared_ptr<StateSlot>> mStateSlots;
    std::vector<Cancellable> mObservations;
    std::vector<std::function<void()>> mOnRemove;
    std::vector<AnimatedValues> mAnimated;
    AnimatedValues mFrameAnimation;
    AnimatedValues mTransitionProgress{{1.0}};
    bool mLeaving_ = false;
    bool mInserting = false;
    bool mDefaultFade = false; // fading in or out by the default transition
    bool mFirstBuild = false;  // building for the first time: new children come in with it
    bool mRemoved = false;
    bool mNeedsRebuild = false;
    bool mRecycled = false; // took another identity: its appear handlers run after its next build
    bool mAnimationNoted = false; // the host has it among the nodes that animate
    // Its attributes were reset when it took another identity, and nothing has set them since:
    // the build that follows need not reset them again.
    bool mAttributesReset = false;
    // Matching its children: it and its ancestors forgot their sizes when it started, and nothing
    // measures while children build, so a child rebuilt meanwhile forgets sizes up to it only.
    bool mReconciling = false;
    std::size_t mAnimationSlotsUsed = 0;
    Environment mInherited;
    // Set by an implicit animation for the next layout; placement passes it down the subtree.
    std::optional<std::optional<Animation>> mLayoutAnimation;
    std::optional<Animation> mPlacementAnimation;
    bool mPlaced = false;
    // The children sit where the last placement put them: nothing they are measured or
    // arranged from has changed since (invalidateLayout clears it).
    bool mChildrenPlaced = false;
    Rect mFrame;

    struct CachedSize {
        ProposedSize proposal;
        Size size;
    };
    std::vector<CachedSize> mSizeCache;
};

} // namespace tessaly::platform
