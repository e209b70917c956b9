#pragma once

#include "Platform/Graphics/BlurCache.hpp"
#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"

#include <map>
#include <memory>

namespace tessaly::platform {

class DisplayLink;
class WindowServer;

struct HostingWindowOptions {
    WindowKind kind = WindowKind::window;
    std::uint32_t styleMask = WindowStyle::kBorderless;
};

// A window (or panel) of the window server whose content is a view tree. The tree is drawn into
// the window's content layer at the window's backing scale and appearance; it is redrawn on the
// main loop's next turn after state it reads changes, on every frame of the window's display
// link while something animates, and not at all otherwise. The window's pointer, scroll and key
// events go to the tree, in its top-left coordinates. The tree's popovers are panels of their own
// next to their views; a press in this window closes them. A tooltip shows in a small panel under
// the pointer. Main thread only.
class HostingWindow : public std::enable_shared_from_this<HostingWindow> {
public:
    static std::shared_ptr<HostingWindow> make(std::shared_ptr<WindowServer> server, const Rect& contentRect,
                                               AnyView root, HostingWindowOptions options = {});
    ~HostingWindow();
    HostingWindow(const HostingWindow&) = delete;
    HostingWindow& operator=(const HostingWindow&) = delete;

    const std::shared_ptr<Window>& window() const { return mWindow; }
    ViewHost& host() { return *mHost; }
    void setRoot(AnyView root) { mHost->setRoot(std::move(root)); }

    // Brings the view tree and the content layer up to date now (it otherwise happens on the
    // loop's next turn). Returns whether it drew.
    bool displayIfNeeded();
    // Covers the window with the picture it shows now and fades that cover out over `duration`
    // seconds, so a change that repaints everything (a new appearance) blends in instead of
    // cutting over. Make the change right after. False (nothing happens) before the first picture.
    bool crossFade(double duration);
    // Has the storage of `pictures` pictures of the window's size (at its scale) made ready on a
    // thread meanwhile, for a first frame about to be drawn with that many (the window's own,
    // its layers, the copy the window server sends): it then faults in no fresh memory.
    void prepareStorage(int pictures) const;
    // How many new pictures of the content went to the window (for tests and diagnostics).
    int drawCount() const { return mDrawCount; }

    // The window's content bottom-left point as the tree's top-left one.
    Point treePoint(Point locationInWindow) const;

    // How large the tree is drawn in the window: at 0.9 a window of 900 points shows a tree laid
    // out at 1000, whole and smaller (a window on a screen too small for its layout). 1 by default.
    double contentScale() const { return mContentScale; }
    void setContentScale(double scale);

    // Where a popover of `size` stands beside its `anchor` (global bottom-left points): on the
    // `edge` asked for, or on the opposite one where only that leaves it whole on the visible area
    // of the anchor's screen, and slid along the edge into that area; never over the anchor.
    static Rect popoverFrame(Size size, Rect anchor, Edge edge, const std::vector<Screen>& screens);

private:
    HostingWindow(std::shared_ptr<WindowServer> server, const Rect& contentRect, AnyView root,
                  HostingWindowOptions options);
    void start();
    void scheduleDisplay();
    void syncEnvironment();
    void handle(const Event& event);
    void popUpContextMenu(Point locationInWindow);
    void syncPopovers();
    void syncTooltip();
    void updateDisplayLink();
    // A picture holding what the window shows now, to redraw the changed parts of the next one in.
    std::shared_ptr<Bitmap> copyOfBacking(double scale);

    std::weak_ptr<WindowServer> mServer;
    std::shared_ptr<Window> mWindow;
    std::unique_ptr<ViewHost> mHost;
    std::shared_ptr<DisplayLink> mDisplayLink;
    bool mDisplayScheduled = false;
    // The last picture drawn, which the next one starts from when only part of it changes.
    std::shared_ptr<Bitmap> mBacking;
    // The shadows and glass of the views drawn, kept between the window's pictures.
    BlurCache mBlurs;
    double mBackingScale = 0;
    double mContentScale = 1;
    // The picture before it, reused for the next one once nothing shows it, and where it is
    // behind the last (points; none: anywhere).
    std::shared_ptr<Bitmap> mSpare;
    std::optional<Rect> mSpareBehind;
    int mDrawCount = 0;
    std::vector<Cancellable> mSubscriptions;
    // Panels showing the tree's popovers, by the view that shows each.
    std::map<const void*, std::shared_ptr<HostingWindow>> mPopovers;
    std::shared_ptr<HostingWindow> mTooltip;
};

} // namespace tessaly::platform
