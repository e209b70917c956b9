#pragma once

#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Observation/Signal.hpp"
#include "Platform/Windowing/AnimationContext.hpp"
#include "Platform/Windowing/Event.hpp"
#include "Platform/Windowing/Screen.hpp"
#include "Platform/Windowing/TrackingArea.hpp"
#include "Platform/Windowing/WindowLevel.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {

class DisplayLink;
struct DisplayLinkFrame;
class Layer;
class WindowServer;

enum class Appearance { aqua, darkAqua };
enum class WindowKind { window, panel };
enum class WindowAnimationBehavior { automatic, none, documentWindow, utilityWindow, alertPanel };
// The edge or corner a window is resized from.
enum class WindowEdge { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };
// How a window manager shows a window it keeps, apart from the window's own frame: as the window
// is, maximised to the screen's usable area, or over the whole screen.
enum class ManagedState { normal, maximized, fullScreen };

// A window (or panel) of this application on the window server. Its frame is in global
// bottom-left coordinates and covers the content (these windows have no title bar of their own).
// Its contents are the tree under `contentLayer()`, whose geometry is top-left, in points.
//
// A window has no window number until it is first ordered in; numbers are never reused. Setting
// the alpha through `animateAlphaValue` animates it with the open animation group (or 0.25 s);
// plain `setAlphaValue` is instant. Subclasses may answer `canBecomeKey`, `canBecomeMain` and
// `isKeyWindow` differently. Main thread only; a window whose server is gone does nothing.
class Window : public std::enable_shared_from_this<Window> {
public:
    using EventHandler = std::function<void(const Event&)>;

    Window(std::shared_ptr<WindowServer> server, const Rect& contentRect,
           std::uint32_t styleMask = WindowStyle::kBorderless, WindowKind kind = WindowKind::window);
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    std::shared_ptr<WindowServer> server() const { return mServer.lock(); }
    WindowKind kind() const { return mKind; }
    std::uint32_t styleMask() const { return mStyleMask; }
    void setStyleMask(std::uint32_t mask) { mStyleMask = mask; }
    std::int64_t windowNumber() const { return mNumber; }
    const std::string& title() const { return mTitle; }
    void setTitle(std::string title) { mTitle = std::move(title); }

    // Geometry.
    Rect frame() const;
    // The frame on show now, with a running frame animation applied.
    Rect presentationFrame() const;
    void setFrame(const Rect& frame, bool display = true);
    // Moves and resizes the window to `frame` along the open animation group's duration and curve
    // (0.25 s outside one); the contents take the new size at once. Instant under reduce motion.
    void animateFrame(const Rect& frame);
    // A frame or alpha animation is under way (the server keeps showing its steps).
    bool isAnimating() const;
    void setFrameOrigin(Point origin);
    void setContentSize(Size size);
    Size minSize() const { return mMinSize; }
    void setMinSize(Size size) { mMinSize = size; }
    // The screen the window is mostly on (none when it is on no screen).
    std::optional<Screen> screen() const;
    // The scale of its screen, else of the main screen, else 2.
    double backingScaleFactor() const;

