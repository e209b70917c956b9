#pragma once

#include "Platform/UI/Accessibility.hpp"
#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/DisplayDamage.hpp"
#include "Platform/UI/DisplayList.hpp"
#include "Platform/UI/Environment.hpp"
#include "Platform/UI/Events.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tessaly::platform {

class Canvas;
class MainLoop;
class ViewNode;

// The root of a retained view tree: builds it from a root view, keeps it up to date as state
// changes, lays it out at a size, draws it into display records, and takes input in its own
// coordinates (points, origin top-left). A window hosts one; off-screen rendering makes one.
//
// Time (animations, tooltips, tasks) comes from the main loop given, which must outlive the host.
// Main thread only.
class ViewHost {
public:
    ViewHost(AnyView root, Environment environment, MainLoop& loop);
    ~ViewHost();
    ViewHost(const ViewHost&) = delete;
    ViewHost& operator=(const ViewHost&) = delete;

    void setRoot(AnyView root);
    const Environment& environment() const { return mEnvironment; }
    void setEnvironment(Environment environment);
    MainLoop& loop() const { return *mLoop; }
    double now() const;

    // The size the tree is laid out at.
    Size size() const { return mSize; }
    void setSize(Size size);
    // The size the root picks for `proposal` (unspecified: its ideal size).
    Size sizeThatFits(ProposedSize proposal);

    // Rebuilds what changed and lays out again when needed.
    void update();
    // True when something changed (state, size, an animation under way) since the last draw.
    bool needsDisplay() const;
    // Called (once until the next draw) when the host starts to need display: a window schedules
    // its redraw there.
    void setNeedsDisplayHandler(std::function<void()> handler) { mNeedsDisplayHandler = std::move(handler); }
    // Called when the pointer's shape over the tree changes (the view under it asks for another,
    // or the pointer left: the arrow).
    void setCursorHandler(std::function<void(Cursor)> handler) { mCursorHandler = std::move(handler); }
    bool isAnimating() const;
    // Whether an animation is still under way at `time` (seconds on the loop's clock).
    bool isAnimatingAt(double time) const;

    // Updates and draws the tree as presented now. Unchanged since the last call: the same list.
    const DisplayList& displayList();
    // Where pictures drawn at a scale keep their samples between draws (the window server's, for
    // a window); none: sampled at each draw.
    void setSampledPictures(SampledPictures* samples) { mSamples = samples; }
    // Draws the display list onto `canvas`, whose transform maps points to pixels.
    void draw(Canvas& canvas);
    // Where the last new display list paints differently from the one before it (everything it
    // paints after the first); none when it paints the same. Points, the host's coordinates.
    const std::optional<Rect>& lastDamage() const { return mLastDamage; }
    // The same region as a few rectangles apart from each other (empty when it paints the same).
    const std::vector<Rect>& lastDamageRegions() const { return mLastDamageRegions; }
    // Brings the display list up to date and redraws only its damaged regions onto `canvas`, which
    // holds the previous drawing: each clipped to, cleared, then the records that reach it.
    // Returns the rectangle around the regions redrawn (none when nothing changed).
    std::optional<Rect> drawDamage(Canvas& canvas);

    // Input, in the host's coordinates. Each returns true when a view used the event.
    bool pointerDown(Point location, PointerButton button = PointerButton::primary, int clickCount = 1,
                     Mods modifiers = Mods::none);
    // The pointer moved; with a button held it drags.
    void pointerMoved(Point location, Mods modifiers = Mods::none);
    bool pointerUp(Point location, PointerButton button = PointerButton::primary,
                   Mods modifiers = Mods::none);
    // The pointer left the host.
    void pointerExited();
    bool scroll(const ScrollEvent& event);
    bool keyDown(const KeyPress& key);
    // Moves keyboard focus to the next (or previous) focusable view; false when there is none.
    bool moveFocus(bool forward = true);
    bool hasFocus() const;

    // The context menu opened by a secondary click, if one is open.
    const std::vector<ContextMenuItem>* presentedContextMenu() const;
    // Opens a menu as if by a secondary click (a menu button's press).
    void presentMenu(std::vector<ContextMenuItem> items);
    void chooseContextMenuItem(std::size_t index);
    void dismissContextMenu();
    // The tooltip shown after the pointer rested on a view with help for a moment.
    std::optional<std::string> tooltip() const { return mTooltip; }
    // Where the pointer was when the tooltip came up.
    Point tooltipLocation() const { return mTooltipLocation; }
    static constexpr double kTooltipDelay = 1.0;

    // The text a drag started in this host carries while it runs (a view made `draggable`).
    const std::optional<std::string>& draggedText() const;
    // A text drag over the host: updates the "is targeted" flags; dropText delivers it.
    void dragTextMoved(Point location);
    void dragTextExited();
    bool dropText(Point location, const std::string& text);

    // The popovers views show now, in tree order: what to show, where (the anchor view's frame
    // in the host's coordinates) and how to close it. `owner` identifies the view across calls.
    struct PresentedPopover {
        const void* owner = nullptr;
        AnyView content;
        Rect anchor;
        Edge edge = Edge::bottom;
        std::function<void()> dismiss;
    };
    std::vector<PresentedPopover> presentedPopovers();
    // Closes every popover (a click outside them).
    void dismissPopovers();

    AccessibilityElement accessibilityTree();

    // The window frame of the first view given `.id(identifier)`, depth first.
    std::optional<Rect> frameOf(std::string_view identifier);

