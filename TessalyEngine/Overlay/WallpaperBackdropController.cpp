/*
 * Shows wallpapers and their scenes on the desktop through borderless windows, one for each chosen
 * display. A window stacks two layers: the wallpaper view with its picture or video, and above it
 * a layer holding the display's scene. Settings are stored first and then pushed out, so while
 * disabled, with no windows, they only wait for start(). Changes to sources or displays end in
 * synchroniseScenes(), which keeps, hands over or removes scenes and then calls applyEnergy(),
 * where pausing, frame rate, tilt and pointer tracking are settled together. Callbacks given to
 * views, observers and timers hold the controller weakly.
 */
#include "TessalyEngine/Overlay/WallpaperBackdropController.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Web/WebView.hpp"
#include "Platform/Windowing/AnimationContext.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "TessalyEngine/Core/SurfaceBuilder.hpp"
#include "TessalyEngine/Overlay/Displays.hpp"
#include "TessalyEngine/Overlay/ScenePointerCatcher.hpp"
#include "TessalyEngine/Overlay/ScenePointerTracker.hpp"
#include "TessalyEngine/Overlay/SceneView.hpp"
#include "TessalyEngine/Overlay/WallpaperView.hpp"
#include "TessalyEngine/Scenes/EnergyMonitor.hpp"
#include "TessalyEngine/Scenes/EnergyPolicy.hpp"
#include "TessalyEngine/Scenes/MotionSensor.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "TessalyEngine/Scenes/SceneSurface.hpp"
#include "TessalyEngine/Scenes/TiltController.hpp"

#include <algorithm>
#include <limits>
#include <random>

