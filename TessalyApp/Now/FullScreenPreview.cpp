/*
 * Shows the chosen wallpaper or the desktop picture across one screen with the weather over it.
 * show() lets plan() choose the backdrop without touching a file, builds a FullScreenView around
 * it and opens the window at once. If the backdrop is a picture, a worker reads it and posts the
 * result to the main loop, which puts it into the kept view and sets that as the new root.
 * mHosting marks the window as open and decides whether a late picture still belongs to it;
 * close() empties it before anything else is taken down.
 */
#include "TessalyApp/Now/FullScreenPreview.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Now/HeroGlassButtonStyle.hpp"
#include "TessalyApp/Now/PlayableScene.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/Settings/WeatherPreview.hpp"
#include "TessalyApp/Wallpaper/LiveWallpaperView.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneOptionStore.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

using namespace platform;

// The object has to be owned by a shared_ptr: show() hands out weak_from_this(), and without such
// an owner the close and window callbacks would find nothing.
std::shared_ptr<FullScreenPreview> FullScreenPreview::make(Inputs inputs) {
    return std::make_shared<FullScreenPreview>(std::move(inputs));
}

FullScreenPreview::FullScreenPreview(Inputs inputs) : mInputs(std::move(inputs)) {
    verify(mInputs.pictureDecoder != nullptr, "the full-screen preview needs a picture decoder");
}

// Only takes the window off the screen. A picture still being read holds weak references, so its
// result is dropped once this object is gone.
FullScreenPreview::~FullScreenPreview() {
    if (mHosting) mHosting->window()->orderOut();
}

FullScreenPreview::Picture FullScreenPreview::picture(IsolatedDecoder& decoder, const std::filesystem::path& file,
                                                      int pixels) {
    // With the error code a path that cannot be examined counts as no regular file instead of
    // throwing. A size of zero or less never reaches the decoder.
    std::error_code error;
    if (pixels <= 0 || !std::filesystem::is_regular_file(file, error)) return nullptr;
    try {
        return std::make_shared<const Bitmap>(decoder.decodeFile(file, {.maxPixelSize = pixels}));
    } catch (const std::exception&) {
        return nullptr;
    }
}

FullScreenPreview::Backdrop FullScreenPreview::backdrop(const WallpaperSettings& wallpaper, int pixels,
                                                        const SceneCatalog* catalog, const WindowServer& server,
                                                        IsolatedDecoder& decoder) {
    // Reads the picture on the calling thread, unlike show(). When plan() names a file the
    // backdrop beside it is still empty, so a failed read gives kind none, which shows as black.
    auto [shown, file] = plan(wallpaper, catalog, server);
    if (!file) return shown;
    auto image = picture(decoder, *file, pixels);
    return image ? Backdrop{.kind = Backdrop::Kind::picture, .picture = std::move(image)} : Backdrop{};
}

// A file in the result means a picture that is still to be read. Without one the backdrop is
// final: a video, a scene, or none.
std::pair<FullScreenPreview::Backdrop, std::optional<std::filesystem::path>>
FullScreenPreview::plan(const WallpaperSettings& wallpaper, const SceneCatalog* catalog, const WindowServer& server) {
    const auto still = [](const std::filesystem::path& file) {
        return std::pair{Backdrop{}, std::optional(file)};
    };
    // A selected ID that the catalogue does not contain falls through to the desktop picture, just
    // as when the wallpaper is off.
    if (wallpaper.isOn())
        if (const auto found = WallpaperCatalog::wallpaper(wallpaper.selectedID(), wallpaper.catalog())) {
            const auto& source = found->source;
            switch (source.kind) {
            case WallpaperSource::Kind::video:
                return {Backdrop{.kind = Backdrop::Kind::video, .video = source}, std::nullopt};
            case WallpaperSource::Kind::scene:
                if (NativeScenes::typeFor(found->id)) {
                    Backdrop scene{.kind = Backdrop::Kind::scene, .sceneID = found->id};
                    // Without a catalogue or a descriptor the scene is still chosen, only with
                    // empty options.
                    if (const auto* descriptor = catalog ? catalog->manifest(found->id) : nullptr)
                        scene.options = catalog->store().values(*descriptor);
                    return {scene, std::nullopt};
                }
                // A web scene has no native still to capture: its folder's "thumb.jpg" stands in.
                return still(source.stillURL());
            case WallpaperSource::Kind::image: return still(source.stillURL());
            }
        }
    // The user's own desktop: always the main screen's picture, whichever screen the window is on.
    const auto main = server.mainScreen();
    if (!main) return {};
    const auto url = server.desktopImageURL(*main);
    if (!url) return {};
    return still(*url);
}

