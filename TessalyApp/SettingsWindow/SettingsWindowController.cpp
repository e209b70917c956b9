#include "TessalyApp/SettingsWindow/SettingsWindowController.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Graphics/Font.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Observation/Publisher.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Now/SceneEditor.hpp"
#include "TessalyApp/SettingsWindow/SettingsSectionTracker.hpp"
#include "TessalyApp/SettingsWindow/SettingsView.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/SettingsWindow/WindowButtons.hpp"
#include "TessalyApp/SettingsWindow/WindowChrome.hpp"
#include "TessalyApp/Sky/DesktopReveal.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyEngine/Overlay/ScreenOverlay.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

namespace tessaly {

static_assert(SettingsWindowController::kLevel > ScreenOverlay::kOverWindowsLevel,
              "the settings window stands above the weather drawn over windows");

using namespace platform;

namespace {

std::string frameKey() { return std::string("windowFrame.") + SettingsWindowController::kFrameAutosaveName; }
// Beside the frame, while the window is zoomed: the frame from before the zoom, which the next
// zoom puts back (in this run or a later one).
std::string unzoomedFrameKey() { return frameKey() + ".unzoomed"; }
// Beside the frame, while the window manager shows the window maximised or full screen (the frame
// is then the window's own): that state, which the window asks for again when it opens.
std::string managedStateKey() { return frameKey() + ".windowManagerState"; }

std::optional<ManagedState> parseManagedState(const std::string& text) {
    if (text == "maximized") return ManagedState::maximized;
    if (text == "fullScreen") return ManagedState::fullScreen;
    return std::nullopt;
}

std::optional<Rect> parseFrame(const std::string& text) {
    std::istringstream in(text);
    Rect frame;
    if (!(in >> frame.x >> frame.y >> frame.width >> frame.height) || frame.width <= 0 || frame.height <= 0)
        return std::nullopt;
    return frame;
}

double milliseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return 1e3 * double(now.tv_sec) + 1e-6 * double(now.tv_nsec);
}

// When the process started, in milliseconds on the boot clock (to the kernel's tick); -1 when
// it cannot be read.
double processStart() {
    static const double start = [] {
        std::ifstream stat("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The fields after the command name, which is in parentheses and may hold spaces.
        const auto close = text.rfind(')');
        if (close == std::string::npos) return -1.0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        // The start time is the 22nd field; the state (the 3rd) comes first after the name.
        for (int i = 3; i < 22 && fields >> field;) ++i;
        unsigned long long ticks = 0;
        if (!(fields >> ticks)) return -1.0;
        return 1e3 * double(ticks) / double(sysconf(_SC_CLK_TCK));
    }();
    return start;
}

} // namespace

std::vector<Font> SettingsWindowController::fonts() {
    std::vector<Font> fonts;
    const auto add = [&fonts](FontWeight weight, std::initializer_list<double> sizes) {
        for (double size : sizes) fonts.push_back(Font::system(size, weight));
    };
    add(FontWeight::regular, {10.2, 10.5, 11, 11.5, 12, 12.5, 13, 15});
    add(FontWeight::medium, {7.7, 9, 9.5, 10, 10.5, 11, 11.5, 12, 12.5, 13, 13.5});
    add(FontWeight::semibold, {11.5, 12, 12.5, 13.5, 15, 16});
    add(FontWeight::bold, {10, 17, 22, 32});
    for (double size : {15.0, 20.0, 28.0}) fonts.push_back(Font::rounded(size, FontWeight::semibold));
    return fonts;
}

void SettingsWindowController::traceOpening(std::string_view moment) {
    static const platform::Log log("quaystone.tessaly", "settings");
    if (platform::Log::minimumLevel() > platform::LogLevel::debug) return;
    const double start = processStart();
    char text[160];
    std::snprintf(text, sizeof text, "%.*s: %.0f ms after launch, main thread %.0f ms CPU", int(moment.size()),
                  moment.data(), start < 0 ? -1.0 : milliseconds(CLOCK_BOOTTIME) - start,
                  milliseconds(CLOCK_THREAD_CPUTIME_ID));
    log.debug(text);
}

SettingsWindowController::SettingsWindowController(Inputs inputs)
    : mInputs(std::move(inputs)), mChrome(std::make_shared<WindowChrome>()),
      mTracker(std::make_shared<SettingsSectionTracker>()), mControls(std::make_shared<WindowControls>()) {}

SettingsWindowController::~SettingsWindowController() {
    mMoveSettle.cancel();
    if (mHosting) mHosting->window()->orderOut();
}

std::shared_ptr<SettingsWindowController> SettingsWindowController::make(Inputs inputs) {
    auto controller = std::make_shared<SettingsWindowController>(std::move(inputs));
    controller->start();
    return controller;
}

const std::shared_ptr<Window>& SettingsWindowController::window() const { return mHosting->window(); }

void SettingsWindowController::start() {
    // Pango finds each new font's face on a thread and the text waits for it: asked for all
    // at once, the first frame waits for those threads together rather than one by one (on a
    // busy machine each waits its turn for a core), and so do the pages shown later. The
    // application asks for them as it starts (this then finds them asked for). Text sets itself
    // as before if the fonts are missing (it reports that).
    try {
        prefetchFonts(fonts());
    } catch (const FontError&) {
    }
    std::weak_ptr<SettingsWindowController> weak = weak_from_this();
    // The buttons are our own, so their place is known: the chrome takes it as it would a
    // measured one. Which show, and at which end, follows the desktop's layout; where the desktop's
    // tools have to be asked, close alone at the right until they answer.
    auto layout = WindowButtonLayout::standard();
    if (mInputs.buttonLayout) {
        layout = mInputs.buttonLayout();
    } else if (const auto known = WindowButtonLayout::ask(mInputs.server->mainLoop(), mInputs.buttonLayoutSources,
                                                          [weak](const WindowButtonLayout& answer) {
                                                              if (auto self = weak.lock()) self->applyButtonLayout(answer);
                                                          })) {
        layout = *known;
    }
    mChrome->measureButtonsMidY(WindowChrome::kDefaultButtonsMidY);
    applyButtonLayout(layout);
    // The desktop's settings manager changed a setting: the layout is asked again (of its tools
    // too, whose earlier answers may be out of date).
    // So is the double-click preference, kept as last known: a click is acted on at once.
    if (!mInputs.titleBarAction) askTitleBarAction();
    if (!mInputs.buttonLayout || !mInputs.titleBarAction)
        mDesktopSettingsChanges = mInputs.server->notificationCenter().addObserver(
            std::string(WorkspaceNotifications::kDesktopSettingsDidChange), nullptr, [weak](const Notification&) {
                auto self = weak.lock();
                if (!self) return;
                if (!self->mInputs.titleBarAction) self->askTitleBarAction();
                if (self->mInputs.buttonLayout) return;
                const auto answered = [weak](const WindowButtonLayout& answer) {
                    if (auto self = weak.lock()) self->applyButtonLayout(answer);
                };
                if (const auto known = WindowButtonLayout::ask(self->mInputs.server->mainLoop(),
                                                               {.xsettings = self->mInputs.buttonLayoutSources.xsettings},
                                                               answered))
                    self->applyButtonLayout(*known);
            });

    const auto call = [weak](void (SettingsWindowController::*method)()) {
        return [weak, method] {
            if (auto self = weak.lock()) (self.get()->*method)();
        };
    };
    mControls->close = call(&SettingsWindowController::close);
    mControls->minimize = call(&SettingsWindowController::miniaturize);
    mControls->zoom = call(&SettingsWindowController::zoom);
    mControls->titleDoubleClicked = [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->mInputs.titleBarAction) return self->doTitleBarAction(self->mInputs.titleBarAction());
        self->answerTitleDoubleClick();
    };
    mControls->dragChanged = [weak](std::optional<WindowEdge> edge) {
        if (auto self = weak.lock()) self->dragChanged(edge);
    };
    mControls->dragEnded = call(&SettingsWindowController::dragEnded);

