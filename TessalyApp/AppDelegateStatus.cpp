// The delegate's status item: routing its clicks, the classic menu, the resource meter and the
// status panel's content and actions.
#include "TessalyApp/AppDelegate.hpp"

#include "Platform/System/DesktopNotifier.hpp"
#include "TessalyApp/MainMenu.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/UrlOpener.hpp"
#include "Platform/Windowing/Event.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/MenuItem.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Windowing/StatusItem.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/AppLinks.hpp"
#include "TessalyApp/Updates/AppUpdater.hpp"
#include "TessalyApp/Updates/BuildInfo.hpp"
#include "TessalyApp/Updates/GlassUserDriver.hpp"
#include "TessalyApp/Updates/ReleaseNotes.hpp"
#include "TessalyApp/Updates/UpdateModel.hpp"
#include "TessalyApp/Updates/UpdateWindowController.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/MenuBarIcon.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/Now/SceneEditor.hpp"
#include "TessalyApp/Now/SceneStill.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"
#include "TessalyApp/ResourceMeter.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/StatusPanel/StatusPanelModel.hpp"
#include "TessalyApp/StatusPanel/StatusPanelView.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyApp/Wallpaper/PictureThumbnail.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Overlay/WallpaperBackdropController.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>
#include <unistd.h>