void FullScreenPreview::show(WeatherSettings& settings, const WallpaperSettings& wallpaper,
                             std::optional<Screen> screen) {
    const auto& server = mInputs.server;
    if (mHosting || !server) return;
    if (!screen) screen = server->mainScreen();
    if (!screen) return;
    // The longer side in device pixels, whichever way the screen is turned: 1440 × 900 points at a
    // factor of 2 gives 1440 × 2 = 2880, and so does 900 × 1440.
    const int pixels = int(std::lround(screen->backingScaleFactor * std::max(screen->frame.width, screen->frame.height)));

    // The view holds these callbacks and this object owns the window that holds the view. Strong
    // references here would form a cycle that keeps both alive.
    std::weak_ptr<FullScreenPreview> weak = weak_from_this();
    const auto closing = [weak] {
        if (auto self = weak.lock()) self->close();
    };
    // Looked up at each call because the view is built before mHosting exists; until then, and
    // after close(), the answer is null.
    const std::function<std::shared_ptr<Window>()> window = [weak]() -> std::shared_ptr<Window> {
        auto self = weak.lock();
        return self && self->mHosting ? self->mHosting->window() : nullptr;
    };
    // A picture is read on a queue (a file on a share that hangs holds the queue, not the main
    // thread): the window opens black behind the weather and the picture comes in when read.
    auto [backdrop, file] = plan(wallpaper, mInputs.catalog.get(), *server);
    const FullScreenView view{.settings = settings,
                              .backdrop = std::move(backdrop),
                              .close = closing,
                              .server = server,
                              .window = window,
                              .center = mInputs.center,
                              .tilt = mInputs.tilt,
                              .thumbnails = mInputs.thumbnails.get(),
                              .pictureDecoder = mInputs.pictureDecoder};
    // A borderless panel: it takes the keyboard (Escape, Control-W) without a title bar.
    mHosting = HostingWindow::make(server, screen->frame, AnyView(view),
                                   {.kind = WindowKind::panel, .styleMask = WindowStyle::kBorderless});
    const auto& shown = mHosting->window();
    shown->setTitle(L("Full Screen Preview"));
    shown->setReleasedWhenClosed(false);
    // Two steps above the main menu's level, so the menu bar does not cover the preview.
    shown->setLevel(WindowLevel::kMainMenu + 2);
    shown->setCollectionBehavior(CollectionBehavior::kCanJoinAllSpaces | CollectionBehavior::kFullScreenAuxiliary);
    shown->setBackgroundColor(Color::black());
    shown->setOpaque(true);
    shown->setHasShadow(false);
    shown->setFrame(screen->frame);
    // hosting() already returns the window by the time isOpen() turns true.
    mIsOpen = true;
    server->activate();
    shown->makeKeyAndOrderFront();
    mHosting->displayIfNeeded();
    // A video, a scene and an empty backdrop are complete at this point, so mShownView stays empty
    // for them.
    if (!file) return;
    // Made for the first picture and kept for later openings. Reads run one after another, so a
    // read that hangs also holds up the pictures of later windows.
    if (!mPictureQueue) mPictureQueue = std::make_shared<SerialWorker>("tessaly.preview.picture",
                                                                       SerialWorkerEnd::leaveWork);
    // The worker carries the file and the way back, never the view (its sound centre and window
    // server are the main thread's): the view waits here for the picture.
    mShownView = std::make_shared<FullScreenView>(view);
    mPictureQueue->async([decoder = mInputs.pictureDecoder, file = *file, pixels, loop = server->mainLoop().handle(),
                          weak, hosting = std::weak_ptr<HostingWindow>(mHosting)] {
        auto image = picture(*decoder, file, pixels);
        // A failed read changes nothing: the window stays black behind the weather.
        if (!image) return;
        loop.async([weak, hosting, image = std::move(image)] {
            // Suppose window A is closed and B opened while A's picture is being read. mHosting is
            // then B, while the weak reference gives A or null, so the picture is dropped. The
            // separate test for an empty mHosting is needed because after a plain close both sides
            // could be null and compare equal.
            const auto self = weak.lock();
            // A window closed (or opened anew) meanwhile takes nothing.
            if (!self || !self->mHosting || self->mHosting != hosting.lock() || !self->mShownView) return;
            self->mShownView->backdrop = Backdrop{.kind = Backdrop::Kind::picture, .picture = image};
            self->mHosting->setRoot(AnyView(*self->mShownView));
        });
    });
}

void FullScreenPreview::close() {
    if (!mHosting) return;
    // Moving the pointer out empties mHosting at once, so a second close() returns early and
    // show() may open a new window before the old content is gone. The local copy, captured by the
    // posted work, keeps the old window alive until its content has been replaced.
    auto hosting = std::move(mHosting);
    mShownView.reset();
    hosting->window()->orderOut();
    mIsOpen = false;
    // The content goes on the next turn (the close may come from the window's own key or click):
    // taking it down stops the scene and the weather.
    if (const auto& server = mInputs.server)
        server->mainLoop().async([hosting] { hosting->setRoot(EmptyView()); });
}