    const SettingsView root{.settings = mInputs.settings,
                            .chrome = mChrome,
                            .tracker = mTracker,
                            .controls = mControls,
                            .pages = mInputs.pages};
    const Rect content = {0, 0, kMinimumContentSize.width, kMinimumContentSize.height};
    mHosting = HostingWindow::make(mInputs.server, content, AnyView(root),
                                   {.kind = WindowKind::window,
                                    .styleMask = WindowStyle::kTitled | WindowStyle::kClosable |
                                                 WindowStyle::kMiniaturizable | WindowStyle::kResizable |
                                                 WindowStyle::kFullSizeContentView});
    const auto& window = mHosting->window();
    window->setTitle(L("tessaly Settings"));
    window->setOpaque(false);
    window->setBackgroundColor(Color::clear());
    window->setReleasedWhenClosed(false);
    window->setCollectionBehavior(window->collectionBehavior() | CollectionBehavior::kFullScreenPrimary);
    // Over the weather on the virtual desktop; on X11 the window manager keeps it as an ordinary
    // window (under the weather, like the others).
    window->setLevel(kLevel);
    // The window manager's close and Close Window do what the window's own close button does.
    window->setCloseRequest(call(&SettingsWindowController::close));
    window->setDidMiniaturize(call(&SettingsWindowController::windowDidMiniaturize));
    window->setDidDeminiaturize(call(&SettingsWindowController::windowDidDeminiaturize));
    window->setDidChangeManagedState(call(&SettingsWindowController::managedStateChanged));