namespace tessaly {

// A right click, or a click with Control held, brings up the classic menu; anything else toggles
// the panel. The button argument is unused because the kind of click is read from the server's
// current event. When there is no current event, both menu tests fail and the call is taken as a
// plain click.
void AppDelegate::statusItemClicked(platform::StatusBarButton&) {
    const auto event = mEnvironment.server->currentEvent();
    if (event && event->type == platform::EventType::rightMouseUp) {
        showClassicMenu();
        return;
    }
    if (event && event->hasModifier(platform::ModifierFlags::kControl)) {
        showClassicMenu();
        return;
    }
    if (isPanelOpen()) {
        closePanel();
        return;
    }
    openPanel();
}

// The menu hangs on the status item just for the span of the simulated click. It is taken off
// again at the end so that a later plain click goes to statusItemClicked and its panel instead of
// this menu. An open panel is closed first, so the two are not up together.
void AppDelegate::showClassicMenu() {
    if (isPanelOpen()) closePanel();
    mStatusItem->setMenu(quickMenu());
    if (auto* button = mStatusItem->button()) button->performClick();
    mStatusItem->setMenu(nullptr);
}

// Builds a new menu on each call, for the classic menu and for the menu exported to the desktop.
// The actions hold the delegate weakly, so a menu that outlives it does nothing when chosen and
// does not keep it alive.
std::shared_ptr<platform::Menu> AppDelegate::quickMenu() {
    using platform::MenuItem;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto menu = platform::Menu::make();
    auto settings = menu->addItem(L("Settings…"), [weak](MenuItem&) {
        if (auto self = weak.lock()) self->openSettings();
    }, ",");
    settings->setKeyEquivalentModifierMask(platform::ModifierFlags::kPrimary);
    settings->setState(platform::MenuItemState::off);
    auto whatsNew = menu->addItem(L("What's New…"), [weak](MenuItem&) {
        if (auto self = weak.lock()) self->showWhatsNew();
    });
    whatsNew->setState(platform::MenuItemState::off);
    // The updater may yield no item, in which case the menu has no update row.
    if (auto updates = updatesItem(mEnvironment.updater)) menu->addItem(updates);
    menu->addSeparator();
    auto quit = menu->addItem(L("Quit tessaly"), [weak](MenuItem&) {
        if (auto self = weak.lock()) self->terminate();
    }, "q");
    quit->setKeyEquivalentModifierMask(platform::ModifierFlags::kPrimary);
    return menu;
}

// Hands the desktop a menu source and a named icon in place of the drawn button. It does nothing
// until the status item exists.
void AppDelegate::offerStatusItemToDesktop() {
    if (!mStatusItem) return;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // The menu is built when the callback runs, not here, so it reflects the updater's state at
    // that moment. Once the delegate is gone the callback returns null.
    mStatusItem->setExportedMenu([weak]() -> std::shared_ptr<platform::Menu> {
        auto self = weak.lock();
        return self ? self->quickMenu() : nullptr;
    });
    // The icon file is written when it is missing or differs; without it the picture stands.
    const auto folder = platform::Paths::caches() / "tessaly" / "icons";
    const auto file = folder / (std::string(MenuBarIcon::kSymbolicIconName) + ".svg");
    const auto svg = MenuBarIcon::symbolicSVG();
    std::ifstream existing(file, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so a missing icon takes the same path
    // as an outdated one and is written below.
    const std::string current{std::istreambuf_iterator<char>(existing), std::istreambuf_iterator<char>()};
    if (current != svg) {
        std::error_code error;
        // A failure to create the folder is not handled here: the write then fails too, and the
        // existence check below keeps the icon name from being set.
        std::filesystem::create_directories(folder, error);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << svg;
    }
    if (std::filesystem::exists(file)) mStatusItem->setIconName(MenuBarIcon::kSymbolicIconName, folder.string());
}

void AppDelegate::showWhatsNew() {
    // The build's changelog page where it names one; else the notes shipped with this version,
    // in the update window's notes.
    if (!AppLinks::changelog().empty() && mEnvironment.urlOpener) {
        // A page that fails to open is reported and ends the call; the shipped notes are not tried
        // as a second choice.
        if (!mEnvironment.urlOpener->open(AppLinks::changelog()))
            mOpenFailure->report(AppLinks::changelog(), "no program could open it");
        return;
    }
    const auto& updater = mEnvironment.updater;
    auto controller = updater->userDriver().controller();
    if (!controller) return;
    const std::string version = BuildInfo::version();
    // The offered version and the current one are both the running build's, so the window shows
    // notes for what is installed and not an update to fetch.
    auto model = std::make_shared<UpdateModel>(
        UpdatePhase::releaseNotes(),
        UpdateOffer{.version = version, .current = version,
                    .notes = ReleaseNotes::shipped(AppLinks::shippedMetainfo(), version)},
        version);
    // The controller is handed this model, so a strong pointer in the model's callback could make
    // the two keep each other alive.
    std::weak_ptr<UpdateWindowController> weak = controller;
    model->done = [weak] {
        if (auto strong = weak.lock()) strong->windowWillClose();
    };
    controller->show(model, true);
}

// Restarts the meter for a newly opened panel. The old timer is stopped and both samplers are
// cleared so that readings from an earlier panel do not enter the new ones. One refresh runs at
// once, so the panel does not wait for the timer's first turn. closePanel stops the timer.
void AppDelegate::startUsage() {
    if (mUsageTimer) mUsageTimer->invalidate();
    mAppUsageSampler.reset();
    mSceneUsageSampler.reset();
    refreshUsage();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    mUsageTimer = mEnvironment.server->mainLoop().scheduleTimer(1.0, true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->refreshUsage();
    });
}

// The app's own process and the scene processes go through separate samplers, so neither reading
// is measured against the other's history. Both use the same time. The web view part is added just
// when the backdrop has scene processes; otherwise the line ends after the app's own figures.
void AppDelegate::refreshUsage() {
    const double now = mEnvironment.server->mainLoop().now();
    const auto own = mAppUsageSampler.sample({static_cast<std::int32_t>(::getpid())}, now);
    if (!mPanelModel) return;
    std::string line = "tessaly \u00b7 " + ResourceMeter::text(own.cpu, own.memory);
    const auto scenes = mWallpaperBackdrop->sceneProcessIDs();
    if (!scenes.empty()) {
        const auto web = mSceneUsageSampler.sample(scenes, now);
        line += "  \u00b7  " + L("web view") + " " + ResourceMeter::text(web.cpu, web.memory);
    }
    mPanelModel->setUsage(std::move(line));
}

// Looks the selection up by its ID at each call, so the result follows the catalog and the
// selection as they are now. Callers must be ready for an empty result.
std::optional<Wallpaper> AppDelegate::currentWallpaper() const {
    return WallpaperCatalog::wallpaper(mWallpaper->selectedID(), mWallpaper->catalog());
}

// Gathers a complete snapshot of what the panel shows. openPanel fills a new model with it, and
// refreshStatus compares a fresh one with the model's to decide whether anything needs redrawing.
StatusPanelContent AppDelegate::panelContent() const {
    const auto current = currentWallpaper();
    std::optional<StatusPanelContent::SceneState> scene;
    // The scene state stays empty unless the wallpaper is a scene and the scene catalog has a
    // manifest for its ID.
    if (current && current->source.kind == WallpaperSource::Kind::scene)
        if (const auto* descriptor = mEnvironment.sceneCatalog->manifest(current->id)) {
            // A scene without options is treated as one with an empty list, so
            // hasRandomisableOption comes out false. The const reference keeps the temporary
            // returned by value_or alive until the block ends.
            const auto& options = descriptor->options.value_or(std::vector<SceneDescriptor::Option>{});
            scene = StatusPanelContent::SceneState{
                .id = descriptor->id,
                .title = descriptor->title,
                .hasRandomisableOption = std::ranges::any_of(
                    options, [](const SceneDescriptor::Option& option) { return option.randomisable; })};
        }
    const int count = static_cast<int>(std::ranges::count_if(
        mWallpaper->catalog(), [this](const Wallpaper& wallpaper) { return mWallpaper->isUsable(wallpaper); }));
    const auto& favourites = mWallpaper->favorites();
    const bool isFavourite = current && std::ranges::find(favourites, current->id) != favourites.end();
    const StatusPanelContent::Weather weather{.rain = mSettings->rainOn(),
                                              .snow = mSettings->snowOn(),
                                              .fireflies = mSettings->firefliesOn(),
                                              .sound = mEnvironment.sound->ambientOn()};
    auto content = StatusPanelContent::make(current, mWallpaper->isOn(), mWallpaperPaused, count, isFavourite,
                                            weather, scene);
    content.desktopNotice = desktopNotice(*mEnvironment.server);
    return content;
}

// The order of the tests matters: a desktop that refuses our windows gets that message even when
// it also lacks a compositing manager. An empty string means there is nothing to tell.
std::string AppDelegate::desktopNotice(const platform::WindowServer& server) {
    if (!server.allowsDesktopWindows()) {
        // The wallpaper that stays is the desktop's own, or the still pictures and the sky set
        // as its background.
        return "This desktop does not let tessaly show weather over windows; the wallpaper still shows.";
    }
    if (!server.blendsTransparentWindows()) return "Without a compositing manager the weather falls behind windows.";
    return {};
}

// The still background counts just where desktop windows are refused; where they are allowed the
// answer is everything, whatever mStillBackground says.
NowText::DesktopReach AppDelegate::desktopReach() const {
    if (mEnvironment.server->allowsDesktopWindows()) return NowText::DesktopReach::everything;
    return mStillBackground ? NowText::DesktopReach::picture : NowText::DesktopReach::nothing;
}

// Posts at most one notification for this delegate. The flag is set after the other tests have
// passed, so a call made before there is a notifier, or while windows are allowed, does not use up
// the one notice.
void AppDelegate::noticeWhatCannotShow() {
    if (mCannotShowNoticed || !mEnvironment.notifier || mEnvironment.server->allowsDesktopWindows()) return;
    mCannotShowNoticed = true;
    mEnvironment.notifier->post(L("tessaly cannot show the weather on this desktop"),
                                L(desktopNotice(*mEnvironment.server)));
}

StatusPanelActions AppDelegate::panelActions() {
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    // Wraps an action so that it runs with a live delegate and does nothing once the delegate is
    // gone. The panel's view holds these closures, so a strong pointer here would tie the
    // delegate's life to the view's.
    const auto with = [weak](auto work) {
        return [weak, work] {
            if (auto self = weak.lock()) work(*self);
        };
    };
    StatusPanelActions actions;
    actions.previous = with([](AppDelegate& self) { self.step(-1); });
    actions.next = with([](AppDelegate& self) { self.step(+1); });
    actions.togglePause = with([](AppDelegate& self) {
        self.mWallpaperPaused = !self.mWallpaperPaused;
        // The flag is flipped first, and the backdrop is given its opposite: paused true means
        // motion false. The refresh then carries the new flag to the panel, since panelContent
        // reads it.
        self.mWallpaperBackdrop->setMotion(!self.mWallpaperPaused);
        self.refreshStatus();
    });
    actions.toggleFavourite = with([](AppDelegate& self) {
        const auto current = self.currentWallpaper();
        if (!current) return;
        self.mWallpaper->toggleFavorite(*current);
        self.refreshStatus();
    });
    // Takes the chip's ID and therefore does not go through the wrapper above, which passes no
    // arguments. An unknown ID changes no setting; the refresh then finds equal content and
    // returns.
    actions.toggleChip = [weak](const std::string& id) {
        auto self = weak.lock();
        if (!self) return;
        auto& settings = *self->mSettings;
        if (id == "rain") settings.setRainOn(!settings.rainOn());
        else if (id == "snow") settings.setSnowOn(!settings.snowOn());
        else if (id == "fireflies") settings.setFirefliesOn(!settings.firefliesOn());
        else if (id == "sound") self->mEnvironment.sound->setAmbientOn(!self->mEnvironment.sound->ambientOn());
        self->refreshStatus();
    };
    actions.shuffle = with([](AppDelegate& self) {
        const auto current = self.currentWallpaper();
        const auto* descriptor = current ? self.mEnvironment.sceneCatalog->manifest(current->id) : nullptr;
        if (!descriptor) return;
        std::random_device device;
        // Joins two 32-bit draws into one 64-bit seed, one in the upper half and one in the lower.
        // Draws of 1 and 2, in that order of halves, give 0x0000000100000002.
        SceneRandom random((std::uint64_t(device()) << 32) | device());
        self.mEnvironment.sceneCatalog->store().shuffle(*descriptor, random);
        // The shuffle changes the stored options; this notification is what tells observers that
        // they have changed.
        self.mEnvironment.server->notificationCenter().post(std::string(SceneCatalog::optionsDidChange));
    });
    actions.customize = with([](AppDelegate& self) {
        const auto current = self.currentWallpaper();
        // Just scenes have options to edit, so for a picture, or with no wallpaper, the panel
        // stays open and nothing happens.
        if (!current || current->source.kind != WallpaperSource::Kind::scene) return;
        self.closePanel();
        self.openSettings();
        self.mEnvironment.sceneEditor->begin(current->id);
    });
    actions.toggleLockScreen = with([](AppDelegate& self) { self.refreshStatus(); });
    actions.turnOff = with([](AppDelegate& self) {
        self.closePanel();
        // A pending choice is cleared before the desk is turned off, so none is left waiting
        // behind a desk that is off.
        self.mDesk.setPending(std::nullopt);
        self.mDesk.setOn(false, *self.mWallpaper, *self.mSettings);
    });
    actions.tour = with([](AppDelegate& self) {
        self.closePanel();
        self.showTour();
    });
    actions.settings = with([](AppDelegate& self) {
        self.closePanel();
        self.openSettings();
    });
    actions.quit = with([](AppDelegate& self) { self.terminate(); });
    return actions;
}

// Builds the panel in dependency order: the model first, because the preview and the meter return
// early without one, then the size, the frame and the window. It expects no panel to be open,
// since the dismissal monitors are appended to those already held; statusItemClicked checks this.
// closePanel undoes what is set up here.
void AppDelegate::openPanel() {
    if (!mStatusItem || !mStatusItem->button()) return;
    mPanelModel = std::make_shared<StatusPanelModel>(panelContent());
    refreshPreview();
    // The panel hangs under the status item, its right edge at most at the item's.
    const StatusPanelView view{.model = mPanelModel, .actions = panelActions()};
    // A temporary host lays the view out just to learn its size, which the frame needs before the
    // window can be made. The window's own copy of the view shares the same model.
    const auto size = platform::ViewHost(platform::AnyView(view), {}, mEnvironment.server->mainLoop()).sizeThatFits({});
    const auto frame = panelFrame(mStatusItem->frame(), size, mEnvironment.server->screens());
    mPanel = platform::HostingWindow::make(mEnvironment.server, frame, platform::AnyView(view),
                                           {.kind = platform::WindowKind::panel});
    // Above the weather, which may stand over every window: the panel is a pop-up of ours.
    mPanel->window()->setLevel(platform::WindowLevel::kPopUpMenu);
    mPanel->window()->makeKeyAndOrderFront();
    mEnvironment.server->activate();
    startUsage();
    followPanelDismissal();
}

// Works out the panel's place in coordinates where y grows upwards. On a 1920 by 1080 screen at
// the origin, with a 24 by 24 item at (1800, 1056) and a 320 by 480 panel, x is 1824 - 320 = 1504
// and y is 1056 - 480 = 576.
platform::Rect AppDelegate::panelFrame(const platform::Rect& item, platform::Size size,
                                       const std::vector<platform::Screen>& screens) {
    const platform::Point centre{item.x + item.width / 2, item.y + item.height / 2};
    // The first screen is the fallback when the item's centre lies on none of them. The loop does
    // not stop at a match, so of several screens that contain the centre the last one wins.
    const platform::Screen* screen = screens.empty() ? nullptr : &screens.front();
    for (const auto& candidate : screens)
        if (centre.x >= candidate.frame.minX() && centre.x < candidate.frame.maxX() &&
            centre.y >= candidate.frame.minY() && centre.y <= candidate.frame.maxY())
            screen = &candidate;
    // An item in the lower half of its screen belongs to a bar at the bottom, so the panel stands
    // on top of it: an item at y 0 with height 24 puts the panel at y 24.
    const bool upwards = screen && centre.y < screen->frame.midY();
    platform::Rect frame{item.maxX() - size.width, upwards ? item.maxY() : item.y - size.height, size.width,
                         size.height};
    if (!screen) return frame;
    const auto& area = screen->visibleFrame;
    // Keeps the panel inside the visible area: an item ending at x 124 would put a 320 wide panel
    // at -196, which becomes 0 on an area starting there. The inner max covers a panel larger than
    // the area, where the upper bound would fall below the lower one, which std::clamp does not
    // allow; the panel then sits at the minimum.
    frame.x = std::clamp(frame.x, area.minX(), std::max(area.minX(), area.maxX() - frame.width));
    frame.y = std::clamp(frame.y, area.minY(), std::max(area.minY(), area.maxY() - frame.height));
    return frame;
}

// Sets up three ways of noticing that the user has turned elsewhere: clicks outside the app,
// clicks and keys inside it, and another application becoming active. All of them end in
// closeSoon, and closePanel releases them.
void AppDelegate::followPanelDismissal() {
    using platform::Event;
    using platform::EventMask::kLeftMouseDown;
    using platform::EventMask::kRightMouseDown;
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    auto& server = *mEnvironment.server;
    // Closing waits for the loop's next turn: the event that closes it is still being delivered.
    const auto closeSoon = [weak] {
        if (auto self = weak.lock())
            self->mEnvironment.server->mainLoop().async([weak] {
                if (auto live = weak.lock()) live->closePanel();
            });
    };
    // A click in another application, but not on the status item (its own click toggles).
    mPanelDismissal.push_back(server.addGlobalMonitor(kLeftMouseDown | kRightMouseDown, [weak, closeSoon](const Event& event) {
        auto self = weak.lock();
        if (!self || !self->mStatusItem) return;
        const auto item = self->mStatusItem->frame();
        const auto at = event.globalLocation;
        // Clicks on the item are left to statusItemClicked. If this monitor closed the panel as
        // well, the item's click could find it already closed and open it again.
        if (at.x >= item.minX() && at.x < item.maxX() && at.y >= item.minY() && at.y <= item.maxY()) return;
        closeSoon();
    }));
    // A click on another window of ours, and Escape.
    mPanelDismissal.push_back(server.addLocalMonitor(
        kLeftMouseDown | kRightMouseDown | platform::EventMask::kKeyDown,
        [weak, closeSoon](const Event& event) -> std::optional<Event> {
            auto self = weak.lock();
            if (!self || !self->mPanel) return event;
            if (event.type == platform::EventType::keyDown) {
                // Other keys are passed on untouched. Escape is swallowed by returning no event,
                // so it does not also reach a view.
                if (event.charactersIgnoringModifiers != "\x1b") return event;
                closeSoon();
                return std::nullopt;
            }
            // Clicks inside the panel keep it open. Clicks elsewhere in the app close it but are
            // still delivered, so the control that was clicked also responds.
            if (event.windowNumber != self->mPanel->window()->windowNumber()) closeSoon();
            return event;
        }));
    mPanelActivationObserver = server.workspaceNotificationCenter().addObserver(
        std::string(platform::WorkspaceNotifications::kDidActivateApplication), nullptr,
        [weak, closeSoon](const platform::Notification& note) {
            auto self = weak.lock();
            const auto* pid = note.value<std::int64_t>("processIdentifier");
            // Activations of this process are ignored, because openPanel activates the app itself
            // and would otherwise close the panel it has just shown. A note without a process ID
            // is ignored too.
            if (self && pid && *pid != self->mEnvironment.server->processIdentifier()) closeSoon();
        });
}

// Takes down everything openPanel set up. With no panel open the steps find nothing to do, so
// callers and a second queued close need not check first. Resetting the model is also what makes
// later status, meter and preview updates return early.
void AppDelegate::closePanel() {
    mPanelDismissal.clear();
    mPanelActivationObserver = {};
    // Without a settings window nothing else shows the still until the panel opens again.
    if (mPanelModel && !mSettingsOpen) mEnvironment.sceneStill->dropKept();
    if (mUsageTimer) mUsageTimer->invalidate();
    mUsageTimer.reset();
    mPanelModel.reset();
    if (mPanel) {
        mPanel->window()->orderOut();
        mPanel->window()->close();
        mPanel.reset();
    }
}

// Call this after any change the panel should show. Without a panel it returns at once, and equal
// content is not set again, so extra calls cost just the comparison.
void AppDelegate::refreshStatus() {
    if (!mPanelModel) return;
    auto fresh = panelContent();
    const auto old = mPanelModel->content();
    if (fresh == old) return;
    // Both differences are worked out before fresh is moved into the model. The title counts as
    // well because a scene's picture is looked up from the current wallpaper and not from the
    // preview value, so two scenes with equal previews may still need different pictures.
    const bool previewChanged = !(fresh.preview == old.preview);
    const bool titleChanged = fresh.title != old.title;
    mPanelModel->setContent(std::move(fresh));
    if (previewChanged || titleChanged) refreshPreview();
}

// Chooses the picture for the panel: none, the scene's live still, or a file read in the
// background. Live stills are set at once, while files arrive on a later turn of the main loop.
void AppDelegate::refreshPreview() {
    if (!mPanelModel) return;
    const auto& preview = mPanelModel->content().preview;
    // A read still under way for an earlier refresh is not taken when it comes.
    const std::uint64_t generation = ++mPreviewGeneration;
    std::filesystem::path file;
    switch (preview.kind) {
    case StatusPanelContent::Preview::Kind::none: mPanelModel->setPreview(nullptr); return;
    case StatusPanelContent::Preview::Kind::scene: {
        const auto current = currentWallpaper();
        if (!current) return;
        // The running scene as it looks now, else its stock still.
        if (auto still = mEnvironment.sceneStill->image(current->id)) {
            mPanelModel->setPreview(std::move(still));
            return;
        }
        file = current->source.stillURL();
        break;
    }
    case StatusPanelContent::Preview::Kind::file:
        // A remote wallpaper's downloaded thumbnail stands in once the gallery library offers it.
        file = preview.url;
        break;
    }
    // The file is read on a queue (one on a share that hangs holds the queue, not the main
    // thread); the panel keeps the picture it has until the new one comes.
    if (!mPreviewQueue) mPreviewQueue = std::make_shared<platform::SerialWorker>("tessaly.panel.preview",
                                                                                 platform::SerialWorkerEnd::leaveWork);
    // The work carries its own copies of what it needs and does not touch the delegate's members
    // on the worker thread. The weak pointer is just passed along and locked once back on the main
    // loop.
    mPreviewQueue->async([decoder = mEnvironment.pictureDecoder, file, generation,
                          loop = mEnvironment.server->mainLoop().handle(), weak = weak_from_this()] {
        std::error_code error;
        // A file that is missing or cannot be checked gives a null picture, which clears the
        // preview instead of leaving the previous wallpaper's picture in place.
        auto picture = std::filesystem::exists(file, error) ? pictureThumbnail(*decoder, file, 800) : nullptr;
        loop.async([weak, generation, picture = std::move(picture)] {
            const auto self = weak.lock();
            if (!self || !self->mPanelModel || generation != self->mPreviewGeneration) return;
            self->mPanelModel->setPreview(picture);
        });
    });
}

// Moves the selection by delta among the usable wallpapers, in catalog order and wrapping at both
// ends. With none usable nothing changes, not even whether the wallpaper is on.
void AppDelegate::step(int delta) {
    std::vector<Wallpaper> usable;
    for (const auto& wallpaper : mWallpaper->catalog())
        if (mWallpaper->isUsable(wallpaper)) usable.push_back(wallpaper);
    if (usable.empty()) return;
    const auto count = static_cast<int>(usable.size());
    // The selected ID is optional, so each wallpaper's ID is wrapped in an optional for the
    // comparison. An empty selection therefore matches nothing and takes the branch below.
    const auto found = std::ranges::find(usable, mWallpaper->selectedID(),
                                         [](const Wallpaper& w) { return std::optional<std::string>(w.id); });
    if (found == usable.end()) {
        // A selection that is not among the usable wallpapers steps onto the first (next) or
        // the last (previous) of them.
        mWallpaper->choose(delta > 0 ? usable.front() : usable.back());
    } else {
        const int index = static_cast<int>(found - usable.begin());
        // The remainder of a negative number is negative in C++, so count is added and the
        // remainder taken again. With 5 wallpapers, stepping back from 0 gives -1, then 4, the
        // last; stepping on from 4 gives 5, then 0, the first.
        mWallpaper->choose(usable[static_cast<std::size_t>(((index + delta) % count + count) % count)]);
    }
    // Stepping while the wallpaper is off also turns it on, after the choice is made, so it comes
    // on with the new wallpaper already selected.
    if (!mWallpaper->isOn()) mDesk.setOn(true, *mWallpaper, *mSettings);
}

} // namespace tessaly
