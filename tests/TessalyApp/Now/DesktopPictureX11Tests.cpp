#include "TessalyApp/Now/DesktopLook.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/System/GnomeDesktopPictures.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "TessalyApp/Now/DisplayScreen.hpp"
#include "TessalyApp/Now/FullScreenPreview.hpp"
#include "TessalyApp/Now/SystemWallpaperView.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "tests/TessalyApp/Now/NowTestSupport.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace platform;

bool near(Rgba8 a, Rgba8 b) {
    return std::abs(a.r - b.r) <= 4 && std::abs(a.g - b.g) <= 4 && std::abs(a.b - b.b) <= 4;
}

// With tessaly's wallpaper off, the desktop's own picture is the one a picture setter put on the
// root (as feh and xsetroot do: the root's pixmap named by _XROOTPMAP_ID). Every place that shows
// "the desktop picture" shows it: the miniature of the sidebar card and the display cards, the
// Now page's hero and the full-screen preview; a new picture replaces it.
TEST(DesktopPictureOnX11, TheRootPictureOfAPictureSetterIsTheDesktopsPicture) {
    MainLoop loop;
    NotificationCenter centre;
    TESSALY_START_X(x, {.width = 640, .height = 400, .compositor = false});
    testing::TestConnection connection(x.display());
    const Rgba8 green{30, 160, 70, 255}, orange{230, 130, 20, 255};
    const auto first = testing::publishDesktopPicture(connection.get(), green, 640, 400);
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);

    WallpaperSettings wallpaper(testing::freshDefaults(), {}, [](const Wallpaper&) { return true; });
    ASSERT_FALSE(wallpaper.isOn());
    const DesktopSources sources{.server = server, .still = nullptr, .thumbnails = ThumbnailCache::make(nullptr, tessaly::testing::pictureDecoder(), FilePresence::make(loop))};
    // The root's pixels are read on a thread: the server answers none at once for a new pixmap,
    // and has the picture after a few turns of the loop.
    const auto readsAhead = [&](const char* when) {
        EXPECT_EQ(server->desktopImageURL(*server->mainScreen()), std::nullopt) << when;
        EXPECT_TRUE(loop.runUntil([&] { return server->desktopImageURL(*server->mainScreen()).has_value(); }, 10))
            << when;
    };
    const auto shows = [&](Rgba8 colour, const char* when) {
        const auto hero = renderImage(AnyView(SystemWallpaperView{.sources = sources}), {.size = Size{80, 50}});
        EXPECT_TRUE(near(hero.pixel(40, 25), colour)) << when << ": the Now hero";
        const auto card = renderImage(AnyView(DisplayScreen{.shows = DesktopShows::own(), .sources = sources}),
                                      {.size = Size{80, 50}});
        EXPECT_TRUE(near(card.pixel(40, 25), colour)) << when << ": a card's miniature";
        const auto look = DesktopLook::picture(wallpaper, sources, DesktopLook::Decode::now);
        ASSERT_TRUE(look) << when;
        EXPECT_TRUE(near(look->pixel(look->width() / 2, look->height() / 2), colour)) << when;
        const auto preview = FullScreenPreview::backdrop(wallpaper, 640, nullptr, *server, *tessaly::testing::pictureDecoder());
        ASSERT_EQ(preview.kind, FullScreenPreview::Backdrop::Kind::picture) << when << ": the full-screen preview";
        EXPECT_TRUE(near(preview.picture->pixel(preview.picture->width() / 2, preview.picture->height() / 2), colour))
            << when << ": the full-screen preview";
    };
    readsAhead("the first picture");
    shows(green, "the first picture");

    const auto second = testing::publishDesktopPicture(connection.get(), orange, 640, 400);
    XFreePixmap(connection.get(), first);
    readsAhead("a new picture");
    shows(orange, "a new picture");
    XFreePixmap(connection.get(), second);
}

// A picture setter puts a new picture on the root while the desktop's picture is on screen in
// tessaly (a compositing manager up, so the window server says nothing of it itself): the open
// view shows the new picture within a second or two, without being made again.
TEST(DesktopPictureOnX11, ANewRootPictureReachesTheOpenView) {
    MainLoop loop;
    NotificationCenter centre;
    TESSALY_START_X(x, {.width = 640, .height = 400, .compositor = true});
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const std::optional<std::string> kept = desktop ? std::optional<std::string>(desktop) : std::nullopt;
    ::unsetenv("XDG_CURRENT_DESKTOP");
    testing::TestConnection connection(x.display());
    const Rgba8 green{30, 160, 70, 255}, orange{230, 130, 20, 255};
    const auto first = testing::publishDesktopPicture(connection.get(), green, 640, 400);
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    const auto pictures = makeSystemDesktopPictures(server, tessaly::testing::pictureDecoder());
    const DesktopSources sources{.server = server, .thumbnails = ThumbnailCache::make(nullptr, tessaly::testing::pictureDecoder(), FilePresence::make(loop))};
    ViewHost host(AnyView(SystemWallpaperView{.sources = sources}), {}, loop);
    host.setSize({80, 50});
    const auto shows = [&](Rgba8 colour) {
        host.update();
        Bitmap bitmap(80, 50);
        Canvas canvas(bitmap);
        host.draw(canvas);
        return near(bitmap.pixel(40, 25), colour);
    };
    EXPECT_TRUE(loop.runUntil([&] { return shows(green); }, 5)) << "the first picture";

    const auto second = testing::publishDesktopPicture(connection.get(), orange, 640, 400);
    XFreePixmap(connection.get(), first);
    EXPECT_TRUE(loop.runUntil([&] { return shows(orange); }, 5)) << "the new picture";
    XFreePixmap(connection.get(), second);
    if (kept) ::setenv("XDG_CURRENT_DESKTOP", kept->c_str(), 1);
}

} // namespace
} // namespace tessaly
