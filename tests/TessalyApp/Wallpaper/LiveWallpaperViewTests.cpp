#include "TessalyApp/Wallpaper/LiveWallpaperView.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Media/VideoPlayer.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/Now/PlayableScene.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/GallerySyncNotice.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperPreviewDialog.hpp"
#include "TessalyApp/Wallpaper/WallpaperSection.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Overlay/WallpaperView.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "tests/Platform/Media/TestVideo.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// Five greys an eighth of a second apart, so that a picture names its frame; and a blue clip.
const std::vector<Rgba8> kGreys = {{20, 20, 20, 255}, {70, 70, 70, 255}, {120, 120, 120, 255},
                                   {170, 170, 170, 255}, {220, 220, 220, 255}};
const std::vector<Rgba8> kBlues(5, Rgba8{30, 60, 220, 255});
constexpr double kFrameTime = 0.125;

// The frame of the grey clip a colour shows; -1 for anything else (blue, a mix of a fade).
int greyFrame(Rgba8 pixel) {
    for (std::size_t i = 0; i < kGreys.size(); ++i)
        if (std::abs(int(pixel.r) - kGreys[i].r) < 12 && std::abs(int(pixel.b) - kGreys[i].b) < 12) return int(i);
    return -1;
}

bool isBlue(Rgba8 pixel) { return pixel.b > 180 && pixel.r < 70; }

// The number of threads of this process: a player decodes on threads of its own.
std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// The thread count once it has held still for a tenth of a second (5 s at most): a dropped
// player's thread, never waited for, ends by itself soon after.
std::size_t settledThreadCount() {
    std::size_t count = threadCount();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (const std::size_t now = threadCount(); now != count) {
            count = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(100)) {
            break;
        }
    }
    return count;
}

// A window of the virtual server on a manual clock, with two short clips in a temporary folder.
class LiveWallpaperTest : public ::testing::Test {
protected:
    LiveWallpaperTest() {
        testing::writeTestVideo(folder / "greys.mp4", 64, 40, 8, kGreys);
        testing::writeTestVideo(folder / "blues.mp4", 64, 40, 8, kBlues);
    }

    WallpaperSource video(const char* name) const {
        return {.url = folder / name, .kind = WallpaperSource::Kind::video};
    }

    PreviewHost previewHost() {
        return {.server = server, .window = [holder = holder]() -> std::shared_ptr<Window> {
                    const auto window = holder->lock();
                    return window ? window->window() : nullptr;
                }};
    }

    void open(AnyView root, Size size = {400, 250}) {
        hosting = HostingWindow::make(server, {100, 100, size.width, size.height}, std::move(root),
                                      {.styleMask = WindowStyle::kTitled});
        *holder = hosting;
        hosting->window()->makeKeyAndOrderFront();
        hosting->displayIfNeeded();
        scope.loop().runPending();
    }

    // Waits in real time for the decoding thread, running what it posts to the main loop.
    bool waitFor(const std::function<bool()>& done) { return testing::waitForDecoding(scope.loop(), done); }

    // Lets the player decode ahead, then moves the clock on by one frame and draws the window.
    void step(const std::shared_ptr<VideoPlayer>& player, double seconds = kFrameTime) {
        ASSERT_TRUE(waitFor([&] { return player->framesReady() > 0; }));
        scope.loop().advance(seconds);
        hosting->displayIfNeeded();
    }

    // The largest picture the window draws (the live view's), and its centre pixel.
    const ImageRecord* picture() {
        const ImageRecord* largest = nullptr;
        for (const auto& record : hosting->host().displayList().records)
            if (const auto* image = std::get_if<ImageRecord>(&record))
                if (!largest || image->destination.width * image->destination.height >
                                    largest->destination.width * largest->destination.height)
                    largest = image;
        return largest;
    }
    Rgba8 centre() {
        const auto* shown = picture();
        if (!shown || !shown->bitmap) return {};
        return shown->bitmap->pixel(shown->bitmap->width() / 2, shown->bitmap->height() / 2);
    }

    ManualMainLoopScope scope;
    NotificationCenter centreOfNotifications;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(scope.loop(), centreOfNotifications);
    testing::TemporaryDirectory folder;
    std::shared_ptr<std::weak_ptr<HostingWindow>> holder = std::make_shared<std::weak_ptr<HostingWindow>>();
    std::shared_ptr<HostingWindow> hosting;
    // Where the views' off-screen stills come from.
    // The thumbnails' decoder, which reads the videos' first frames.
    std::shared_ptr<IsolatedDecoder> thumbnailDecoder = tessaly::testing::pictureDecoder();
    // What the thumbnails, the library and the settings ask whether a file is there.
    std::shared_ptr<FilePresence> presence = FilePresence::make(scope.loop());
    std::shared_ptr<ThumbnailCache> thumbnails = ThumbnailCache::make(nullptr, thumbnailDecoder, presence);
};