namespace tessaly {

namespace WorkspaceNotifications = platform::WorkspaceNotifications;

namespace {

constexpr int kSceneSampleCount = 4;

// The folder's name: the last component of its path, a trailing separator ignored.
std::string lastPathComponent(const std::filesystem::path& url) {
    // A path such as "scenes/rain/" has an empty filename in std::filesystem, so the parent
    // "scenes/rain" is taken first and gives "rain". The result doubles as the scene's id, so both
    // spellings must give the same name.
    auto path = url;
    if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
    return path.filename().string();
}

// A seed from the system's random source, uniform over 1 ... 2^64 - 1: never 0.
std::uint64_t randomSeed() {
    std::random_device device;
    std::uniform_int_distribution<std::uint64_t> distribution(
        1, std::numeric_limits<std::uint64_t>::max());
    return distribution(device);
}

// Gives null for a null view or one of another type; callers use that to tell native scenes from
// web scenes. The result shares ownership with the view passed in.
std::shared_ptr<NativeSceneView> nativeView(const std::shared_ptr<SceneSurface>& view) {
    return std::dynamic_pointer_cast<NativeSceneView>(view);
}

std::shared_ptr<SceneView> webView(const std::shared_ptr<SceneSurface>& view) {
    return std::dynamic_pointer_cast<SceneView>(view);
}

// The layer through which a scene view is shown in a wallpaper window.
std::shared_ptr<platform::Layer> layerOf(const std::shared_ptr<SceneSurface>& view) {
    if (auto native = nativeView(view)) return native->layer();
    if (auto web = webView(view)) return web->layer();
    return nullptr;
}

void setWindowOf(const std::shared_ptr<SceneSurface>& view,
                 const std::shared_ptr<platform::Window>& window) {
    if (auto native = nativeView(view)) native->setWindow(window);
    if (auto web = webView(view)) web->setWindow(window);
}

// Undoes the two steps by which synchroniseScenes() puts a view on show: the layer is taken out of
// its parent and the window is dropped. A second call on a view already removed is expected, since
// retire() and the clean-up loop in synchroniseScenes() can both reach it.
void removeFromWallpaper(const std::shared_ptr<SceneSurface>& view) {
    if (auto layer = layerOf(view)) layer->removeFromSuperlayer();
    setWindowOf(view, nullptr);
}

const platform::Log& backdropLog() {
    static const platform::Log log("tessaly", "backdrop");
    return log;
}

// Moves a frame to its own origin, as layers inside a window count from the window and not from
// the desktop: a screen at (1920, 0) sized 2560 x 1440 gives (0, 0, 2560, 1440).
platform::Rect boundsOf(const platform::Rect& frame) {
    return {0, 0, frame.width, frame.height};
}

} // namespace

std::shared_ptr<WallpaperBackdropController>
WallpaperBackdropController::make(std::shared_ptr<platform::WindowServer> server,
                                  std::shared_ptr<platform::IsolatedDecoder> pictureDecoder,
                                  std::shared_ptr<EnergyMonitor> energy,
                                  std::shared_ptr<MotionSensor> sensor) {
    return make(std::move(server), std::move(pictureDecoder), std::move(energy), std::move(sensor),
                SceneCatalogue{});
}

std::shared_ptr<WallpaperBackdropController>
WallpaperBackdropController::make(std::shared_ptr<platform::WindowServer> server,
                                  std::shared_ptr<platform::IsolatedDecoder> pictureDecoder,
                                  std::shared_ptr<EnergyMonitor> energy,
                                  std::shared_ptr<MotionSensor> sensor, SceneCatalogue catalogue) {
    platform::verify(server != nullptr && energy != nullptr && pictureDecoder != nullptr,
                     "the backdrop needs a window server, a picture decoder and an energy monitor");
    // Must come before the decoder is moved into the controller below. makeSceneView()
    // dereferences the renderers without a check, so they have to be filled in here when the
    // catalogue brings none.
    if (!catalogue.renderers) catalogue.renderers = NativeSceneRenderers::rows(pictureDecoder);
    auto controller = std::make_shared<WallpaperBackdropController>(
        Token{}, std::move(server), std::move(pictureDecoder), std::move(energy), std::move(sensor),
        std::move(catalogue));
    // Done after construction because weak_from_this() is still empty inside the constructor;
    // callbacks wired there could never lock the controller.
    controller->wireCallbacks();
    return controller;
}

// The tilt controller's initialiser reads mServer, and members are initialised in the order of
// their declaration, so mServer must stay declared before mTilt.
WallpaperBackdropController::WallpaperBackdropController(
    Token, std::shared_ptr<platform::WindowServer> server,
    std::shared_ptr<platform::IsolatedDecoder> pictureDecoder, std::shared_ptr<EnergyMonitor> energy,
    std::shared_ptr<MotionSensor> sensor, SceneCatalogue catalogue)
    : mServer(std::move(server)), mPictureDecoder(std::move(pictureDecoder)), mCatalogue(std::move(catalogue)),
      mTilt(std::make_shared<TiltController>(std::move(sensor), sceneClock(mServer->mainLoop()))),
      mEnergy(std::move(energy)) {}

// Windows go at once here, without the fade of stop(). The energy monitor is shared and may
// outlive the controller, so its callback slot is emptied.
WallpaperBackdropController::~WallpaperBackdropController() {
    removeCatchers();
    if (mPointer) mPointer->stop();
    for (auto& entry : mWindows)
        entry.window->orderOut();
    if (mEnergy) mEnergy->onChange = nullptr;
}

// The controller owns the tilt controller, so a strong reference in these callbacks would form a
// cycle and neither would be freed. The energy monitor's onChange is a single slot: wiring a
// second controller to the same monitor replaces the first one's callback.
void WallpaperBackdropController::wireCallbacks() {
    std::weak_ptr<WallpaperBackdropController> weak = weak_from_this();
    mTilt->onGravity = [weak](const Vec3& gravity) {
        auto self = weak.lock();
        if (!self) return;
        // Iterates over a copy, which keeps the loop valid and the views alive should a view's
        // reaction change mScenes. The same is done wherever scenes are called in a loop that may
        // come back to the controller.
        const auto scenes = self->mScenes;
        for (const auto& scene : scenes)
            scene.view->setGravity(gravity);
    };
    mTilt->onShake = [weak] {
        if (auto self = weak.lock()) self->shakeScenes();
    };
    mEnergy->onChange = [weak] {
        if (auto self = weak.lock()) self->applyEnergy();
    };
}

// Settings.

void WallpaperBackdropController::setEnabled(bool enabled) {
    if (enabled == mIsEnabled) return;
    mIsEnabled = enabled;
    if (enabled) {
        start();
    } else {
        stop();
    }
}

// An unchanged source returns early, so setting the same value again neither reloads the picture
// nor touches the running scenes.
void WallpaperBackdropController::setSource(std::optional<WallpaperSource> source) {
    if (source == mSource) return;
    mSource = std::move(source);
    showSources();
}

void WallpaperBackdropController::setSources(std::map<std::string, WallpaperSource> sources) {
    if (sources == mSources) return;
    mSources = std::move(sources);
    showSources();
}

std::optional<WallpaperSource>
WallpaperBackdropController::sourceForDisplay(const std::string& key) const {
    // A display's own entry wins over the common source. With a common source A and a map holding
    // only display 2 with B, display 2 shows B and the others show A. Null means that neither is
    // set.
    if (const auto found = mSources.find(key); found != mSources.end()) return found->second;
    return mSource;
}

void WallpaperBackdropController::setPrefersWebScenes(bool prefers) {
    if (prefers == mPrefersWebScenes) return;
    mPrefersWebScenes = prefers;
    synchroniseScenes();
}

void WallpaperBackdropController::setSceneOptions(
    std::map<std::string, SceneOptionValues> options) {
    // The old values are kept aside so that sendChangedOptions() can compare them with the new
    // ones; scenes built later read mSceneOptions directly.
    auto previous = std::move(mSceneOptions);
    mSceneOptions = std::move(options);
    sendChangedOptions(previous);
}

void WallpaperBackdropController::setMotion(bool motion) {
    // mMotion is the setting, mMoving is what holds at the moment. displaysSlept() lowers only
    // mMoving, so the setting is still there to restore on waking.
    mMotion = motion;
    mMoving = motion;
    applyEnergy();
}

void WallpaperBackdropController::setOthersAnimate(bool animate) {
    if (animate == mOthersAnimate) return;
    mOthersAnimate = animate;
    applyEnergy();
}

void WallpaperBackdropController::setHeldSceneID(std::optional<std::string> id) {
    if (id == mHeldSceneID) return;
    mHeldSceneID = std::move(id);
    applyEnergy();
}

// Start and stop.

void WallpaperBackdropController::start() {
    // Windows come first, so the observers find them in place; stop() drops the observers again
    // before it takes the windows down.
    rebuildWindows();
    observe();
}

void WallpaperBackdropController::observe() {
    std::weak_ptr<WallpaperBackdropController> weak = weak_from_this();
    // Drops earlier observers first, so a repeated call does not make each notification arrive
    // twice.
    mObservers.clear();
    mObservers.push_back(mServer->notificationCenter().addObserver(
        std::string(WorkspaceNotifications::kApplicationDidChangeScreenParameters), nullptr,
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->rebuildWindows();
        }));
    // The desktop's own picture stands in for one that cannot be read; a desktop may know its
    // picture only a moment after the windows are made (X11 reads the root's on a thread).
    mObservers.push_back(mServer->notificationCenter().addObserver(
        std::string(WorkspaceNotifications::kDesktopPicturesDidChange), nullptr,
        [weak](const platform::Notification&) {
            if (auto self = weak.lock())
                for (const auto& entry : self->mWindows) entry.view->desktopPictureChanged();
        }));
    mObservers.push_back(mServer->workspaceNotificationCenter().addObserver(
        std::string(WorkspaceNotifications::kScreensDidSleep), nullptr,
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->displaysSlept(true);
        }));
    mObservers.push_back(mServer->workspaceNotificationCenter().addObserver(
        std::string(WorkspaceNotifications::kScreensDidWake), nullptr,
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->displaysSlept(false);
        }));
}

