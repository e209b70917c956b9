#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/ObserverToken.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Graphics/Font.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Observation/Cancellable.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "TessalyApp/SettingsWindow/SettingsPages.hpp"
#include "TessalyApp/SettingsWindow/TitleBarAction.hpp"
#include "TessalyApp/SettingsWindow/WindowButtonLayout.hpp"
#include "TessalyApp/SettingsWindow/WindowControls.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace tessaly::platform {
class HostingWindow;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

class DesktopReveal;
class SettingsSectionTracker;
class SkyModel;
class WeatherSettings;
class WindowChrome;

// The settings window: a managed, resizable window with its own title strip (the window manager
// draws no decorations), hosting the root view. It opens at its saved frame or centred, never
// smaller than 1128 × 820 points; on a screen whose visible area is smaller than that, the
// minimum is that area in the direction it is short, and the whole layout is drawn at the scale
// that fits it there (so every section and control stays in reach). It follows the dark setting;
// turns see-through while the sky is previewed; reports whether a weather preview is on screen
// and when it opens and closes. Close hides it (the shell then drops the controller); zoom fills
// the screen's visible area and the next zoom puts back the frame from before, whatever frame the
// window manager made of the zoomed one. The zoomed state and the frame from before are saved with
// the frame, so a window opened again zoomed (in a later run too) still goes back. So is the window
// manager's maximised or full-screen state, apart from the window's own frame: the window opens
// again so, and the next zoom (or the window manager's own restore) gives back its own frame. A move by the
// strip gives a zoomed window back its size from before under the pointer, a resize keeps the
// frame it has; either ends the zoomed state. A window that comes to rest on another screen fits
// that screen as one opened there would (its minimum, its scale, its frame), once, when the move
// is over. Main thread only.
class SettingsWindowController final : public std::enable_shared_from_this<SettingsWindowController> {
public:
    static constexpr platform::Size kMinimumContentSize = {1128, 820};
    static constexpr const char* kFrameAutosaveName = "TessalySettings";
    static constexpr double kSeeThroughAlpha = 0.45;
    // Above the weather drawn over windows (and so above ordinary windows), below menus.
    static constexpr std::int32_t kLevel = platform::WindowLevel::kMainMenu;
    // How long the old look fades out over the new one when the appearance changes.
    static constexpr double kAppearanceCrossFade = 0.18;
    // How long the frame stands still before a move counts as over: a window manager that moves
    // the window itself keeps the pointer and says nothing of the button's release.
    static constexpr double kMoveSettleDelay = 0.4;

    struct Inputs {
        std::shared_ptr<platform::WindowServer> server;
        WeatherSettings* settings = nullptr;
        // The sky the Sky page previews: the window turns see-through while it is dragged or
        // played. None: never see-through.
        std::shared_ptr<SkyModel> sky;
        SettingsPages pages;
        // Where the window's frame is saved.
        platform::UserDefaults defaults = platform::UserDefaults::standard();
        // The desktop's double-click preference; none: asked of the desktop when the window is
        // made and again when its settings manager says a setting changed, a double click acting
        // at once on the last answer (zoom until there is one).
        std::function<TitleBarAction()> titleBarAction;
        // The desktop's button layout; none: asked of the desktop through `buttonLayoutSources`
        // when the window is made, the window showing close alone at the right until it answers.
        std::function<WindowButtonLayout()> buttonLayout;
        WindowButtonLayout::Sources buttonLayoutSources;
    };

    static std::shared_ptr<SettingsWindowController> make(Inputs inputs);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Set by the shell: whether a weather preview is on screen here; true when the window shows,
    // false when it closes.
    std::function<void(bool)> onVisibilityChange;
    std::function<void(bool)> onOpenChange;

    // Opens or fronts the window and reports.
    void show();
    // The window buttons.
    void close();
    void miniaturize();
    void zoom();

    // Switches the window to dark or light; `animated` cross-fades a visible window (not under
    // reduce motion).
    void applyAppearance(bool dark, bool animated);
    void applySeeThrough(bool dragging, bool playing);
    void leaveSkyPreview();

    // The size a resize may give the window: at least the minimum in each direction.
    platform::Size windowWillResize(platform::Size proposed) const;
    // The frame zoom fills: the visible area of the window's screen; `fallback` without one.
    platform::Rect standardFrame(platform::Rect fallback) const;
    // A frame raised to the minimum size, keeping its top-left corner.
    platform::Rect clamped(platform::Rect frame) const;
    // The smallest the window may be: the layout's minimum, cut to the visible area of a screen
    // smaller than it.
    platform::Size minimumSize() const { return mMinimumSize; }
    // The scale the layout is drawn at: 1, or less on a screen smaller than the layout's minimum.
    double contentScale() const;
    // Whether the window is zoomed, or maximised or full screen by the window manager: the next
    // zoom puts back the frame from before.
    bool isZoomed() const { return mUnzoomedFrame.has_value() || mManagedState != platform::ManagedState::normal; }