    // The saved frame on the screen under its title strip; the first time, or when that screen is
    // gone (a monitor unplugged since), centred on the screen with the pointer at the saved size.
    // Either way raised to the minimum and, larger than the screen's visible area, cut to it. The
    // minimum, and the scale the layout is drawn at, come from the screen it opens on.
    std::optional<Rect> frame;
    if (const auto saved = mInputs.defaults.stringForKey(frameKey())) frame = parseFrame(*saved);
    if (const auto saved = mInputs.defaults.stringForKey(unzoomedFrameKey()); saved && frame)
        mUnzoomedFrame = parseFrame(*saved);
    std::optional<Screen> screen;
    if (frame) screen = screenUnderStrip(*frame);
    const bool placed = screen.has_value();
    if (!screen) screen = mInputs.server->screenWithPointer();
    if (screen) fitTo(*screen);
    if (!placed) {
        const Size size = frame ? frame->size() : mMinimumSize;
        frame = screen ? centredOn(clamped({0, 0, size.width, size.height}), screen->visibleFrame)
                       : Rect{content.x, content.y, size.width, size.height};
        if (mUnzoomedFrame && screen)
            mUnzoomedFrame = fittedFrame(centredOn(*mUnzoomedFrame, screen->visibleFrame), screen->visibleFrame);
    }
    window->setFrame(screen ? fittedFrame(*frame, screen->visibleFrame) : clamped(*frame));
    mOwnFrame = window->frame();
    // Maximised or full screen by the window manager when it was closed: so again, over its own
    // frame, which the window manager gives back when it restores the window.
    if (const auto saved = mInputs.defaults.stringForKey(managedStateKey()))
        if (const auto state = parseManagedState(*saved)) {
            mManagedState = *state;
            window->setManagedState(*state);
        }
    // A move to another screen is followed once it is over: fitted on the way, the layout would
    // change its scale under the pointer as the window's middle crosses the screens' edge.
    const auto moved = [weak] {
        if (auto self = weak.lock()) self->frameMoved();
    };
    mScreenChanges = window->screenChanged().publisher().sink(moved);
    mFrameChanges = window->frameChanged().publisher().sink(moved);
    // The first frame draws the window's picture, a few layers of its size (the glass, the
    // sidebar's groups) and the copy the window server sends: their memory is made ready on a
    // thread while the views are laid out.
    mHosting->prepareStorage(4);

    applyAppearance(mInputs.settings->darkAppearance(), false);
    mAppearanceChanges = mInputs.settings->darkAppearancePublisher().dropFirst().removeDuplicates().sink([weak](bool dark) {
        if (auto self = weak.lock()) self->applyAppearance(dark, true);
    });
    if (const auto& sky = mInputs.sky) {
        // The values come with each change (the model still reads the old one while it sends).
        mSeeThroughChanges.push_back(
            combineLatest(sky->isDraggingPublisher().removeDuplicates(), sky->modePublisher().removeDuplicates())
                .sink([weak](const std::pair<bool, SkyModel::Mode>& latest) {
                    if (auto self = weak.lock())
                        self->applySeeThrough(latest.first, latest.second == SkyModel::Mode::playing);
                }));
    }
}