void WallpaperBackdropController::displaysSlept(bool asleep) {
    // Waking restores the setting and not plain true: with motion switched off, the wallpaper
    // stays still after a sleep.
    mMoving = asleep ? false : mMotion;
    applyEnergy();
}

// Empties the controller's state at once but lets the windows fade out on their own. The order
// matters: observers go first so that a display change cannot build windows again, and the lists
// are emptied before applyEnergy() so that it counts nothing as running.
void WallpaperBackdropController::stop() {
    mLockScreenPlacement.reset();
    mLockScreenHidden = false;
    removeCatchers();
    mObservers.clear();

    // A moved-from container is valid but its content is unspecified, hence the clear() after each
    // move. With mWindows empty, collectUnreadable() then finds nothing and reports that change if
    // pictures had been listed before.
    auto windows = std::move(mWindows);
    mWindows.clear();
    collectUnreadable();
    auto scenes = std::move(mScenes);
    mScenes.clear();
    auto retiring = std::move(mRetiring);
    mRetiring.clear();

    if (mPointer) mPointer->stop();
    for (const auto& scene : scenes)
        scene.view->setPaused(true);
    for (const auto& pending : retiring)
        pending.view->setPaused(true);
    // With no scenes left this pass switches the tilt controller off and lets the energy monitor
    // decide anew whether to watch windows.
    applyEnergy();

    // Captures its own copies of the lists, which keeps windows and views alive until the fade
    // ends. A start() during the fade builds new windows in mWindows that this clean-up does not
    // touch.
    auto finish = [windows, scenes, retiring] {
        for (const auto& scene : scenes)
            removeFromWallpaper(scene.view);
        for (const auto& pending : retiring)
            removeFromWallpaper(pending.view);
        for (const auto& entry : windows) {
            // Detached before the view is emptied, so that clearing it cannot call back into
            // collectUnreadable() for a window on its way out.
            entry.view->onUnreadableChange = nullptr;
            entry.view->show(std::nullopt, false);
            entry.window->orderOut();
        }
    };
    if (mServer->accessibilityDisplayShouldReduceMotion()) {
        finish();
        return;
    }
    mServer->animationContext()->runAnimationGroup(
        fade,
        [&] {
            for (const auto& entry : windows)
                entry.window->animateAlphaValue(0);
        },
        finish);
}

// Windows.

std::vector<std::shared_ptr<platform::Window>> WallpaperBackdropController::windows() const {
    std::vector<std::shared_ptr<platform::Window>> result;
    for (const auto& entry : mWindows)
        result.push_back(entry.window);
    return result;
}

std::shared_ptr<WallpaperView>
WallpaperBackdropController::wallpaperView(const std::string& key) const {
    // Returns null when no window carries the key, as for a display not chosen or while the
    // backdrop is disabled.
    for (const auto& entry : mWindows)
        if (entry.key == key) return entry.view;
    return nullptr;
}

// Replaces all windows instead of adjusting them. mScenes is left alone here: synchroniseScenes()
// finds the old scenes by display key and can carry a native scene over into the new window's
// view.
void WallpaperBackdropController::rebuildWindows() {
    // Read before mWindows is cleared. Only a first appearance fades in; when displays change, the
    // old windows vanish at once, and a fade would leave the desktop bare for a moment.
    const bool fadeIn = mWindows.empty() && !mServer->accessibilityDisplayShouldReduceMotion();
    for (const auto& entry : mWindows) {
        entry.view->onUnreadableChange = nullptr;
        entry.view->show(std::nullopt, false);
        entry.window->orderOut();
    }
    mWindows.clear();

    const auto screens = mServer->screens();
    std::vector<std::string> keys;
    for (const auto& screen : screens)
        keys.push_back(Displays::key({screen.displayID, screen.uuid, screen.localizedName}));
    // The chosen values are indices into keys, and keys was filled in the order of screens, so the
    // same index fits both.
    for (const int index : Displays::chosen(keys, Displays::off()))
        mWindows.push_back(makeEntry(screens[static_cast<std::size_t>(index)], fadeIn));
    collectUnreadable();
    synchroniseScenes();
}