    // Stacking.
    std::int32_t level() const { return mLevel; }
    void setLevel(std::int32_t level);
    std::uint32_t collectionBehavior() const { return mCollectionBehavior; }
    void setCollectionBehavior(std::uint32_t behavior) { mCollectionBehavior = behavior; }
    bool isVisible() const { return mVisible; }
    // To the front of its level (the virtual server treats both alike: it has no other
    // application that could hold the front).
    void orderFront();
    void orderFrontRegardless();
    void orderBack();
    void orderOut();
    // Just above (or below) another window of ours or of another application at the same level.
    void orderAbove(std::int64_t windowNumber);
    void orderBelow(std::int64_t windowNumber);
    void makeKeyAndOrderFront();
    void makeKeyWindow();
    // Orders the window out for good; a window released when closed then lets its server forget it.
    void close();
    // Called at the start of every close(), before the window leaves the screen: the one place
    // that hears a window closing, whoever closes it.
    void setWillClose(std::function<void()> action) { mWillClose = std::move(action); }
    // A request to close the window from outside its contents: the window manager's close (its
    // title bar button, Alt+F4, the task list) or the Close Window command. Runs the window's
    // close request when it has one (a window that only hides, say), else close().
    void performClose();
    void setCloseRequest(std::function<void()> action) { mCloseRequest = std::move(action); }
    // Minimising, for windows that draw their own title strip: the window leaves the screen for
    // the desktop's taskbar (or simply leaves it, where there is none) until deminiaturised or
    // ordered in again.
    bool isMiniaturized() const { return mMiniaturized; }
    void miniaturize();
    void deminiaturize();
    // Told after the window has been minimised or brought back, once per change, whoever made
    // it: this application, or the desktop (a taskbar entry clicked, the window manager's keys).
    // Ordering the window out (closing or hiding it) is no change of its minimised state.
    void setDidMiniaturize(std::function<void()> action) { mDidMiniaturize = std::move(action); }
    void setDidDeminiaturize(std::function<void()> action) { mDidDeminiaturize = std::move(action); }
    // The window manager's maximised or full-screen state as it last said (normal where no
    // window manager keeps the window); while it is not normal the frame is the window manager's.
    ManagedState managedState() const { return mManagedState; }
    // Asks the window manager for a state: a window not yet on screen opens in it, one on screen
    // is asked now. What the window manager makes of it comes back as a change of managedState().
    void setManagedState(ManagedState state);
    // The state the window last asked for, or the window manager last gave it.
    ManagedState requestedManagedState() const { return mRequestedManagedState; }
    // Told after each change of managedState(), whoever made it (the window manager's keys, its
    // title bar or menu, a request of this application).
    void setDidChangeManagedState(std::function<void()> action) { mDidChangeManagedState = std::move(action); }
    // Hands moving (or resizing from `edge`) the window with the pointer pressed on it now to the
    // window manager; false when the server has none that does it (the window then follows the
    // pointer itself).
    bool performWindowMove();
    bool performWindowResize(WindowEdge edge);
    bool isReleasedWhenClosed() const { return mReleasedWhenClosed; }
    void setReleasedWhenClosed(bool released) { mReleasedWhenClosed = released; }
    bool hidesOnDeactivate() const { return mHidesOnDeactivate; }
    void setHidesOnDeactivate(bool hides) { mHidesOnDeactivate = hides; }
    WindowAnimationBehavior animationBehavior() const { return mAnimationBehavior; }
    void setAnimationBehavior(WindowAnimationBehavior behavior) { mAnimationBehavior = behavior; }
    bool canBecomeVisibleWithoutLogin() const { return mVisibleWithoutLogin; }
    void setCanBecomeVisibleWithoutLogin(bool can) { mVisibleWithoutLogin = can; }
    bool becomesKeyOnlyIfNeeded() const { return mBecomesKeyOnlyIfNeeded; }
    void setBecomesKeyOnlyIfNeeded(bool only) { mBecomesKeyOnlyIfNeeded = only; }

    // Key and main status.
    virtual bool canBecomeKey() const;
    virtual bool canBecomeMain() const;
    virtual bool isKeyWindow() const;
    bool isMainWindow() const;

    // Look.
    double alphaValue() const;
    double presentationAlphaValue() const;
    void setAlphaValue(double alpha);
    // Animates to `alpha` with the open animation group's duration and curve, or 0.25 s.
    void animateAlphaValue(double alpha);
    bool isOpaque() const { return mOpaque; }
    void setOpaque(bool opaque);
    Color backgroundColor() const { return mBackgroundColor; }
    void setBackgroundColor(Color color) { mBackgroundColor = color; }
    bool hasShadow() const { return mHasShadow; }
    void setHasShadow(bool shadow) { mHasShadow = shadow; }
    std::optional<Appearance> appearance() const { return mAppearance; }
    void setAppearance(std::optional<Appearance> appearance) { mAppearance = appearance; }
    // The appearance set on the window, else the system's.
    Appearance effectiveAppearance() const;
    // The root of the window's layer tree; it always fills the content.
    const std::shared_ptr<Layer>& contentLayer() const { return mContentLayer; }
    // Tells the server that the layers show something new now (a video frame): it presents them
    // at once instead of at its next look at layers that do not announce their changes.
    void contentsChanged() { changed(); }

