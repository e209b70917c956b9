/*
 * Checks which picture stands for the desktop and how it reaches the views, using a virtual window
 * server, picture files written on the spot and a decoder in a separate program. The first test
 * walks one settings object through the choices: no picture, the system's picture, an unknown or
 * missing wallpaper, a scene and a video. The other two draw views into bitmaps and look at the
 * middle pixel, first after the desktop picture changes and then while the decoder is held back.
 */
#include "TessalyApp/Now/DesktopLook.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/DesktopPictures.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/Now/DisplayScreen.hpp"
#include "TessalyApp/Now/SceneStill.hpp"
#include "TessalyApp/Now/SystemWallpaperView.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyApp/Now/NowTestSupport.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// A picture of one colour, `width` by half as high, written as a PNG whatever the name says.
void write(const fs::path& file, Rgba8 colour, int width) {
    fs::create_directories(file.parent_path());
    Bitmap bitmap(width, width / 2);
    bitmap.fill(colour);
    const auto bytes = encodeImage(bitmap, ImageFormat::png);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
}

TEST(DesktopLook, PicturesOfWhatTheDesktopShows) {
    ManualMainLoopScope scope;
    NotificationCenter centre;
    auto server = VirtualWindowServer::make(scope.loop(), centre);
    testing::TemporaryDirectory root;
    // Twice the largest width allowed, so the check for 1600 below shows the reduction at work.
    write(root / "desktop.picture", {200, 10, 10, 255}, 3200);
    // Its width of 400 is what tells the thumbnail from the other pictures later on.
    write(root / "dice" / "thumb.jpg", {10, 200, 10, 255}, 400);
    fs::path sceneFile = root / "dice" / "scene.json";
    std::FILE* manifest = std::fopen(sceneFile.c_str(), "w");
    std::fputs(R"({"id": "dice", "title": "Dice"})", manifest);
    std::fclose(manifest);

    // The file of the missing entry is never written. The fallback folder lets the list be built
    // even without a catalogue folder; the test insists on that folder before it uses the clip.
    const std::vector<Wallpaper> catalog{
        {.id = "dice", .title = "Dice", .source = {.url = root / "dice", .kind = WallpaperSource::Kind::scene}},
        {.id = "missing", .title = "Missing", .source = {.url = root / "missing.png"}},
        {.id = "clip", .title = "Clip",
         .source = {.url = WallpaperCatalog::folder().value_or(root.path()) / "night-rain.mp4", .kind = WallpaperSource::Kind::video}}};
    WallpaperSettings wallpaper(testing::freshDefaults(), catalog, [](const Wallpaper&) { return true; });
    auto still = std::make_shared<SceneStill>();
    const auto thumbnails = ThumbnailCache::make(nullptr, tessaly::testing::pictureDecoder(), FilePresence::make(scope.loop()));
    const DesktopSources sources{.server = server, .still = still, .thumbnails = thumbnails};

    // No desktop picture: nothing, and the view shows its gradient.
    EXPECT_FALSE(DesktopLook::picture(wallpaper, sources, DesktopLook::Decode::now));
    const auto gradient = renderImage(AnyView(SystemWallpaperView{.sources = sources}), {.size = Size{40, 20}});
    // Samples the top row, where the gradient has its upper colour, with a little room for
    // rounding.
    EXPECT_NEAR(gradient.pixel(20, 0).r, 27, 2);
    EXPECT_NEAR(gradient.pixel(20, 0).b, 58, 2);

    ASSERT_TRUE(server->setDesktopImageURL((root / "desktop.picture").string(), *server->mainScreen()));
    const auto system = DesktopLook::picture(wallpaper, sources, DesktopLook::Decode::now);
    ASSERT_TRUE(system) << "an unknown extension is still read as a picture";
    EXPECT_EQ(system->width(), 1600) << "never larger than 1600 pixels";
    // Compares the pointers, not the pixels: both calls must hand out the same bitmap, so a second
    // decode would fail here.
    EXPECT_EQ(DesktopLook::systemPicture(*server, thumbnails.get(), DesktopLook::Decode::now), system) << "cached";

    wallpaper.setOn(true);
    // An id that the catalogue lacks falls back to the system's picture, whereas a known wallpaper
    // whose file is gone gives no picture at all. Falling back there would show something the user
    // did not pick.
    wallpaper.setSelectedID(std::string("gone"));
    EXPECT_EQ(DesktopLook::picture(wallpaper, sources, DesktopLook::Decode::now), system) << "a selection not in the catalogue";
    wallpaper.setSelectedID(std::string("missing"));
    EXPECT_FALSE(DesktopLook::picture(wallpaper, sources, DesktopLook::Decode::now)) << "a missing picture is not the system's";

    // A scene that does not run: its thumbnail; the running scene: its still.
    wallpaper.setSelectedID(std::string("dice"));
    // The still has no callbacks yet, so no scene counts as running and the scene folder's
    // thumbnail is used.
    const auto thumb = DesktopLook::picture(wallpaper, sources, DesktopLook::Decode::now);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width(), 400);
    auto captured = std::make_shared<const Bitmap>(12, 6);
    // Now the still names dice as the running scene, matching the selection, so its capture is
    // preferred to the thumbnail. The check again compares pointers, so it must be this very
    // bitmap.
    still->currentSceneID = [] { return std::optional<std::string>("dice"); };
    still->capture = [&](int) { return captured; };
    EXPECT_EQ(DesktopLook::picture(wallpaper, sources, DesktopLook::Decode::now), captured);

    // A video: its first frame.
    ASSERT_TRUE(WallpaperCatalog::folder());
    wallpaper.setSelectedID(std::string("clip"));
    const auto frame = DesktopLook::picture(wallpaper, sources, DesktopLook::Decode::now);
    ASSERT_TRUE(frame);
    EXPECT_GT(frame->width(), 0);
}

