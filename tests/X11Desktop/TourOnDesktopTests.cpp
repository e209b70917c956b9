#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <cstdlib>

namespace tessaly::testing {
namespace {

// The light page colour of the tour, as the screen shows it.
bool looksLikeThePage(const platform::Bitmap& shot, int x, int y) {
    const auto pixel = shot.pixel(x, y);
    return pixel.r > 230 && pixel.g > 230 && pixel.b > 230;
}

// `tessaly --tour` opens the welcome tour on an X11 desktop, and quits cleanly on SIGTERM.
TEST(TourOnDesktop, TheTourFlagOpensTheTour) {
    TESSALY_START_X(x, {.compositor = false});
    TemporaryDirectory home;
    std::map<std::string, std::string> environment = {
        {"DISPLAY", x.display()},
        {"HOME", home.path().string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"PATH", "/usr/bin:/bin"},
    };
    auto app = platform::Process::launch(sanitized({.executable = TESSALY_APP_PATH,
                                          .arguments = {"--tour"},
                                          .environment = environment,
                                          .standardOutput = platform::ProcessStream::null,
                                          .standardError = platform::ProcessStream::null}));
    TestConnection connection(x.display());
    // The 760 x 610 window is centred on the screen; its middle shows the page.
    const auto shot = connection.screenshotWhen(
        [](const platform::Bitmap& picture) {
            const int cx = picture.width() / 2, cy = picture.height() / 2;
            return looksLikeThePage(picture, cx - 300, cy + 250) && looksLikeThePage(picture, cx + 300, cy - 250);
        },
        15);
    if (const char* keep = std::getenv("TESSALY_RENDER_DIR"))
        platform::writeImageFile(std::filesystem::path(keep) / "tour-on-x11.png", shot, platform::ImageFormat::png);
    const int cx = shot.width() / 2, cy = shot.height() / 2;
    EXPECT_TRUE(looksLikeThePage(shot, cx - 300, cy + 250));
    EXPECT_TRUE(looksLikeThePage(shot, cx + 300, cy - 250));
    // The corner of the screen is not the tour.
    EXPECT_FALSE(looksLikeThePage(shot, 2, shot.height() - 3));

    app->terminate();
    const auto ended = app->waitFor(30);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->succeeded());
}

} // namespace
} // namespace tessaly::testing