SettingsWindowController::Fit SettingsWindowController::fitFor(Size area) {
    const Size minimum = kMinimumContentSize;
    if (!(area.width > 0 && area.height > 0)) return {minimum, 1};
    return {{std::min(minimum.width, area.width), std::min(minimum.height, area.height)},
            std::min({1.0, area.width / minimum.width, area.height / minimum.height})};
}

void SettingsWindowController::fitTo(const Screen& screen) {
    const Fit fit = fitFor(screen.visibleFrame.size());
    mFittedScreen = screen;
    mMinimumSize = fit.minimumSize;
    window()->setMinSize(fit.minimumSize);
    mHosting->setContentScale(fit.scale);
}

Rect SettingsWindowController::fittedFrame(Rect frame, const Rect& area) const {
    frame = clamped(frame);
    if (!(area.width > 0 && area.height > 0)) return frame;
    // The minimum is cut to the area of the screen fitted to, so the frame still reaches it; on
    // another screen the minimum wins, and the top (the title strip) stays in reach.
    frame.width = std::max(std::min(frame.width, area.width), mMinimumSize.width);
    frame.height = std::max(std::min(frame.height, area.height), mMinimumSize.height);
    frame.x = std::max(area.x, std::min(frame.x, area.maxX() - frame.width));
    frame.y = std::min(area.maxY() - frame.height, std::max(frame.y, area.y));
    return frame;
}

Rect SettingsWindowController::centredOn(Rect frame, const Rect& area) {
    frame.x = area.x + (area.width - frame.width) / 2;
    // A window taller than the area keeps its top (the title strip) in reach.
    frame.y = area.height >= frame.height ? area.y + (area.height - frame.height) / 2 : area.maxY() - frame.height;
    return frame;
}

std::optional<Screen> SettingsWindowController::screenUnderStrip(const Rect& frame) const {
    for (const auto& screen : mInputs.server->screens())
        if (screen.frame.contains({frame.midX(), frame.maxY() - 1})) return screen;
    // Else the screen that holds the most of its top edge, when one holds a part of it.
    std::optional<Screen> best;
    double most = 0;
    for (const auto& screen : mInputs.server->screens()) {
        if (!(screen.frame.y < frame.maxY() && frame.maxY() <= screen.frame.maxY())) continue;
        const double common = std::min(frame.maxX(), screen.frame.maxX()) - std::max(frame.x, screen.frame.x);
        if (common > most) most = common, best = screen;
    }
    return best;
}

void SettingsWindowController::frameMoved() {
    mMoveSettle.cancel();
    const std::weak_ptr<SettingsWindowController> weak = weak_from_this();
    mMoveSettle = mInputs.server->mainLoop().after(kMoveSettleDelay, [weak] {
        if (auto self = weak.lock()) self->moveEnded();
    });
}

void SettingsWindowController::moveEnded() {
    mMoveSettle.cancel();
    // A move the window follows itself is over when the button comes up (dragEnded).
    if (mDrag && !mDrag->byWindowManager) return;
    // A maximised or full-screen window has the window manager's frame, not its own.
    if (mManagedState != ManagedState::normal) return;
    mOwnFrame = window()->frame();
    const auto screen = window()->screen();
    if (!screen || (mFittedScreen && mFittedScreen->displayID == screen->displayID &&
                    mFittedScreen->visibleFrame == screen->visibleFrame))
        return;
    fitTo(*screen);
    // The smaller minimum goes out first, on its own: a window manager holds a window that asks
    // for a smaller frame to the minimum it knew when the request came.
    window()->setFrame(window()->frame());
    const std::weak_ptr<SettingsWindowController> weak = weak_from_this();
    mInputs.server->mainLoop().async([weak, area = screen->visibleFrame] {
        auto self = weak.lock();
        if (!self) return;
        self->window()->setFrame(self->fittedFrame(self->window()->frame(), area));
        self->saveFrame();
    });
}

double SettingsWindowController::contentScale() const { return mHosting->contentScale(); }