WallpaperBackdropController::Entry
WallpaperBackdropController::makeEntry(const platform::Screen& screen, bool fadeIn) {
    Entry entry;
    entry.key = Displays::key({screen.displayID, screen.uuid, screen.localizedName});
    entry.screen = screen;
    entry.window = std::make_shared<platform::Window>(mServer, screen.frame,
                                                      platform::WindowStyle::kBorderless);
    entry.view = WallpaperView::make(mServer, mPictureDecoder, boundsOf(screen.frame));
    // A layer of its own for scenes gives isShownIn() a parent to test against: a scene belongs to
    // this window exactly when its layer hangs directly below this one.
    entry.scenes = platform::Layer::make(mServer->animationContext());
    entry.scenes->setAnimatesByDefault(false);
    entry.scenes->setFrame(boundsOf(screen.frame));

    auto& window = *entry.window;
    window.setOpaque(false);
    window.setBackgroundColor(platform::Color::clear());
    window.setHasShadow(false);
    // Clicks pass through to what lies below the pointer, so scenes cannot get input from the
    // window itself; the pointer tracker supplies it.
    window.setIgnoresMouseEvents(true);
    window.setReleasedWhenClosed(false);
    window.setLevel(platform::WindowLevel::kDesktop);
    window.setCollectionBehavior(platform::CollectionBehavior::kCanJoinAllSpaces |
                                 platform::CollectionBehavior::kStationary |
                                 platform::CollectionBehavior::kIgnoresCycle);
    // The wallpaper view's layer is added first and the scenes' layer second, which puts scenes on
    // top. The still can therefore stay in place until a scene has something to show.
    window.contentLayer()->addSublayer(entry.view->layer());
    window.contentLayer()->addSublayer(entry.scenes);
    entry.view->setWindow(entry.window);
    window.setFrame(screen.frame, false);
    window.setAlphaValue(fadeIn ? 0 : 1);
    window.orderFrontRegardless();

    // A video frame comes at the screen's size and goes to it as soon as it is shown, at the
    // clip's own rate.
    entry.view->setScalesVideoToCover(true);
    // The window is captured weakly, so this callback does not keep it alive after the controller
    // has dropped it.
    entry.view->onVideoFrame = [weak = std::weak_ptr<platform::Window>(entry.window)] {
        if (const auto shown = weak.lock()) shown->contentsChanged();
    };
    entry.view->setMotion(mMotion);
    // A picture that cannot be read gives way to the desktop's own picture of this display.
    entry.view->fallbackPicture = [server = std::weak_ptr<platform::WindowServer>(mServer),
                                   screen]() -> std::optional<std::filesystem::path> {
        const auto shown = server.lock();
        const auto url = shown ? shown->desktopImageURL(screen) : std::nullopt;
        if (!url) return std::nullopt;
        return std::filesystem::path(*url);
    };
    entry.view->show(sourceForDisplay(entry.key), false);
    // Wired once the window's first picture is on (the caller gathers the windows' state then).
    entry.view->onUnreadableChange = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->collectUnreadable();
    };
    if (fadeIn) {
        auto shown = entry.window;
        // The block captures a local by reference, so it has to run before runAnimationGroup()
        // returns. The window was given alpha 0 above and stays invisible unless this fade is
        // started.
        mServer->animationContext()->runAnimationGroup(fade, [&] { shown->animateAlphaValue(1); });
    }
    return entry;
}

void WallpaperBackdropController::showSources() {
    // New sources reach every wallpaper view before the scenes are matched, as a scene's own still
    // shows until the scene covers it.
    for (const auto& entry : mWindows)
        entry.view->show(sourceForDisplay(entry.key), true);
    synchroniseScenes();
}

// Gathers the unreadable pictures of all windows into one list, one entry per file, and reports
// only when the list differs from the last one. The comparison covers order too, which follows the
// order of the windows.
void WallpaperBackdropController::collectUnreadable() {
    std::vector<WallpaperView::Unreadable> found;
    for (const auto& entry : mWindows) {
        auto unreadable = entry.view->unreadable();
        if (!unreadable) continue;
        // A picture shown on several displays shows the desktop's own only where each has one.
        const auto known = std::ranges::find(found, unreadable->file, &WallpaperView::Unreadable::file);
        // For a file on two displays where only the first has a desktop picture to fall back on,
        // true and false merge to false, so the message does not promise a fallback everywhere.
        if (known != found.end()) known->showsFallback = known->showsFallback && unreadable->showsFallback;
        else found.push_back(std::move(*unreadable));
    }
    if (found == mUnreadable) return;
    // insert() reports true only for a file not yet in the set, so a picture that turns unreadable
    // again, or comes back after a display change, is not logged a second time.
    for (const auto& picture : found)
        if (mSaidUnreadable.insert(picture.file).second)
            backdropLog().error("the wallpaper picture " + picture.file.string() + " cannot be read (" + picture.message +
                                "): " + (picture.showsFallback ? "the desktop's own picture shows instead"
                                                               : "its screen stays black"));
    mUnreadable = std::move(found);
    if (onUnreadablePicturesChange) onUnreadablePicturesChange();
}