// The pixel at the middle of what `host` draws at `width` × `height`, brought up to date first.
Rgba8 centrePixel(ViewHost& host, int width, int height) {
    // The update has to come before the drawing, or the bitmap would show the view as it was
    // before the latest change.
    host.update();
    Bitmap shot(width, height);
    Canvas canvas(shot);
    host.draw(canvas);
    return shot.pixel(width / 2, height / 2);
}

// The desktop's own picture, changed while a view shows it (the user picked another in the
// desktop's settings, which the desktop's pictures post): the open view shows the new one without
// being made again.
TEST(DesktopLook, AChangedDesktopPictureReachesTheOpenView) {
    ManualMainLoopScope scope;
    NotificationCenter centre;
    auto server = VirtualWindowServer::make(scope.loop(), centre);
    testing::TemporaryDirectory root;
    const Rgba8 green{30, 160, 70, 255}, orange{230, 130, 20, 255};
    // Both files have the same size, so the colour of the middle pixel is what tells them apart.
    write(root / "first.png", green, 400);
    write(root / "second.png", orange, 400);
    ASSERT_TRUE(server->setDesktopImageURL((root / "first.png").string(), *server->mainScreen()));
    // The cache gets no loop here, and the picture is there at the first drawing. The test with
    // the slow decoder passes its loop and has to wait for the picture.
    const DesktopSources sources{.server = server, .thumbnails = ThumbnailCache::make(nullptr, tessaly::testing::pictureDecoder(), FilePresence::make(scope.loop()))};
    ViewHost host(AnyView(SystemWallpaperView{.sources = sources}), {}, scope.loop());
    host.setSize({80, 40});
    const auto middle = [&] { return centrePixel(host, 80, 40); };
    // Allows each channel to be off by 4, for rounding while decoding and scaling; green and
    // orange differ by far more.
    const auto near = [](Rgba8 a, Rgba8 b) {
        return std::abs(a.r - b.r) <= 4 && std::abs(a.g - b.g) <= 4 && std::abs(a.b - b.b) <= 4;
    };
    EXPECT_TRUE(near(middle(), green));

    ASSERT_TRUE(server->setDesktopImageURL((root / "second.png").string(), *server->mainScreen()));
    // The test posts the change itself, in the place of the desktop's pictures. The same host is
    // then drawn again, so the new colour can come only from the view having taken up the change.
    centre.post(std::string(kDesktopPicturesDidChange));
    EXPECT_TRUE(near(middle(), orange));
}