Rect SettingsWindowController::clamped(Rect frame) const {
    if (frame.width >= mMinimumSize.width && frame.height >= mMinimumSize.height) return frame;
    const double top = frame.maxY();
    frame.width = std::max(frame.width, mMinimumSize.width);
    frame.height = std::max(frame.height, mMinimumSize.height);
    frame.y = top - frame.height;
    return frame;
}

Size SettingsWindowController::windowWillResize(Size proposed) const {
    return {std::max(proposed.width, mMinimumSize.width), std::max(proposed.height, mMinimumSize.height)};
}

Rect SettingsWindowController::standardFrame(Rect fallback) const {
    if (const auto screen = window()->screen()) return screen->visibleFrame;
    return fallback;
}

void SettingsWindowController::report(bool visible) {
    if (onVisibilityChange) onVisibilityChange(visible);
}

void SettingsWindowController::applyButtonLayout(const WindowButtonLayout& layout) {
    mChrome->setButtons(layout);
    mChrome->measureLeadingRightEdge(WindowButtons::leadingRightEdge(layout));
}

void SettingsWindowController::askTitleBarAction() {
    std::weak_ptr<SettingsWindowController> weak = weak_from_this();
    TitleBarActions::ask(mInputs.server->mainLoop(), [weak](std::optional<TitleBarAction> action) {
        auto self = weak.lock();
        if (self && action) self->mKnownTitleBarAction = *action;
    });
}

void SettingsWindowController::answerTitleDoubleClick() {
    // The preference can change with no notice (GNOME's settings store tells only its own
    // readers), so each double click asks again; the click is done with the answer when the tool
    // gives it in a moment, else with the last known one, so a slow tool never makes it wait.
    constexpr double kPatience = 0.3;
    const auto acted = std::make_shared<bool>(false);
    const std::weak_ptr<SettingsWindowController> weak = weak_from_this();
    const auto act = [weak, acted] {
        auto self = weak.lock();
        if (!self || *acted) return;
        *acted = true;
        self->doTitleBarAction(self->mKnownTitleBarAction);
    };
    auto& loop = mInputs.server->mainLoop();
    TitleBarActions::ask(loop, [weak, act](std::optional<TitleBarAction> action) {
        auto self = weak.lock();
        if (!self) return;
        if (action) self->mKnownTitleBarAction = *action;
        act();
    });
    loop.after(kPatience, act);
}

void SettingsWindowController::doTitleBarAction(TitleBarAction action) {
    if (action == TitleBarAction::zoom) zoom();
    else if (action == TitleBarAction::minimize) miniaturize();
}

void SettingsWindowController::show() {
    if (onOpenChange) onOpenChange(true);
    const auto& window = this->window();
    if (window->isMiniaturized()) window->deminiaturize();
    mInputs.server->activate();
    window->makeKeyAndOrderFront();
    const bool first = mHosting->drawCount() == 0;
    // The window server sends the first frame out on a turn it asked for when the window was
    // made: this runs right after it (and before the frames that drawing may ask for).
    if (first) mInputs.server->mainLoop().async([] { traceOpening("first frame sent to the window server"); });
    mHosting->displayIfNeeded();
    if (first) traceOpening("first frame drawn");
    if (!mSectionChanges) {
        std::weak_ptr<SettingsWindowController> weak = weak_from_this();
        mSectionChanges = mTracker->sectionPublisher().dropFirst().removeDuplicates().sink([weak](SettingsSection section) {
            auto self = weak.lock();
            if (!self) return;
            self->report(self->mIsOnScreen && SettingsSections::hasWeatherPreview(section));
        });
    }
    mIsOnScreen = true;
    report(SettingsSections::hasWeatherPreview(mTracker->section()));
}

void SettingsWindowController::close() {
    // An open scene edit ends as if the user went back: the scene keeps its values from before.
    if (const auto& editor = mInputs.pages.sceneEditor; editor && editor->editing()) editor->cancel();
    leaveSkyPreview();
    saveFrame();
    window()->orderOut();
    mIsOnScreen = false;
    report(false);
    if (onOpenChange) onOpenChange(false);
}

void SettingsWindowController::miniaturize() { window()->miniaturize(); }