// Scenes.

void WallpaperBackdropController::synchroniseScenes() {
    // Matches scenes to windows. Each window keeps its scene if nothing relevant changed, or gets
    // a new view while the old one is retired, or ends up without a scene. mScenes is rebuilt in
    // window order, and what is left in old without a window is removed at the end.
    auto old = std::move(mScenes);
    mScenes.clear();
    removeCatchers();
    // Entries whose wallpaper view is gone belong to windows that were replaced; there is no
    // hand-over left to finish for them.
    std::erase_if(mRetiring, [](const Retiring& pending) { return pending.wallpaper.expired(); });

    for (const auto& entry : mWindows) {
        const auto existing = std::find_if(old.begin(), old.end(), [&](const ShownScene& scene) {
            return scene.key == entry.key;
        });
        const bool hasExisting = existing != old.end();
        const auto source = sourceForDisplay(entry.key);
        std::optional<std::string> id;
        if (source && source->kind == WallpaperSource::Kind::scene)
            id = lastPathComponent(source->url);
        // After rebuildWindows() a scene can still match by key while its layer hangs in the old
        // window, so key and parent layer are tested separately.
        const bool existingShownHere = hasExisting && isShownIn(existing->view, entry);

        // The web flag records the preference in force when the scene was made, not the kind of
        // view. A scene that fell back to the web while native was preferred therefore still
        // matches here and is not rebuilt on each pass.
        if (existingShownHere && id && existing->id == *id && existing->web == mPrefersWebScenes) {
            ShownScene kept = *existing;
            // The frame is renewed because applyEnergyOnce() finds a scene's screen by comparing
            // frames with the windows.
            kept.frame = entry.window->frame();
            mScenes.push_back(std::move(kept));
            continue;
        }

        // Everything still on show in this wallpaper view goes once the new scene is up: the
        // scene shown until now, and scenes an earlier change was still replacing.
        auto retiring = pendingRetirements(entry.view);
        if (existingShownHere) {
            existing->view->setPaused(true);
            retiring.push_back(existing->view);
        }

        std::shared_ptr<SceneSurface> view;
        if (id) {
            // Offered even when the old view sat in a replaced window: makeSceneView() can then
            // put the running scene into a new view, so a display change does not start it afresh.
            std::shared_ptr<NativeSceneView> offered =
                hasExisting ? nativeView(existing->view) : nullptr;
            view = makeSceneView(*source, boundsOf(entry.view->frame()), offered);
        }
        // Reached with no scene source or when no view could be made. Old scenes go at once and
        // the wallpaper view is uncovered, leaving its picture or video visible.
        if (!view) {
            retire(entry.view, retiring, false);
            continue;
        }

        // Only a starting state; applyEnergy() at the end decides for good. From here on id surely
        // has a value, since a view is made only when it does.
        view->setPaused(!mMotion);
        if (const auto options = mSceneOptions.find(*id); options != mSceneOptions.end())
            for (const auto& [option, value] : options->second)
                view->setOption(option, value);
        // The layer has to be attached before the clean-up loop below, which tests views by their
        // parent layer. Options are set earlier, so the scene does not first appear with its
        // defaults.
        entry.scenes->addSublayer(layerOf(view));
        setWindowOf(view, entry.window);
        view->setGravity(mTilt->gravity());
        handOver(entry, view, std::move(retiring), view->coversWallpaper());
        mScenes.push_back({entry.window->frame(), view, *id, entry.key, mPrefersWebScenes});
    }

    // Scenes waiting for their replacement's first picture still hang in a window's layer and are
    // skipped here; handOver() has taken charge of them.
    for (const auto& scene : old) {
        const bool shown = std::any_of(mWindows.begin(), mWindows.end(), [&](const Entry& entry) {
            return isShownIn(scene.view, entry);
        });
        if (shown) continue;
        scene.view->setPaused(true);
        removeFromWallpaper(scene.view);
    }

    if (mLockScreenPlacement) {
        // Windows made again while on the Lock Screen go back there, scenes or not.
        placeWindows();
    } else if (!mScenes.empty()) {
        pointer().start();
    } else if (mPointer) {
        // Goes through mPointer and not pointer(), which would create a tracker merely to stop it.
        mPointer->stop();
    }
    applyEnergy();
}

bool WallpaperBackdropController::isShownIn(const std::shared_ptr<SceneSurface>& view,
                                            const Entry& entry) {
    const auto layer = layerOf(view);
    return layer && layer->superlayer() == entry.scenes;
}

std::vector<std::shared_ptr<SceneSurface>>
WallpaperBackdropController::pendingRetirements(const std::shared_ptr<WallpaperView>& wallpaper) {
    // Returns a copy on purpose: retire() erases from mRetiring while it walks the list it is
    // given.
    std::vector<std::shared_ptr<SceneSurface>> views;
    for (const auto& pending : mRetiring)
        if (pending.wallpaper.lock() == wallpaper) views.push_back(pending.view);
    return views;
}

