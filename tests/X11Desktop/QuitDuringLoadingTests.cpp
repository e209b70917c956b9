// Quitting tessaly while it still loads: a picture scene reading its picture, the gallery's
// thumbnails decoding, the gallery's catalogue coming in slowly from a loopback server. Each run
// starts tessaly on an X11 desktop, waits until that loading is under way, then quits it at a
// random moment, by SIGTERM or by Control+Q typed into its settings window through XTEST, and
// expects it to end with status 0: no work that finishes after the main loop has ended may touch
// what is gone.
//
// TESSALY_QUIT_RUNS sets the runs per kind of loading (4 by default, half of them by each way of
// quitting); tools/tessaly-quit-during-loading runs many and prints the counts.
// The loopback server's header comes before Xlib's, whose macros (None, Success) clash with it.
#include <httplib.h>

#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/DesktopWindowOf.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Process.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

namespace tessaly::testing {
namespace {

using platform::Process;
using platform::ProcessStream;
using platform::ProcessTermination;

constexpr int kDesktopWidth = 1024, kDesktopHeight = 768;
const std::string kSettingsTitle = "tessaly Settings";

// The gallery's catalogue on the loopback, sent a few bytes at a time over many seconds, so a
// refresh is still downloading whenever tessaly is quit.
class SlowCatalogue {
public:
    SlowCatalogue() {
        mServer.Get("/catalog.json", [this](const httplib::Request&, httplib::Response& response) {
            ++mRequests;
            response.set_chunked_content_provider("application/json", [this](std::size_t, httplib::DataSink& sink) {
                for (int i = 0; i < 200 && !mStopping; ++i) {
                    if (!sink.write(" ", 1)) return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                sink.done();
                return true;
            });
        });
        mPort = mServer.bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        while (!mServer.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SlowCatalogue() {
        mStopping = true;
        mServer.stop();
        mThread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(mPort) + "/"; }
    int requests() const { return mRequests; }

private:
    httplib::Server mServer;
    std::atomic<bool> mStopping = false;
    std::atomic<int> mRequests = 0;
    int mPort = 0;
    std::thread mThread;
};

enum class Quit { signal, controlQ };

// What is loading when tessaly is quit, and what tells from outside that the loading has
// started: the wallpaper's window showing its scene, the gallery opened, the catalogue asked for.
struct Loading {
    std::string name;
    std::string settings; // more entries of the settings file's dictionary
    bool showsScene = false;
    // Rain over the desktop: its frames are still being drawn on the GPU when the quit comes.
    bool raining = false;
    bool opensGallery = false;
    bool downloads = false;
};

std::string settingsFile(const std::string& entries, bool raining) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>onboardingCompleted</key><true/><key>askedAccessibilityOnce</key><true/>"
           "<key>weather.rainOn</key><" + std::string(raining ? "true" : "false") + "/><key>weather.snowOn</key><false/>"
           "<key>weather.firefliesOn</key><false/><key>weather.glassDropsOn</key><false/>"
           "<key>sound.ambientOn</key><false/>" +
           entries + "</dict></plist>\n";
}

class QuitDuringLoading : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "openbox", "dbus-daemon"})
            if (programPath(program).empty()) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        mX = std::make_unique<XvfbSession>(XvfbSession::Options{.width = kDesktopWidth, .height = kDesktopHeight,
                                                                .compositor = false, .sessionBus = true,
                                                                .windowManager = "openbox"});
        if (!mX->isRunning()) GTEST_SKIP() << "no X server: " << mX->failure();
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        mScreen = std::make_unique<TestConnection>(mX->display());
        if (const char* runs = std::getenv("TESSALY_QUIT_RUNS")) mRuns = std::max(1, std::atoi(runs));
    }