void SettingsWindowController::windowDidMiniaturize() {
    leaveSkyPreview();
    mIsOnScreen = false;
    report(false);
}

void SettingsWindowController::windowDidDeminiaturize() {
    mIsOnScreen = true;
    report(SettingsSections::hasWeatherPreview(mTracker->section()));
}

void SettingsWindowController::zoom() {
    const auto& window = this->window();
    // Maximised or full screen by the window manager: it is asked to restore the window, which
    // takes its own frame back.
    if (mManagedState != ManagedState::normal) {
        mManagedState = ManagedState::normal;
        window->setManagedState(ManagedState::normal);
        window->setFrame(clamped(mOwnFrame));
        saveFrame();
        return;
    }
    // The zoomed state is kept rather than read off the frame: a window manager may give the
    // zoomed window another frame than the one asked for (it keeps it inside the screen, or to
    // the size the window may have), and the window must still go back.
    if (const auto before = std::exchange(mUnzoomedFrame, std::nullopt)) {
        window->setFrame(clamped(*before));
    } else {
        const Rect current = window->frame();
        mUnzoomedFrame = current;
        window->setFrame(standardFrame(current));
    }
    saveFrame();
}

void SettingsWindowController::applyAppearance(bool dark, bool animated) {
    const Appearance target = dark ? Appearance::darkAqua : Appearance::aqua;
    const auto& window = this->window();
    if (window->appearance() == target) return;
    // A visible window blends from its old look into the new one; without motion it cuts over.
    if (animated && window->isVisible() && !mInputs.server->accessibilityDisplayShouldReduceMotion())
        mHosting->crossFade(kAppearanceCrossFade);
    window->setAppearance(target);
    // A window not on screen draws when it is shown, once, in the appearance it has then.
    if (window->isVisible()) mHosting->displayIfNeeded();
}

void SettingsWindowController::applySeeThrough(bool dragging, bool playing) {
    const auto& window = this->window();
    const bool seeThrough = window->isVisible() && (dragging || playing);
    if (!mReveal) mReveal = DesktopReveal::make(mInputs.server);
    if (seeThrough) mReveal->reveal();
    else mReveal->restore(true);
    const double target = seeThrough ? kSeeThroughAlpha : 1.0;
    if (window->alphaValue() == target) return;
    window->setHasShadow(!seeThrough);
    const bool reduceMotion = mInputs.server->accessibilityDisplayShouldReduceMotion();
    if (reduceMotion) window->setAlphaValue(target);
    else window->animateAlphaValue(target);
}

void SettingsWindowController::leaveSkyPreview() {
    if (const auto& sky = mInputs.sky) {
        if (sky->mode() == SkyModel::Mode::playing) sky->goLive();
        if (sky->isDragging()) sky->setDragging(false);
    }
    if (mReveal) mReveal->restore(true);
    window()->setAlphaValue(1.0);
    window()->setHasShadow(true);
}

void SettingsWindowController::saveFrame() {
    const auto text = [](const Rect& frame) {
        char line[128];
        std::snprintf(line, sizeof line, "%.0f %.0f %.0f %.0f", frame.x, frame.y, frame.width, frame.height);
        return std::string(line);
    };
    const bool managed = mManagedState != ManagedState::normal;
    mInputs.defaults.set(frameKey(), text(managed ? mOwnFrame : window()->frame()));
    if (mUnzoomedFrame) mInputs.defaults.set(unzoomedFrameKey(), text(*mUnzoomedFrame));
    else mInputs.defaults.removeObject(unzoomedFrameKey());
    if (managed)
        mInputs.defaults.set(managedStateKey(),
                             std::string(mManagedState == ManagedState::fullScreen ? "fullScreen" : "maximized"));
    else
        mInputs.defaults.removeObject(managedStateKey());
}

void SettingsWindowController::managedStateChanged() {
    const auto& window = this->window();
    const ManagedState state = window->managedState();
    if (state == mManagedState) return;
    // The own frame stays the last one the window came to rest at before: the maximised frame
    // does not come to rest before the state is told (moveEnded waits for the frame to stand).
    mManagedState = state;
    // A window the window manager restored has its own frame again, from the window manager.
    if (window->isVisible()) saveFrame();
}