// Decides when the old scenes leave. A web view, or a native view that already has a picture,
// replaces them at once; otherwise the first picture or the deadline does it, whichever comes
// first.
void WallpaperBackdropController::handOver(const Entry& entry,
                                           const std::shared_ptr<SceneSurface>& view,
                                           std::vector<std::shared_ptr<SceneSurface>> retiring,
                                           bool covers) {
    std::weak_ptr<WallpaperView> wallpaper = entry.view;
    auto native = nativeView(view);
    if (!native || native->hasPicture()) {
        retire(wallpaper, retiring, covers);
        return;
    }

    // The replaced scenes stay, paused, until the new one shows a picture, 2.5 s at most. The
    // controller keeps them meanwhile; the hand-over holds them, the new view and the
    // controller weakly. The still goes (the scene covers it) only with the new scene's first
    // picture: a scene late past the deadline leaves the still showing, not black.
    for (const auto& old : retiring) {
        // Views from pendingRetirements() are already listed, and a second entry for the same view
        // would serve nothing.
        const bool known =
            std::any_of(mRetiring.begin(), mRetiring.end(),
                        [&](const Retiring& pending) { return pending.view == old; });
        if (!known) mRetiring.push_back({wallpaper, old});
    }
    std::vector<std::weak_ptr<SceneSurface>> weakRetiring(retiring.begin(), retiring.end());
    std::weak_ptr<WallpaperBackdropController> weakSelf = weak_from_this();
    // Shared by the first picture and the deadline. If the controller is gone, there is no list or
    // cover state to update, but the old layers still have to leave the window.
    auto run = [weakSelf, wallpaper, weakRetiring](bool covering) {
        std::vector<std::shared_ptr<SceneSurface>> views;
        for (const auto& weak : weakRetiring)
            if (auto view = weak.lock()) views.push_back(view);
        if (auto self = weakSelf.lock()) {
            self->retire(wallpaper, views, covering);
            return;
        }
        for (const auto& view : views)
            removeFromWallpaper(view);
    };
    std::weak_ptr<NativeSceneView> weakView = native;
    native->onFirstPicture = [weakView, run, covers] {
        if (auto view = weakView.lock()) view->onFirstPicture = nullptr;
        run(covers);
    };
    mServer->mainLoop().after(handOverDeadline, [weakView, run] {
        auto view = weakView.lock();
        // A view that has its picture has already had its hand-over. Otherwise the old scenes go
        // with covering false, and the first picture, if it still comes, calls run again and
        // covers the still then.
        if (!view || view->hasPicture()) return;
        run(false);
    });
}

// An empty list is normal, as for the first scene on a display: the call then only sets whether
// the wallpaper view counts as covered.
void WallpaperBackdropController::retire(const std::weak_ptr<WallpaperView>& wallpaper,
                                         const std::vector<std::shared_ptr<SceneSurface>>& views,
                                         bool covers) {
    for (const auto& view : views) {
        removeFromWallpaper(view);
        std::erase_if(mRetiring, [&](const Retiring& pending) { return pending.view == view; });
    }
    if (auto shown = wallpaper.lock()) shown->setCovered(covers);
}

std::shared_ptr<SceneSurface>
WallpaperBackdropController::makeSceneView(const WallpaperSource& source, platform::Rect frame,
                                           const std::shared_ptr<NativeSceneView>& offered) {
    const auto name = lastPathComponent(source.url);
    // The offered view's scene is reused only if it is the scene now wanted; a display that
    // changes from one scene to another must get a new one.
    const bool useOffered = offered && offered->sceneType().descriptor().id == name;
    if (mPrefersWebScenes) return makeWebSceneView(source, frame);

    std::shared_ptr<InteractiveScene> scene;
    const SceneType* type = nullptr;
    if (useOffered) {
        // Takes over the scene object with its current state, so no options or seed are needed.
        // Only the view around it is new.
        scene = offered->scene();
        type = &offered->sceneType();
    } else {
        type = NativeScenes::typeFor(mCatalogue.types, name);
        // The web view is the fallback in two places: here for a name without a native type, and
        // below when no native view can be made.
        if (!type) return makeWebSceneView(source, frame);
        SceneOptionValues options;
        if (const auto found = mSceneOptions.find(name); found != mSceneOptions.end())
            options = found->second;
        scene = type->make(frame.width, frame.height, options, randomSeed(),
                           sceneClock(mServer->mainLoop()));
    }
    auto view = NativeSceneView::make(scene, *type, frame, kSceneSampleCount, mServer->mainLoop(),
                                      mServer->notificationCenter(), *mCatalogue.renderers);
    if (!view) return makeWebSceneView(source, frame);
    wireNativeView(view);
    return view;
}

std::shared_ptr<SceneSurface>
WallpaperBackdropController::makeWebSceneView(const WallpaperSource& source, platform::Rect frame) {
    try {
        // Only WebViewError is turned into a null result, which synchroniseScenes() treats as no
        // scene; other exceptions pass through to the caller.
        return SceneView::make(source.url, frame, mServer->mainLoop());
    } catch (const platform::WebViewError& error) {
        // Without a web engine the display keeps the scene's still.
        backdropLog().error("tessaly: the web scene in " + source.url.string() +
                            " cannot run: " + error.what());
        return nullptr;
    }
}

