// Files on a network share that stops answering hold nothing of tessaly back: a downloaded
// wallpaper whose file's look-up never answers, with the gallery shown or the wallpaper chosen at
// the start; a video whose opening never answers, chosen as the wallpaper; a cached gallery
// catalogue whose bytes never come. The share is the tests' FUSE file system, which answers
// interrupts only (as NFS mounted with "intr"); the built tessaly runs on Xvfb with Openbox,
// driven by XTEST and watched from outside: the settings window's answers to keys, what its
// gallery shows, the exit status, the stall watchdog's reports, and the share's own word of which
// thread it holds (never tessaly's main thread).
// The loopback server's header comes before Xlib's, whose macros (None, Success) clash with it.
#include <httplib.h>

#include "tests/X11Desktop/DesktopApp.hpp"
#include "tests/X11Desktop/SettingsSidebar.hpp"
#include "tests/X11Desktop/StuckWallpaperFile.hpp"

#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/Support/HangingShare.hpp"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches.
namespace hanging_share {

namespace fs = std::filesystem;

XvfbSession::Options desktop() {
    return {.width = kSidebarScreenWidth,
            .height = kSidebarScreenHeight,
            .sessionBus = true,
            .busStartsServices = false,
            .windowManager = "openbox"};
}

// The settings window of `app`, shown and given the keyboard; none (with the failure added) when not.
std::optional<ClientWindow> settingsWindowOf(const TestConnection& screen, DesktopApp& app) {
    std::optional<ClientWindow> window;
    if (!waitFor([&] { return bool(window = shownWindow(screen.get(), app.pid(), kSettingsWindowTitle)); }, 5)) {
        ADD_FAILURE() << "the settings window did not map within 5 s; tessaly said:\n" << app.log();
        return std::nullopt;
    }
    if (!activateAndWait(screen.get(), window->id)) {
        ADD_FAILURE() << "the settings window never had the keyboard";
        return std::nullopt;
    }
    return shownWindow(screen.get(), app.pid(), kSettingsWindowTitle);
}

enum class Quit { controlQ, signal };

struct HungWallpaper {
    const char* name;
    const char* id;
    const char* file; // its ending is the kind of wallpaper
    bool hangsOpening; // else its look-up hangs
    bool selectedAtStart;
    Quit quit;
};

// tessaly --settings with a downloaded wallpaper whose file is on a share that hangs: the Wallpaper
// page (Control+4) shows, Control+1 and Control+3 answer within 2 s each, and Control+Q or SIGTERM
// ends tessaly with status 0 within 3 s; its main thread never waits on the share.
TEST(HangingShare, AWallpaperOnAShareThatHangsHoldsNoKeyNorTheQuit) {
    for (const char* program : {"Xvfb", "openbox", "dbus-daemon"})
        if (!onPath(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    const HungWallpaper cases[] = {
        {"a picture whose look-up hangs, in the gallery", "hung-harbour", "harbour.jpg", false, false, Quit::controlQ},
        {"a picture whose look-up hangs, chosen at the start", "hung-harbour", "harbour.jpg", false, true, Quit::controlQ},
        {"a video whose opening hangs, chosen, Control+Q", "hung-drift", "drift.mp4", true, true, Quit::controlQ},
        {"a video whose opening hangs, chosen, SIGTERM", "hung-drift", "drift.mp4", true, true, Quit::signal},
    };
    XvfbSession x(desktop());
    if (!x.isRunning()) GTEST_SKIP() << "no X server: " << x.failure();
    TestConnection screen(x.display());
    XTestInput input(screen.get());
    for (const auto& wallpaper : cases) {
        SCOPED_TRACE(wallpaper.name);
        TemporaryDirectory data;
        const auto gallery = data / "tessaly/Wallpapers";
        fs::create_directories(gallery / "files");
        std::ofstream(gallery / "catalog.base") << stuckwallpaper::kGalleryBase;
        std::ofstream(gallery / "catalog.json")
            << R"({"collections": [{"id": "kept", "title": "Kept", "blurb": "Downloaded earlier."}],
                  "wallpapers": [{"id": ")"
            << wallpaper.id << R"(", "file": ")" << wallpaper.file << R"(", "title": "Hung", "collection": "kept",
                  "light": "dusk"}]})";
        const auto name = std::string(wallpaper.id) + fs::path(wallpaper.file).extension().string();
        // The library's folder of downloaded files is the share.
        HangingShare share({.hangGetattr = wallpaper.hangsOpening ? std::vector<std::string>{}
                                                                  : std::vector<std::string>{name},
                            .hangOpen = wallpaper.hangsOpening ? std::vector<std::string>{name}
                                                               : std::vector<std::string>{},
                            .at = gallery / "files"});
        if (!share.isMounted()) GTEST_SKIP() << "FUSE cannot be mounted here: " << share.failure();
        std::ofstream(share.source() / name) << "bytes that never come";

        std::string settings = stuckwallpaper::settingsChoosing(wallpaper.id);
        if (!wallpaper.selectedAtStart)
            settings = "<key>onboardingCompleted</key><true/><key>askedAccessibilityOnce</key><true/>"
                       "<key>weather.rainOn</key><false/><key>weather.snowOn</key><false/>"
                       "<key>sound.ambientOn</key><false/><key>wallpaper.on</key><false/>"
                       "<key>wallpaper.lockScreen</key><false/><key>wallpaper.remoteBaseURL</key><string>" +
                       std::string(stuckwallpaper::kGalleryBase) + "</string>";
        DesktopApp app(x, {.arguments = {"--settings"},
                           .environment = {{"XDG_DATA_HOME", data.path().string()}},
                           .settings = settings});
        const auto window = settingsWindowOf(screen, app);
        if (!window) continue;
        EXPECT_TRUE(sidebarAnswers(screen, input, *window, XK_4)) << "Control+4 went unanswered";
        EXPECT_TRUE(share.holdsWithin(5)) << "tessaly never reached the file on the share; it said:\n" << app.log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_TRUE(sidebarAnswers(screen, input, *window, XK_1)) << "Control+1 went unanswered";
        EXPECT_TRUE(sidebarAnswers(screen, input, *window, XK_3)) << "Control+3 went unanswered";
        EXPECT_FALSE(share.held(app.pid())) << "the share held tessaly's main thread; it said:\n" << share.said();

        const auto asked = std::chrono::steady_clock::now();
        if (wallpaper.quit == Quit::signal) app.process().sendSignal(SIGTERM);
        else EXPECT_TRUE(input.shortcut(XK_q)) << "no key for q";
        const auto ended = waitForEnd(app.process(), 3);
        EXPECT_TRUE(ended) << "tessaly did not end within 3 s; it said:\n" << app.log();
        if (ended) {
            EXPECT_TRUE(ended->succeeded()) << "status " << ended->status << "; tessaly said:\n" << app.log();
        }
        std::cerr << wallpaper.name << ": ended after "
                  << std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count() << " s\n";
    }
}

// A catalogue server on the loopback, with wallpapers of its own.
class CatalogueServer {
public:
    explicit CatalogueServer(std::string catalogue) : mCatalogue(std::move(catalogue)) {
        mServer.Get("/catalog.json", [this](const httplib::Request&, httplib::Response& response) {
            ++mRequests;
            response.set_content(mCatalogue, "application/json");
        });
        mPort = mServer.bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        while (!mServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~CatalogueServer() {
        mServer.stop();
        mThread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(mPort) + "/"; }
    int requests() const { return mRequests; }

private:
    std::string mCatalogue;
    httplib::Server mServer;
    std::atomic<int> mRequests = 0;
    int mPort = 0;
    std::thread mThread;
};

// The cached catalogue's bytes never come (its file is on a share whose reads hang): the server's
// catalogue shows in the gallery all the same, within 10 s of the Wallpaper page's showing. Its
// wallpapers' thumbnails, on disk already, are a magenta no other tile has.
TEST(HangingShare, ACachedCatalogueThatHangsKeepsNoServerCatalogueOut) {
    for (const char* program : {"Xvfb", "openbox", "dbus-daemon"})
        if (!onPath(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    constexpr platform::Rgba8 kMagenta{235, 20, 225, 255};
    std::string catalogue = R"({"collections": [{"id": "fresh", "title": "Fresh", "blurb": "From the server."}],
                               "wallpapers": [)";
    for (int i = 0; i < 6; ++i)
        catalogue += std::string(i ? "," : "") + R"({"id": "fresh)" + std::to_string(i) + R"(", "file": "fresh)" +
                     std::to_string(i) + R"(.jpg", "title": "Fresh", "collection": "fresh", "light": "day",
                     "thumb": "t/fresh)" + std::to_string(i) + R"(.png"})";
    catalogue += "]}";
    CatalogueServer server(catalogue);

    TemporaryDirectory data;
    const auto gallery = data / "tessaly/Wallpapers";
    fs::create_directories(gallery / "thumbs");
    std::ofstream(gallery / "catalog.base") << server.base();
    platform::Bitmap thumbnail(32, 20);
    thumbnail.fill(kMagenta);
    const auto bytes = platform::encodeImage(thumbnail, platform::ImageFormat::png);
    for (int i = 0; i < 6; ++i)
        std::ofstream(gallery / "thumbs" / ("fresh" + std::to_string(i) + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    HangingShare share({.hangRead = {"catalog.json"}});
    if (!share.isMounted()) GTEST_SKIP() << "FUSE cannot be mounted here: " << share.failure();
    std::ofstream(share.source() / "catalog.json") << catalogue;
    fs::create_symlink(share.mount() / "catalog.json", gallery / "catalog.json");

    XvfbSession x(desktop());
    if (!x.isRunning()) GTEST_SKIP() << "no X server: " << x.failure();
    TestConnection screen(x.display());
    XTestInput input(screen.get());
    DesktopApp app(x, {.arguments = {"--settings"},
                       .environment = {{"XDG_DATA_HOME", data.path().string()}},
                       .settings = "<key>onboardingCompleted</key><true/><key>askedAccessibilityOnce</key><true/>"
                                   "<key>weather.rainOn</key><false/><key>weather.snowOn</key><false/>"
                                   "<key>sound.ambientOn</key><false/><key>wallpaper.on</key><false/>"
                                   "<key>wallpaper.lockScreen</key><false/><key>wallpaper.remoteBaseURL</key><string>" +
                                   server.base() + "</string>"});
    const auto window = settingsWindowOf(screen, app);
    ASSERT_TRUE(window);
    EXPECT_TRUE(share.holdsWithin(10)) << "tessaly never read the cached catalogue; it said:\n" << app.log();
    EXPECT_TRUE(sidebarAnswers(screen, input, *window, XK_4)) << "Control+4 went unanswered";
    const auto magenta = [&] {
        const auto picture = windowPicture(screen.screenshot(), *window);
        int count = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const auto p = picture.pixel(x, y);
                count += std::abs(p.r - kMagenta.r) < 16 && std::abs(p.g - kMagenta.g) < 16 &&
                         std::abs(p.b - kMagenta.b) < 16;
            }
        return count > 400;
    };
    EXPECT_TRUE(waitFor(magenta, 10)) << "the server's catalogue did not show within 10 s (asked "
                                      << server.requests() << " times); tessaly said:\n"
                                      << app.log();
    EXPECT_FALSE(share.held(app.pid())) << "the share held tessaly's main thread; it said:\n" << share.said();
    app.process().sendSignal(SIGTERM);
    const auto ended = waitForEnd(app.process(), 3);
    ASSERT_TRUE(ended) << "SIGTERM did not end tessaly within 3 s";
    EXPECT_TRUE(ended->succeeded()) << "status " << ended->status;
}

} // namespace hanging_share
} // namespace tessaly::testing