    // Whether this host plays `animation`: not under reduce motion (unless it plays there too), and
    // never off screen, where a picture is one instant and shows where every change ends.
    bool plays(const Animation& animation) const {
        return !mEnvironment.isOffscreen && (!mEnvironment.reduceMotion || animation.playsUnderReduceMotion());
    }
    // For nodes: the animation of the build under way (none while not animating).
    const std::optional<Animation>& buildAnimation() const { return mBuildAnimation; }
    // Swaps the build's animation for the subtree being built; returns the one it had.
    std::optional<Animation> exchangeBuildAnimation(std::optional<Animation> animation) {
        return std::exchange(mBuildAnimation, std::move(animation));
    }
    // The next layout moves the frames below `node` with `animation` (none: at once).
    void animateNextLayout(ViewNode& node, std::optional<Animation> animation);
    void scheduleRebuild(ViewNode& node);
    // Lays the tree out again at the next update without rebuilding it (a scroll view's offset).
    void setNeedsLayout();
    void noteAppeared(ViewNode& node);
    // `node` has children on their way out: they are dropped once their transition is over.
    void noteLeaving(ViewNode& node);
    // `node` shows a popover (until a build of it drops it).
    void notePopover(ViewNode& node);
    void noteRemoved(ViewNode& node);
    // `node` takes another identity (a recycled row of a lazy list): what the host knew of the
    // old one goes as on removal (disappear handler, hover, focus, tooltip), the node stays.
    void noteRecycled(ViewNode& node);
    // Something at `node` animates until `time`: the host keeps drawing until then, or until the
    // node leaves the tree.
    void noteAnimationUntil(ViewNode& node, double time);
    void noteSizeChange(std::function<void()> call) { mAfterLayout.push_back(std::move(call)); }
    // Gives `node` keyboard focus once the update under way is over.
    void requestFocus(ViewNode& node);
    bool isFocused(const ViewNode& node) const;

private:
    struct Pointer;
    void markNeedsDisplay();
    void scheduleUpdate();
    void rebuildDirty();
    void layout();
    void runAfterUpdate();
    ViewNode* hitTest(Point location);
    // With `scrolls`, a view taking scroll events is hit anywhere in its frame.
    // `near`: a clipping ancestor's rectangle, widened; nodes wholly outside it are not hit (a
    // long scrolled list costs what is near sight).
    ViewNode* hitTest(ViewNode& node, Point location, Point origin, bool scrolls = false, std::optional<Rect> near = {});
    void updateHover(Point location);
    void setFocus(ViewNode* node);
    bool keyDownUnfocused(const KeyPress& key);
    std::vector<ViewNode*> focusableNodes();
    void scheduleTooltip(ViewNode* node);
    void hideTooltip();
    // After a build: the tooltip follows its view (gone with it, its text as it is now), and the
    // views under a pointer that has not moved are hovered again.
    void followPointer();
    ViewNode* dropTargetAt(Point location);
    void startTextDrag(ViewNode& source, Point location);
    void endTextDrag();

    MainLoop* mLoop;
    AnyView mRoot;
    Environment mEnvironment;
    SampledPictures* mSamples = nullptr;
    std::shared_ptr<ViewNode> mRootNode;
    Size mSize;
    bool mNeedsBuild = true;
    bool mNeedsLayout = true;
    bool mNeedsDisplay = true;
    bool mNeedsDisplayAnnounced = false;
    std::vector<std::weak_ptr<ViewNode>> mDirty;
    std::optional<Animation> mBuildAnimation;
    std::optional<Animation> mPendingAnimation;
    std::vector<std::weak_ptr<ViewNode>> mAppeared;
    // The nodes with leaving children still drawn, and those that showed a popover: a redraw
    // looks at these, never through the whole tree.
    std::vector<std::weak_ptr<ViewNode>> mLeavingParents;
    std::vector<std::weak_ptr<ViewNode>> mPopoverNodes;
    void dropFinishedLeavers(double now);
    // A hovered view went in a build: hover is worked out again where the pointer rests.
    bool mHoverStale = false;
    std::vector<std::weak_ptr<ViewNode>> mLayoutAnimated;
    std::vector<std::function<void()>> mAfterLayout;
    DisplayList mDisplayList;
    DisplayList mPreviousDisplayList;
    PaintBoxes mPaintBoxes, mPreviousPaintBoxes; // where each record of the two lists paints
    std::optional<Rect> mLastDamage;
    std::vector<Rect> mLastDamageRegions;
    std::function<void()> mNeedsDisplayHandler;
    std::function<void(Cursor)> mCursorHandler;
    void showCursor(Cursor cursor);

    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    bool mUpdateScheduled = false;
    // The nodes that animate and until when, by node (an entry whose node went is replaced or
    // swept): a node noting its animation each frame costs the same however many others do.
    std::unordered_map<const ViewNode*, std::pair<std::weak_ptr<ViewNode>, double>> mAnimations;
    std::size_t mAnimationsSwept = 0; // the count after the last sweep
    std::unique_ptr<Pointer> mPointer;
    std::weak_ptr<ViewNode> mFocus;
    std::vector<ContextMenuItem> mContextMenu;
    bool mContextMenuOpen = false;
    std::optional<std::string> mTooltip;
    Point mTooltipLocation;
    std::weak_ptr<ViewNode> mDropTarget;
    // The picture of a running text drag, drawn over everything at the pointer.
    struct DragPreview {
        std::shared_ptr<const Bitmap> picture;
        Size size;
        Point location;
    };
    std::optional<DragPreview> mDragPreview;
};

} // namespace tessaly::platform