// The same source again keeps its player playing where it is; another cross-fades to it and the
// old player goes when the fade ends; leaving the tree stops and releases the player at once,
// even in the middle of a fade. Each new frame redraws only the view's own rectangle.
TEST_F(LiveWallpaperTest, KeepsItsSourceCrossFadesToAnotherAndLetsGoWhenRemoved) {
    std::shared_ptr<LiveWallpaperSurface> surface;
    const auto view = [&](const char* name) -> AnyView {
        return VStack({AnyView(Text("Preview")),
                       AnyView(LiveWallpaperView{.source = video(name),
                                                 .host = previewHost(),
                                                 .pictureDecoder = tessaly::testing::pictureDecoder(),
                                                 .made = [&](const auto& made) { surface = made; }})
                           .frame({.width = 300, .height = 200})});
    };
    open(view("greys.mp4"));
    ASSERT_TRUE(surface && surface->view());
    // The video's file is opened off the main thread: its player comes at a later turn.
    ASSERT_TRUE(waitFor([&] { return surface->view()->currentPlayer() != nullptr; }));
    auto player = surface->view()->currentPlayer();
    EXPECT_TRUE(player->isPlaying());

    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        step(player);
        seen.push_back(greyFrame(centre()));
        // A frame damages the picture's rectangle and nothing else (not the text above it).
        const auto& damage = hosting->host().lastDamageRegions();
        ASSERT_EQ(damage.size(), 1u);
        EXPECT_EQ(damage[0], picture()->destination);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    // The 64 x 40 frame goes to the window as it is, cut to the view's 3:2.
    EXPECT_EQ(picture()->bitmap->width(), 60);
    EXPECT_EQ(picture()->bitmap->height(), 40);

    hosting->setRoot(view("greys.mp4"));
    hosting->displayIfNeeded();
    EXPECT_EQ(surface->view()->currentPlayer(), player) << "the same source does not restart";
    const auto shownBefore = player->framesShown();
    step(player);
    EXPECT_EQ(player->framesShown(), shownBefore + 1);
    EXPECT_EQ(greyFrame(centre()), 4);

    hosting->setRoot(view("blues.mp4"));
    hosting->displayIfNeeded();
    std::weak_ptr<VideoPlayer> greys = player;
    player.reset();
    ASSERT_TRUE(waitFor([&] { return surface->view()->currentPlayer() != nullptr; }));
    auto blues = surface->view()->currentPlayer();
    ASSERT_TRUE(blues && blues != greys.lock());
    ASSERT_TRUE(waitFor([&] { return blues->framesShown() > 0; }));
    scope.loop().advance(WallpaperView::crossfade / 2);
    hosting->displayIfNeeded();
    const Rgba8 halfway = centre();
    EXPECT_EQ(greyFrame(halfway), -1) << "a mix of both";
    EXPECT_FALSE(isBlue(halfway));
    scope.loop().advance(WallpaperView::crossfade);
    hosting->displayIfNeeded();
    EXPECT_TRUE(isBlue(centre()));
    EXPECT_TRUE(greys.expired()) << "the faded-out player is gone";

    // Removal in the middle of a fade back: neither player is left.
    hosting->setRoot(view("greys.mp4"));
    hosting->displayIfNeeded();
    ASSERT_TRUE(waitFor([&] { return surface->view()->currentPlayer() != nullptr; }));
    const std::weak_ptr<VideoPlayer> fadingOut = blues, fadingIn = surface->view()->currentPlayer();
    blues.reset();
    scope.loop().advance(WallpaperView::crossfade / 3);
    const std::weak_ptr<WallpaperView> engine = surface->view();
    hosting->setRoot(Text("elsewhere"));
    hosting->displayIfNeeded();
    scope.loop().runPending();
    EXPECT_TRUE(fadingOut.expired());
    EXPECT_TRUE(fadingIn.expired());
    EXPECT_EQ(surface->view(), nullptr);
    const int drawn = hosting->drawCount();
    scope.loop().advance(1);
    EXPECT_EQ(hosting->drawCount(), drawn) << "nothing left that draws";
}