// The controller holds the view and the view holds these callbacks, so both are captured weakly to
// avoid a cycle.
void WallpaperBackdropController::wireNativeView(const std::shared_ptr<NativeSceneView>& view) {
    std::weak_ptr<WallpaperBackdropController> weakSelf = weak_from_this();
    std::weak_ptr<NativeSceneView> weakView = view;
    view->onSettled = [weakSelf, weakView] {
        auto self = weakSelf.lock();
        if (!self || !self->onSceneSettled) return;
        auto shown = weakView.lock();
        // Called through a copy, so the handler may replace or clear onSceneSettled while it runs.
        // A view already gone is reported as changed, the cautious answer.
        auto callback = self->onSceneSettled;
        callback(shown ? shown->lookChangedSinceSettle() : true);
    };
    // The new value is ignored here and in the two callbacks below, because applyEnergy() reads
    // the state of all scenes afresh.
    view->onInteractionChange = [weakSelf](bool) {
        if (auto self = weakSelf.lock()) self->applyEnergy();
    };
    view->onMotionChange = [weakSelf](bool) {
        if (auto self = weakSelf.lock()) self->applyEnergy();
    };
    view->onWakingChange = [weakSelf](bool) {
        if (auto self = weakSelf.lock()) self->applyEnergy();
    };
}

void WallpaperBackdropController::sendChangedOptions(
    const std::map<std::string, SceneOptionValues>& previous) {
    const auto scenes = mScenes;
    for (const auto& scene : scenes) {
        // Only scenes on show whose option set differs get anything, but then they get the whole
        // set. If "rain" changes one of three values, all three are sent to it and an unchanged
        // "snow" gets none.
        const auto now = mSceneOptions.find(scene.id);
        if (now == mSceneOptions.end()) continue;
        const auto before = previous.find(scene.id);
        if (before != previous.end() && before->second == now->second) continue;
        for (const auto& [option, value] : now->second)
            scene.view->setOption(option, value);
    }
}

// Energy.

std::optional<platform::Screen>
WallpaperBackdropController::screenOfFrame(const platform::Rect& frame) const {
    // Frames are compared exactly, which works because synchroniseScenes() copies them from these
    // same windows. Without a match the result is null and the policy is asked without a screen.
    for (const auto& entry : mWindows)
        if (entry.window->frame() == frame) return entry.screen;
    return std::nullopt;
}

void WallpaperBackdropController::applyEnergy() {
    // Pausing or resuming a scene calls back here; one pass at a time, again if asked meanwhile.
    if (mApplyingEnergy) {
        // A nested call only leaves this mark; the outer loop then runs another complete pass, so
        // a change made halfway through is not lost.
        mEnergyAgain = true;
        return;
    }
    mApplyingEnergy = true;
    do {
        mEnergyAgain = false;
        applyEnergyOnce();
    } while (mEnergyAgain);
    mApplyingEnergy = false;
    // Runs after the last pass, so listeners hear once of the settled state and not of each nested
    // request. The copy lets the handler replace the callback.
    if (onEnergyChange) {
        auto callback = onEnergyChange;
        callback();
    }
}

// One pass in three steps: find out what moves, apply the policy to wallpaper views and then to
// scenes, and last set the shared services from the totals. The totals depend on the pausing
// before them, so the order must hold.
void WallpaperBackdropController::applyEnergyOnce() {
    const auto scenes = mScenes;
    bool sceneMoving = false;
    for (const auto& scene : scenes) {
        auto native = nativeView(scene.view);
        // A web scene cannot be asked whether it moves, so it counts as moving.
        if (!native || native->isMoving()) sceneMoving = true;
    }
    bool anyMoving = sceneMoving;
    for (const auto& entry : mWindows) {
        const auto& source = entry.view->source();
        if (source && source->kind == WallpaperSource::Kind::video) anyMoving = true;
    }
    mTilt->setSceneIsMoving(sceneMoving);
    const bool shownOnLockScreen = isOnLockScreen();

    for (const auto& entry : mWindows) {
        const auto decision =
            EnergyPolicy::decide(mEnergy->inputs(entry.screen, false, shownOnLockScreen));
        // Asked per screen, so a video can rest on one display and play on another. No video plays
        // while mMoving is false.
        entry.view->setMotion(mMoving && !decision.paused);
    }

    bool anyRunning = false;
    bool anyCovered = false;
    for (const auto& scene : scenes) {
        const auto screen = screenOfFrame(scene.frame);
        EnergyDecision decision;
        bool held = false;
        if (auto native = nativeView(scene.view)) {
            auto inputs = mEnergy->inputs(screen, native->isInteracting(), shownOnLockScreen);
            inputs.softwareRenderer = native->rendersInSoftware();
            inputs.pointerAway = native->isPointerAway();
            inputs.wakingByItself = native->isWakingByItself();
            decision = EnergyPolicy::decide(inputs);
            native->setReleaseAfter(decision.releaseAfter);
            native->setMaxFPS(decision.maxFPS);
            native->setMaxRenderScale(decision.renderScale);
            native->setRenderDetail(decision.detail);
            native->setMotionPaced(decision.motionPaced);
            held = mHeldSceneID && *mHeldSceneID == native->sceneType().descriptor().id;
            // Has to follow the general setReleaseAfter() above, which would otherwise overwrite
            // the held scene's own delay.
            if (held) native->setReleaseAfter(heldReleaseAfter);
        } else {
            decision = EnergyPolicy::decide(mEnergy->inputs(screen, false, shownOnLockScreen));
        }
        // Any one reason pauses. With the displays asleep, held false, paused false and mMoving
        // false give false || false || true, so the scene rests although the policy would let it
        // run.
        scene.view->setPaused(held || decision.paused || !mMoving);
        // Asks the view for its actual state after the call instead of assuming that the request
        // took effect.
        if (!scene.view->isPaused()) anyRunning = true;
        if (decision.reason == EnergyDecision::Reason::covered) anyCovered = true;
    }

    mEnergy->setWatchesWindows(
        EnergyPolicy::watchesWindows(mIsEnabled, anyMoving, mOthersAnimate, anyCovered, mMoving));
    // anyRunning already takes sleep and policy into account, so the sensor rests whenever no
    // scene can react to it.
    mTilt->setActive(anyRunning && mIsEnabled && mMotion);
    // Left alone on the Lock Screen and without scenes; synchroniseScenes() stops the tracker
    // itself when the last scene goes.
    if (!mLockScreenPlacement && !mScenes.empty()) {
        if (anyRunning) {
            pointer().start();
        } else if (mPointer) {
            mPointer->stop();
        }
    }
}