    // Input.
    bool ignoresMouseEvents() const { return mIgnoresMouseEvents; }
    void setIgnoresMouseEvents(bool ignores) { mIgnoresMouseEvents = ignores; }
    // Where the window takes the mouse while it does not ignore mouse events: areas of the
    // content in top-left points; none means all of it. Elsewhere the pointer reaches the windows
    // below on servers that shape input (the virtual server keeps the areas but hit-tests the
    // whole window).
    const std::optional<std::vector<Rect>>& mouseAreas() const { return mMouseAreas; }
    void setMouseAreas(std::optional<std::vector<Rect>> areas);
    bool acceptsMouseMovedEvents() const { return mAcceptsMouseMoved; }
    void setAcceptsMouseMovedEvents(bool accepts) { mAcceptsMouseMoved = accepts; }
    // Receives every event the window server routes to this window.
    void setEventHandler(EventHandler handler) { mEventHandler = std::move(handler); }
    // Adds an area and returns its identity (for removal).
    std::uint64_t addTrackingArea(TrackingArea area);
    void removeTrackingArea(std::uint64_t identity);
    void removeAllTrackingAreas() { mTrackingAreas.clear(); }
    const std::vector<TrackingArea>& trackingAreas() const { return mTrackingAreas; }
    // Content coordinates (bottom-left origin) from global bottom-left ones, and back.
    Point convertFromScreen(Point global) const;
    Point convertToScreen(Point local) const;

    // Occlusion: true while some part of the window can be seen (ordered in, on an awake screen
    // and not entirely covered by opaque windows in front of it).
    bool isOccluded() const { return !mVisibleOnScreen; }
    bool occlusionStateVisible() const { return mVisibleOnScreen; }
    // Sent when the occlusion state changes.
    Signal& occlusionStateChanged() { return mOcclusionChanged; }
    // Sent when the window moves to another screen or its scale changes.
    Signal& screenChanged() { return mScreenChanged; }
    // Sent after every change of the frame.
    Signal& frameChanged() { return mFrameChanged; }

    // A display link at the rate of the window's screen (60 Hz when it is on none).
    std::shared_ptr<DisplayLink> makeDisplayLink(std::function<void(const DisplayLinkFrame&)> callback);

    // Called by the window server only.
    void serverAssignNumber(std::int64_t number) { mNumber = number; }
    void serverSetVisible(bool visible) { mVisible = visible; }
    // The window has been minimised (or brought back) from outside this application.
    void serverSetMiniaturized(bool miniaturized);
    // The window manager says how it shows the window now.
    void serverSetManagedState(ManagedState state);
    void serverSetOcclusion(bool visibleOnScreen);
    void serverSetScreen(std::optional<Screen> screen);
    void serverDeliver(const Event& event);
    void serverDeliverToTrackingArea(std::uint64_t identity, const Event& event);
    const std::optional<Screen>& serverLastScreen() const { return mLastScreen; }

private:
    void changed();
    // The one place the minimised state changes: tells the hooks when it does.
    void setMiniaturizedState(bool miniaturized);

    std::weak_ptr<WindowServer> mServer;
    std::function<void()> mWillClose;
    std::function<void()> mCloseRequest;
    std::function<void()> mDidMiniaturize;
    std::function<void()> mDidDeminiaturize;
    std::function<void()> mDidChangeManagedState;
    std::shared_ptr<AnimationContext> mAnimation;
    WindowKind mKind;
    std::uint32_t mStyleMask;
    std::int64_t mNumber = 0;
    std::string mTitle;
    AnimatedValue mFrame;
    AnimatedValue mAlpha{1.0};
    Size mMinSize;
    std::int32_t mLevel = WindowLevel::kNormal;
    std::uint32_t mCollectionBehavior = CollectionBehavior::kDefault;
    bool mVisible = false;
    bool mMiniaturized = false;
    ManagedState mManagedState = ManagedState::normal;
    ManagedState mRequestedManagedState = ManagedState::normal;
    bool mReleasedWhenClosed = true;
    bool mHidesOnDeactivate = false;
    WindowAnimationBehavior mAnimationBehavior = WindowAnimationBehavior::automatic;
    bool mVisibleWithoutLogin = false;
    bool mBecomesKeyOnlyIfNeeded = false;
    bool mOpaque = true;
    Color mBackgroundColor = Color::rgb8(236, 236, 236);
    bool mHasShadow = true;
    std::optional<Appearance> mAppearance;
    std::shared_ptr<Layer> mContentLayer;
    bool mIgnoresMouseEvents = false;
    std::optional<std::vector<Rect>> mMouseAreas;
    bool mAcceptsMouseMoved = false;
    EventHandler mEventHandler;
    std::vector<TrackingArea> mTrackingAreas;
    std::uint64_t mNextTrackingID = 1;
    bool mVisibleOnScreen = false;
    Signal mOcclusionChanged;
    Signal mScreenChanged;
    Signal mFrameChanged;
    std::optional<Screen> mLastScreen;
};

} // namespace tessaly::platform