// A hidden window pauses the video and draws nothing; shown again it goes on where it stopped.
TEST_F(LiveWallpaperTest, RestsWhileItsWindowIsHidden) {
    std::shared_ptr<LiveWallpaperSurface> surface;
    open(LiveWallpaperView{.source = video("greys.mp4"), .host = previewHost(), .pictureDecoder = tessaly::testing::pictureDecoder(), .made = [&](const auto& made) { surface = made; }});
    ASSERT_TRUE(waitFor([&] { return surface->view()->currentPlayer() != nullptr; }));
    const auto player = surface->view()->currentPlayer();
    step(player);
    hosting->window()->orderOut();
    scope.loop().runPending();
    hosting->displayIfNeeded();
    EXPECT_FALSE(player->isPlaying());
    const auto shown = player->framesShown();
    const int drawn = hosting->drawCount();
    scope.loop().advance(1);
    EXPECT_EQ(player->framesShown(), shown);
    EXPECT_EQ(hosting->drawCount(), drawn);
    hosting->window()->makeKeyAndOrderFront();
    scope.loop().runPending();
    hosting->displayIfNeeded();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(surface->view()->currentPlayer(), player);
}

// Off screen the view is a still of the first frame, and no player is made: no thread is left
// but the one that watches each picture decoder program (which reads the first frame and stays
// for the next picture) and the worker that asks the video's folder whether its file is there
// (asked for before counting, so that it is in both counts).
TEST_F(LiveWallpaperTest, OffScreenDrawsTheFirstFrame) {
    presence->status(folder / "greys.mp4");
    const auto threadsBesideDecoders = [&] {
        return settledThreadCount() - std::size_t(thumbnailDecoder->programCount());
    };
    const std::size_t threads = threadsBesideDecoders();
    const Bitmap image = renderImage(
        AnyView(LiveWallpaperView{.source = video("greys.mp4"), .host = previewHost(), .pictureDecoder = tessaly::testing::pictureDecoder(), .thumbnails = thumbnails.get()}),
        {.size = Size{160, 100}});
    EXPECT_EQ(greyFrame(image.pixel(80, 50)), 0);
    EXPECT_EQ(threadsBesideDecoders(), threads);
}

// The preview dialog of a video on disk plays it in the settings window, shows its still in an
// off-screen picture, and leaves no decoding thread behind when Escape closes it.
TEST_F(LiveWallpaperTest, ThePreviewDialogPlaysAVideoOnDiskUntilItCloses) {
    const Wallpaper clip{.id = "clip", .title = "Clip", .collection = "own", .light = Wallpaper::Light::dusk,
                         .source = video("greys.mp4")};
    UserDefaults defaults = UserDefaults("live-wallpaper-dialog");
    WeatherSettings weather{defaults};
    auto library = WallpaperLibrary::make({.folder = folder / "cache", .bundled = {clip}, .presence = presence});
    auto settings = std::make_shared<WallpaperSettings>(defaults, library->wallpapers(), WallpaperSettings::whenFileExists(presence));
    auto desk = std::make_shared<WallpaperDesk>(settings, library, [] { return std::vector<std::string>{"main"}; });
    auto notice = std::make_shared<GallerySyncNotice>(&scope.loop());
    const Size size{1128, 820};
    const auto dialog = WallpaperPreviewDialog{.item = clip, .settings = &weather, .desk = desk, .wallpaper = settings,
                                               .library = library.get(), .thumbnails = thumbnails.get(),
                                               .available = size, .preview = previewHost(), .pictureDecoder = tessaly::testing::pictureDecoder()};
    EXPECT_EQ(dialog.detail(), "Dusk · Loop");

    const Bitmap still = renderImage(AnyView(dialog), {.size = size});
    EXPECT_EQ(greyFrame(still.pixel(564, 380)), 0) << "off screen: the first frame";

    const std::size_t threads = settledThreadCount();
    desk->setPreviewing(clip);
    open(WallpaperSection{WallpaperPage{.settings = &weather, .wallpaper = settings, .library = library.get(),
                                        .thumbnails = thumbnails.get(), .desk = desk,
                                        .notice = notice.get(), .loop = &scope.loop(), .preview = previewHost(), .pictureDecoder = tessaly::testing::pictureDecoder()}},
         size);
    ASSERT_TRUE(waitFor([&] {
        hosting->displayIfNeeded();
        return greyFrame(centre()) == 0;
    }));
    EXPECT_GT(threadCount(), threads) << "a player decodes";
    // The clock moves on a frame at a time until the picture shows another frame of the loop,
    // which redraws the picture's rectangle and nothing else of the window.
    ASSERT_TRUE(waitFor([&] {
        scope.loop().advance(kFrameTime);
        hosting->displayIfNeeded();
        return greyFrame(centre()) > 0;
    }));
    const auto& damage = hosting->host().lastDamageRegions();
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0], picture()->destination);
    if (const char* out = std::getenv("TESSALY_GALLERY_RENDERS")) {
        CompositeRequest request;
        request.displayID = VirtualWindowServer::kDefaultDisplayID;
        writeImageFile(fs::path(out) / "gallery-preview-live.png", *server->composite(request), ImageFormat::png);
    }

    EXPECT_TRUE(hosting->host().keyDown({.special = SpecialKey::escape}));
    EXPECT_EQ(desk->previewing(), std::nullopt);
    hosting->displayIfNeeded();
    scope.loop().runPending();
    EXPECT_EQ(settledThreadCount(), threads) << "the player and its decoding threads are gone";
}