    // One run: a fresh home, tessaly started, the loading waited for, a random pause of up to a
    // second, the quit. How tessaly ended (none when it did not within 30 s), and its log.
    std::pair<std::optional<ProcessTermination>, std::string> run(const Loading& loading, Quit quit) {
        TemporaryDirectory home;
        std::filesystem::create_directories(home / "config/tessaly");
        std::filesystem::create_directories(home / "runtime");
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        const int requestsBefore = mCatalogue.requests();
        platform::AtomicFile::write(
            home / "config/tessaly/tessaly.plist",
            settingsFile(loading.settings + "<key>wallpaper.remoteBaseURL</key><string>" +
                         (loading.downloads ? mCatalogue.base() : std::string("http://127.0.0.1:9/")) +
                         "</string>",
                         loading.raining));
        const bool needsWindow = quit == Quit::controlQ || loading.opensGallery;
        std::vector<std::string> arguments;
        if (needsWindow) arguments.emplace_back("--settings");
        auto log = std::make_shared<std::string>();
        auto logMutex = std::make_shared<std::mutex>();
        auto app = Process::launch(sanitized({
            .executable = TESSALY_APP_PATH,
            .arguments = arguments,
            .environment = desktopSessionEnvironment(*mX, home.path()),
            .standardOutput = ProcessStream::null,
            .standardError = ProcessStream::pipe,
            .onErrorLine = [log, logMutex](std::string line) {
                std::lock_guard lock(*logMutex);
                *log += line + "\n";
            }}));
        const auto said = [&] {
            std::lock_guard lock(*logMutex);
            return *log;
        };
        const auto stop = [&](const std::string& why) {
            if (!app->termination()) app->kill();
            app->waitFor(5);
            return std::pair{std::optional<ProcessTermination>(), why + "\n" + said()};
        };

        Display* display = mScreen->get();
        const auto pid = app->processIdentifier();
        std::optional<ClientWindow> settings;
        if (needsWindow && !waitFor([&] { return bool(settings = shownWindow(display, pid, kSettingsTitle)); }, 30))
            return stop("the settings window did not show");
        if (loading.showsScene &&
            !waitFor([&] { return desktopWindowOf(display, pid, kDesktopWidth, kDesktopHeight) != 0; }, 30))
            return stop("the wallpaper window did not show");
        if (settings && (quit == Quit::controlQ || loading.opensGallery) && !activateAndWait(display, settings->id))
            return stop("the settings window never had the keyboard");
        XTestInput input(display);
        // Control+4: the wallpaper gallery, whose tiles decode their thumbnails as it shows.
        if (loading.opensGallery && !input.shortcut(XK_4)) return stop("no key for 4");
        if (loading.downloads && !waitFor([&] { return mCatalogue.requests() > requestsBefore; }, 30))
            return stop("the catalogue was never asked for");

        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(0, 1000)(mRandom)));
        if (quit == Quit::signal) app->terminate();
        else if (!input.shortcut(XK_q)) return stop("no key for q");
        const auto ended = waitForEnd(*app, 30);
        if (!ended) return stop("tessaly did not end");
        return {ended, said()};
    }

    std::unique_ptr<XvfbSession> mX;
    std::unique_ptr<TestConnection> mScreen;
    SlowCatalogue mCatalogue;
    std::mt19937 mRandom{std::random_device{}()};
    int mRuns = 4;
};

TEST_F(QuitDuringLoading, EndsWithStatusZeroWhateverIsLoading) {
    const std::vector<Loading> loadings = {
        {.name = "a picture scene's picture",
         .settings = "<key>wallpaper.on</key><true/><key>wallpaper.selected</key><string>liquify</string>"
                     "<key>wallpaper.followsPreset</key><false/><key>wallpaper.followsTime</key><false/>"
                     "<key>wallpaper.lockScreen</key><false/>",
         .showsScene = true,
         .raining = true},
        {.name = "the gallery's thumbnails", .opensGallery = true},
        {.name = "the gallery's catalogue download", .downloads = true},
    };
    for (const auto& loading : loadings) {
        int cleanEnds = 0;
        for (int i = 0; i < mRuns; ++i) {
            const Quit quit = i % 2 == 0 ? Quit::signal : Quit::controlQ;
            const auto [ended, log] = run(loading, quit);
            const std::string how = quit == Quit::signal ? "SIGTERM" : "Control+Q";
            if (ended == ProcessTermination{.status = 0}) ++cleanEnds;
            else
                ADD_FAILURE() << how << " during " << loading.name << " ended with "
                              << (!ended ? std::string("no end")
                                  : ended->reason == ProcessTermination::Reason::uncaughtSignal
                                      ? "signal " + std::to_string(ended->status)
                                      : "status " + std::to_string(ended->status))
                              << "; tessaly said:\n" << log;
        }
        std::cout << "quit during " << loading.name << ": " << cleanEnds << " of " << mRuns
                  << " runs ended with status 0\n";
    }
}

} // namespace
} // namespace tessaly::testing