AnyView FullScreenView::body(ViewContext& cx) const {
    auto& loop = cx.node().host().loop();
    const auto showsExit = cx.state<bool>(true);
    struct HideBox {
        ScheduledWork task;
    };
    // The box sits in view state so that a reveal from a later run of body cancels the task an
    // earlier one started. Changing the task inside the box does not set the state.
    const auto hide = cx.state<std::shared_ptr<HideBox>>(std::make_shared<HideBox>()).get();
    // Shows the exit control and hides it again 2.2 s after the last movement.
    const auto reveal = [showsExit, hide, loop = &loop] {
        // The state is set only when it changes, not on every pointer movement.
        if (!showsExit.get()) showsExit.set(true);
        // Each movement restarts the wait: after movements at 0 s and 1.5 s the first task is
        // cancelled and the control hides at 3.7 s.
        hide->task.cancel();
        hide->task = loop->after(FullScreenPreview::kExitHideDelay, [showsExit] { showsExit.set(false); });
    };

    using Kind = FullScreenPreview::Backdrop::Kind;
    // Stays empty for kind none and for a missing picture, leaving the black rectangle below
    // visible.
    AnyView back = EmptyView();
    switch (backdrop.kind) {
    case Kind::picture:
        if (backdrop.picture) back = Image(backdrop.picture).resizable().scaledToFill().interpolation(InterpolationQuality::high);
        break;
    case Kind::video:
        back = LiveWallpaperView{.source = backdrop.video,
                                 .host = {.server = server, .window = window},
                                 .pictureDecoder = pictureDecoder,
                                 .thumbnails = thumbnails};
        break;
    case Kind::scene:
        back = PlayableScene{.loop = loop,
                             .notifications = server->notificationCenter(),
                             .sceneID = backdrop.sceneID,
                             .values = backdrop.options,
                             .tilt = tilt,
                             .pictureDecoder = pictureDecoder};
        break;
    case Kind::none: break;
    }
    const auto close = this->close;
    // The content shape lets the double click land anywhere on the screen, not just where the
    // backdrop draws. A live scene is left out so that its clicks remain its own.
    if (backdrop.kind != Kind::scene) back = back.frame(Frame::fill()).contentShape(Rectangle()).onTap(close, 2);

    // The preview's own wallpaper, sample window and desktop parts are turned off, since the
    // backdrop beneath takes their place.
    const AnyView weather = AnyView(WeatherPreview{.settings = settings,
                                                   .paused = false,
                                                   .model = nullptr,
                                                   .wallpaper = nullptr,
                                                   .showsSampleWindow = false,
                                                   .showsDesktopChrome = false,
                                                   .showsDesktop = false,
                                                   .host = {.server = server, .window = window},
                                                   .center = center})
                                .allowsHitTesting(false);

    // Hiding only lowers the opacity to 0. The button stays in the tree, and with it the Escape
    // and W shortcuts attached to it.
    const AnyView exit =
        AnyView(Button(HStack(VAlign::center, 6,
                              {Symbol("arrow.down.right.and.arrow.up.left").font(Font::system(11, FontWeight::bold)),
                               Text(L("Exit Full Screen")).font(Font::system(12.5, FontWeight::semibold)),
                               Text("esc").font(Font::system(10.5, FontWeight::medium)).opacity(0.6)}),
                       close)
                    .style(HeroGlassButtonStyle{}))
            .keyboardShortcut(SpecialKey::escape, Mods::none)
            .keyboardShortcut("w", kPrimaryMod)
            .accessibilityLabel(L("Exit full screen"))
            .padding(24)
            .opacity(showsExit.get() ? 1 : 0)
            .animation(Animation::easeOut(0.35), showsExit.get());

    // Clipping is needed because a picture scaled to fill can be larger than the screen: 3000 ×
    // 2000 on 1440 × 900 is scaled by 0.48 to 1440 × 960, so 60 points are cut off. Appearing
    // starts the first countdown; disappearing cancels it, so no task sets the state of a view
    // that is gone.
    return ZStack(Align::center(), {Rectangle().fill(Color::black()), back.frame(Frame::fill()), weather.frame(Frame::fill())})
        .overlay(exit, Align::topTrailing())
        .frame(Frame::fill())
        .clipped()
        .onContinuousHover([reveal](const HoverPhase& phase) {
            // The pointer leaving does not cancel the countdown, so the control still fades after
            // the last movement.
            if (phase.kind == HoverPhaseKind::active) reveal();
        })
        .onAppear(reveal)
        .onDisappear([hide] { hide->task.cancel(); });
}

} // namespace tessaly