// The preview dialog of a native scene runs the scene live, as the desktop does, starting from the
// options the owner hands it: its frames change as the clock moves on. Closing the dialog (Escape)
// lets the scene go at once (its renderer released, its frame loop stopped), and nothing draws
// after that.
TEST_F(LiveWallpaperTest, ThePreviewDialogRunsASceneLiveUntilItCloses) {
    if (!GpuDevice::systemDefault()) GTEST_SKIP() << "no GPU device";
    fs::create_directories(folder / "firefly-meadow");
    std::ofstream(folder / "firefly-meadow" / "scene.json") << "{}";
    const Wallpaper scene{.id = "firefly-meadow", .title = "Meadow", .collection = "interactive",
                          .light = Wallpaper::Light::night,
                          .source = {.url = folder / "firefly-meadow", .kind = WallpaperSource::Kind::scene}};
    UserDefaults defaults = UserDefaults("live-wallpaper-scene-dialog");
    WeatherSettings weather{defaults};
    auto library = WallpaperLibrary::make({.folder = folder / "cache", .bundled = {scene}, .presence = presence});
    auto settings = std::make_shared<WallpaperSettings>(defaults, library->wallpapers(), WallpaperSettings::whenFileExists(presence));
    auto desk = std::make_shared<WallpaperDesk>(settings, library, [] { return std::vector<std::string>{"main"}; });
    const Size size{1128, 820};

    // The dialog while the desk previews a wallpaper, as the gallery's section lays it.
    struct WhilePreviewing {
        std::shared_ptr<WallpaperDesk> desk;
        WallpaperPreviewDialog dialog;
        AnyView body(ViewContext& cx) const {
            cx.observe(*desk);
            if (!desk->previewing()) return EmptyView();
            return AnyView(dialog);
        }
    };
    std::shared_ptr<PlayableSceneHost> played;
    std::vector<std::string> asked;
    desk->setPreviewing(scene);
    open(WhilePreviewing{desk, WallpaperPreviewDialog{.item = scene, .settings = &weather, .desk = desk,
                                                      .wallpaper = settings, .library = library.get(),
                                                      .available = size, .preview = previewHost(), .pictureDecoder = tessaly::testing::pictureDecoder(),
                                                      .sceneOptions = [&](const std::string& id) {
                                                          asked.push_back(id);
                                                          return SceneOptionValues{{"count", "7"}};
                                                      },
                                                      .scenePlayed = [&](const auto& made) { played = made; }}},
         size);
    ASSERT_TRUE(played && played->scene()) << "a live scene, not the still";
    EXPECT_EQ(asked.front(), "firefly-meadow");
    EXPECT_EQ(played->applied().at("count"), "7") << "started from the stored options";
    const std::weak_ptr<NativeSceneView> running = played->scene();
    EXPECT_FALSE(running.lock()->isPaused());

    // The clock moves on a frame at a time until the picture in the window shows another frame.
    std::optional<platform::Bitmap> first;
    bool changed = false;
    for (int tick = 0; tick < 120 && !changed; ++tick) {
        scope.loop().advance(1.0 / 30);
        hosting->displayIfNeeded();
        const auto* shown = picture();
        if (!shown || !shown->bitmap) continue;
        if (!first)
            first = *shown->bitmap;
        else
            changed = !std::ranges::equal(shown->bitmap->bytes(), first->bytes());
    }
    EXPECT_TRUE(changed) << "the scene moves as time goes on";
    EXPECT_GT(running.lock()->linkFPS(), 0) << "its frame loop runs";

    EXPECT_TRUE(hosting->host().keyDown({.special = SpecialKey::escape}));
    EXPECT_EQ(desk->previewing(), std::nullopt);
    hosting->displayIfNeeded();
    scope.loop().runPending();
    EXPECT_TRUE(running.expired()) << "the scene view and its frame loop are gone";
    EXPECT_EQ(played->scene(), nullptr);
    const int drawn = hosting->drawCount();
    scope.loop().advance(1);
    hosting->displayIfNeeded();
    EXPECT_EQ(hosting->drawCount(), drawn) << "no frames after the dialog closed";
}

} // namespace
} // namespace tessaly