Rect SettingsWindowController::unzoomedUnder(Point pointer, Rect zoomed, Rect unzoomed) {
    // The pointer keeps its place across the strip (the same fraction of the width) and its
    // distance from the top edge, which stays where it is.
    const double across = zoomed.width > 0 ? std::clamp((pointer.x - zoomed.x) / zoomed.width, 0.0, 1.0) : 0.5;
    return {pointer.x - across * unzoomed.width, zoomed.maxY() - unzoomed.height, unzoomed.width, unzoomed.height};
}

void SettingsWindowController::dragChanged(std::optional<WindowEdge> edge) {
    const auto& window = this->window();
    // The window manager has the move until the button comes up (the views are told the press
    // is over on the next turn).
    if (mDrag && mDrag->byWindowManager) return;
    if (!mDrag) {
        Drag drag{.edge = edge, .startPointer = mInputs.server->mouseLocation(), .startFrame = window->frame()};
        // A zoomed window moved by its strip takes back its size from before under the pointer,
        // as the move starts (a resize from an edge starts from the zoomed frame). Either way it
        // is no longer zoomed: the next zoom fills the screen again.
        if (const auto before = std::exchange(mUnzoomedFrame, std::nullopt)) {
            if (!edge) {
                drag.startFrame = clamped(unzoomedUnder(drag.startPointer, drag.startFrame, *before));
                window->setFrame(drag.startFrame);
            }
            saveFrame();
        }
        // Under a window manager it moves or resizes the window itself, with the pointer.
        drag.byWindowManager = edge ? window->performWindowResize(*edge) : window->performWindowMove();
        mDrag = drag;
        if (drag.byWindowManager) {
            handPressToWindowManager();
            return;
        }
    }
    const Point now = mInputs.server->mouseLocation();
    const double dx = now.x - mDrag->startPointer.x, dy = now.y - mDrag->startPointer.y;
    Rect frame = mDrag->startFrame;
    if (!mDrag->edge) {
        frame.x += dx;
        frame.y += dy;
        window->setFrame(frame);
        return;
    }
    // Global coordinates grow upwards: the top edge is maxY.
    const WindowEdge e = *mDrag->edge;
    const bool left = e == WindowEdge::left || e == WindowEdge::topLeft || e == WindowEdge::bottomLeft;
    const bool right = e == WindowEdge::right || e == WindowEdge::topRight || e == WindowEdge::bottomRight;
    const bool top = e == WindowEdge::top || e == WindowEdge::topLeft || e == WindowEdge::topRight;
    const bool bottom = e == WindowEdge::bottom || e == WindowEdge::bottomLeft || e == WindowEdge::bottomRight;
    double minX = frame.minX(), maxX = frame.maxX(), minY = frame.minY(), maxY = frame.maxY();
    if (left) minX = std::min(minX + dx, maxX - mMinimumSize.width);
    if (right) maxX = std::max(maxX + dx, minX + mMinimumSize.width);
    if (top) maxY = std::max(maxY + dy, minY + mMinimumSize.height);
    if (bottom) minY = std::min(minY + dy, maxY - mMinimumSize.height);
    window->setFrame({minX, minY, maxX - minX, maxY - minY});
}

void SettingsWindowController::handPressToWindowManager() {
    // The window manager holds the pointer from here on, and the button's release goes to it, not
    // to the window: the views hear it now, so that the pointer moving on over the window after the
    // move drags nothing (a drag from the last press would move the window as if grabbed there).
    const std::weak_ptr<SettingsWindowController> weak = weak_from_this();
    mInputs.server->mainLoop().async([weak] {
        auto self = weak.lock();
        if (!self) return;
        const Point at = self->mHosting->treePoint(self->window()->convertFromScreen(self->mInputs.server->mouseLocation()));
        self->mHosting->host().pointerUp(at, PointerButton::primary);
        self->mDrag.reset();
    });
}

void SettingsWindowController::dragEnded() {
    // A move the window followed itself is over with the button's release; one a window manager
    // makes goes on after the release the window hears.
    const bool byWindow = mDrag && !mDrag->byWindowManager;
    mDrag.reset();
    if (byWindow) moveEnded();
    saveFrame();
}

} // namespace tessaly