// On screen, a display card and the desktop's own picture do not wait for the picture decoder
// (a program of its own, here one that is slow to start): they show their stand-ins (the dark
// card, the dusk gradient), and the picture once it has been decoded.
TEST(DesktopLook, OnScreenPicturesComeFromASlowDecoderWithoutWaitingForIt) {
    ManualMainLoopScope scope;
    NotificationCenter centre;
    auto server = VirtualWindowServer::make(scope.loop(), centre);
    testing::TemporaryDirectory root;
    const Rgba8 green{20, 200, 40, 255};
    Bitmap bitmap(64, 40);
    bitmap.fill(green);
    writeImageFile(root / "green.png", bitmap, ImageFormat::png);
    const auto go = root / "go";
    {
        // Starts the real decoder once the test lets it go.
        std::ofstream slow(root / "slow-decoder");
        // Looks for the go file every 0.05 seconds, up to 400 times, so it gives up waiting after
        // about 20 seconds and starts the decoder anyway. The quoted arguments are passed on
        // unchanged.
        slow << "#!/bin/sh\nfor i in $(seq 400); do [ -e '" << go.string() << "' ] && break; sleep 0.05; done\n"
             << "exec '" << (fs::path(TESSALY_TOOLS_DIR) / IsolatedDecoder::kProgramName).string() << "' \"$@\"\n";
    }
    // The stream above is closed by the end of its block. The script must be complete on disk and
    // no longer open for writing before it is run.
    fs::permissions(root / "slow-decoder", fs::perms::owner_all);
    const auto decoder = std::make_shared<IsolatedDecoder>(IsolatedDecoder::Options{.program = root / "slow-decoder"});
    // With a loop given, decoding finishes later and the result arrives through that loop, so it
    // has to be turned for the picture to appear.
    const auto thumbnails = ThumbnailCache::make(&scope.loop(), decoder, FilePresence::make(scope.loop()));
    server->setDesktopImageURL((root / "green.png").string(), server->screens().front());
    const DesktopSources sources{.server = server, .thumbnails = thumbnails};
    const Wallpaper picked{.id = "green", .title = "Green", .source = {.url = root / "green.png"}};

    struct Case {
        const char* what;
        AnyView view;
    };
    const Case cases[] = {{"a display card", AnyView(DisplayScreen{.shows = DesktopShows::wallpaper(picked), .sources = sources})},
                          {"the desktop's own picture", AnyView(SystemWallpaperView{.sources = sources})}};
    for (const auto& c : cases) {
        ViewHost host(c.view, Environment{}, scope.loop());
        host.setSize({80, 50});
        const auto centre = [&] { return centrePixel(host, 80, 50); };
        const auto isGreen = [&](Rgba8 p) { return std::abs(p.r - green.r) + std::abs(p.g - green.g) + std::abs(p.b - green.b) < 12; };
        // The go file does not exist yet, so a green pixel here would mean the picture was
        // obtained before the decoder was let go.
        EXPECT_FALSE(isGreen(centre())) << c.what << ": waited for the decoder";
        // Creating the empty file is the signal; its content is not read.
        std::ofstream(go) << "";
        // Each check updates and draws the view again, so the wait ends as soon as the decoded
        // picture is really on screen.
        EXPECT_TRUE(scope.loop().runUntil([&] { return isGreen(centre()); }, 20)) << c.what << ": the picture never came";
        // Without this the second case would find the picture in the cache and be green at its
        // first drawing. Removing the go file then makes a decoder started for that case wait
        // again.
        thumbnails->removeAllObjects();
        fs::remove(go);
    }
}

} // namespace
} // namespace tessaly