    // The minimum size and layout scale for a screen's visible area.
    struct Fit {
        platform::Size minimumSize;
        double scale = 1;
        bool operator==(const Fit&) const = default;
    };
    static Fit fitFor(platform::Size visibleArea);
    // Where a zoomed window moved by its strip goes as the move starts: its size from before the
    // zoom (`unzoomed`), its top edge where it is, and the pointer at the same fraction of its
    // width as on the zoomed frame.
    static platform::Rect unzoomedUnder(platform::Point pointer, platform::Rect zoomed, platform::Rect unzoomed);

    const std::shared_ptr<platform::HostingWindow>& hosting() const { return mHosting; }
    const std::shared_ptr<platform::Window>& window() const;
    bool isOnScreen() const { return mIsOnScreen; }
    SettingsSectionTracker& tracker() const { return *mTracker; }
    WindowChrome& chrome() const { return *mChrome; }
    const WindowControls& controls() const { return *mControls; }

    explicit SettingsWindowController(Inputs inputs); // use make()

    // Logs, at debug level, a moment of the window's opening with the milliseconds since the
    // process started and the calling thread's CPU milliseconds, to see where opening spends
    // its time (TESSALY_LOG_LEVEL=debug shows the lines).
    static void traceOpening(std::string_view moment);

    // The fonts the window's title, sidebar and pages set their text in (those at sizes of their
    // own; sizes worked out from the screen are found on the way). The window asks for their
    // faces when it is made; the application asks for them ahead, as it starts.
    static std::vector<platform::Font> fonts();

private:
    void start();
    void report(bool visible);
    // The window went to the taskbar or came back from it, by its own button or the desktop's
    // doing (a taskbar entry, the window manager's keys).
    void windowDidMiniaturize();
    void windowDidDeminiaturize();
    void saveFrame();
    void applyButtonLayout(const WindowButtonLayout& layout);
    void askTitleBarAction();
    void answerTitleDoubleClick();
    void doTitleBarAction(TitleBarAction action);
    void dragChanged(std::optional<platform::WindowEdge> edge);
    void dragEnded();
    // A move or resize the window manager took: the press is over for the views.
    void handPressToWindowManager();
    // Takes the minimum size and the layout's scale from the visible area of `screen`.
    void fitTo(const platform::Screen& screen);
    // `frame` raised to the minimum, no larger than the visible `area` of a screen (the minimum is
    // cut to the area of the screen fitted to) and wholly inside it: where a window opened on that
    // screen stands.
    platform::Rect fittedFrame(platform::Rect frame, const platform::Rect& area) const;
    // `frame` moved to the middle of `area`, its top inside it.
    static platform::Rect centredOn(platform::Rect frame, const platform::Rect& area);
    // The screen a frame's title strip is on; none when it is on no screen.
    std::optional<platform::Screen> screenUnderStrip(const platform::Rect& frame) const;
    // The frame changed: the move is over once it stands still for a while.
    void frameMoved();
    // A move is over: a window on another screen than the one it was fitted to fits that one.
    void moveEnded();
    // The window manager maximised the window, made it full screen or gave it back its own frame.
    void managedStateChanged();

    Inputs mInputs;
    std::shared_ptr<WindowChrome> mChrome;
    std::shared_ptr<SettingsSectionTracker> mTracker;
    std::shared_ptr<WindowControls> mControls;
    std::shared_ptr<platform::HostingWindow> mHosting;
    std::shared_ptr<DesktopReveal> mReveal;
    bool mIsOnScreen = false;
    platform::ObserverToken mDesktopSettingsChanges;
    // The desktop's double-click preference as its tool last said (without an answer yet, zoom).
    TitleBarAction mKnownTitleBarAction = TitleBarAction::zoom;
    platform::Cancellable mSectionChanges;
    platform::Cancellable mAppearanceChanges;
    std::vector<platform::Cancellable> mSeeThroughChanges;
    // The frame before zooming, to go back to; set while the window is zoomed.
    std::optional<platform::Rect> mUnzoomedFrame;
    // How the window manager shows the window (as asked of it, or as it said last), and the
    // window's own frame, the last it came to rest at while the window manager showed it as it
    // is: saved while it is maximised or full screen, and what the next zoom puts back.
    platform::ManagedState mManagedState = platform::ManagedState::normal;
    platform::Rect mOwnFrame;
    platform::Size mMinimumSize = kMinimumContentSize;
    // The screen the minimum, the scale and the frame were last fitted to.
    std::optional<platform::Screen> mFittedScreen;
    platform::Cancellable mScreenChanges;
    platform::Cancellable mFrameChanges;
    platform::ScheduledWork mMoveSettle;
    // A drag the window follows itself (where no window manager takes it).
    struct Drag {
        std::optional<platform::WindowEdge> edge;
        platform::Point startPointer;
        platform::Rect startFrame;
        bool byWindowManager = false;
    };
    std::optional<Drag> mDrag;
};

} // namespace tessaly