// Input and queries.

void WallpaperBackdropController::shakeScenes() {
    const auto scenes = mScenes;
    for (const auto& scene : scenes)
        scene.view->shake();
}

const WallpaperBackdropController::ShownScene*
WallpaperBackdropController::mainScreenScene() const {
    // The result points into mScenes and is valid only until that list changes. If no scene lies
    // on the main screen, the first one stands in; null means there are no scenes at all.
    if (mScenes.empty()) return nullptr;
    const auto main = mServer->mainScreen();
    const platform::Point origin = main ? main->frame.origin() : platform::Point{0, 0};
    for (const auto& scene : mScenes)
        if (scene.frame.contains(origin)) return &scene;
    return &mScenes.front();
}

void WallpaperBackdropController::scenePointer(const std::string& kind, platform::Point at) {
    if (const auto* scene = mainScreenScene()) {
        // Keeps the view alive through the call, since the pointer into mScenes would dangle if
        // the event led to a new set of scenes.
        auto view = scene->view;
        view->pointer(kind, at);
    }
}

std::vector<std::int32_t> WallpaperBackdropController::sceneProcessIDs() const {
    std::vector<std::int32_t> ids;
    // Scenes may share a process, and each id is listed once in order of first appearance: 10, 11
    // and 11, 12 give 10, 11, 12.
    for (const auto& scene : mScenes)
        for (const auto id : scene.view->processIDs())
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    return ids;
}

std::vector<Surface> WallpaperBackdropController::weatherSurfaces(const platform::Screen& screen) const {
    std::vector<Surface> surfaces;
    // Builds the same key as makeEntry(), so a screen matches the scenes made for it even if the
    // caller's Screen is another copy.
    const auto key = Displays::key({screen.displayID, screen.uuid, screen.localizedName});
    const float screenTop = static_cast<float>(screen.frame.y + screen.frame.height);
    for (const auto& shown : mScenes) {
        if (shown.key != key) continue;
        const auto native = std::dynamic_pointer_cast<NativeSceneView>(shown.view);
        if (!native || !native->scene()) continue;
        // Scene points run from the window's top-left corner, y downwards; the weather's from the
        // screen's.
        const float dx = static_cast<float>(shown.frame.x - screen.frame.x);
        // Screen frames have y upwards, so a top edge is y + height. On a screen 1000 high at y 0,
        // a window 900 high at y 0 has its top at 900, dy is 100, and a ledge at y 50 lands at
        // 150.
        const float dy = screenTop - static_cast<float>(shown.frame.y + shown.frame.height);
        for (const auto& ledge : native->scene()->weatherLedges()) {
            // Written as a negation so that a NaN end is skipped along with empty and reversed
            // ledges.
            if (!(ledge.x1 > ledge.x0)) continue;
            // The mask keeps the ledge id's bits below sceneID, and the OR then marks the surface
            // as a scene's. This presumes that sceneID is a power of two. Ledge ids that differ
            // only in higher bits would get the same surface id.
            const auto id = SurfaceBuilder::sceneID |
                            (static_cast<std::uint64_t>(ledge.id) & (SurfaceBuilder::sceneID - 1));
            surfaces.emplace_back(id, static_cast<float>(ledge.x0) + dx, static_cast<float>(ledge.x1) + dx,
                                  static_cast<float>(ledge.y) + dy, Surface::Kind::window,
                                  SurfaceBuilder::EdgeSettings{}.windowMaxPile);
        }
    }
    return surfaces;
}

// Creates the tracker on first use, so a backdrop without scenes never has one. The tracker asks
// for the scenes through this callback, so it needs no notice when mScenes changes, and gets an
// empty list once the controller is gone.
ScenePointerTracker& WallpaperBackdropController::pointer() {
    if (!mPointer) {
        std::weak_ptr<WallpaperBackdropController> weak = weak_from_this();
        mPointer = std::make_shared<ScenePointerTracker>(mServer, [weak] {
            std::vector<ScenePointerTracker::ShownScene> scenes;
            if (auto self = weak.lock())
                for (const auto& scene : self->mScenes)
                    scenes.push_back({scene.frame, scene.view});
            return scenes;
        });
    }
    return *mPointer;
}

} // namespace tessaly
