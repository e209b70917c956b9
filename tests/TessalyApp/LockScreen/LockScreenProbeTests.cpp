/*
 * Runs the lock screen probe against a virtual window server and session, then reads back the log
 * and PNG files it leaves in a temporary folder. The fixture's context carries the folder and a
 * fixed date, and that date sets both the report heading and the picture's file name, so the tests
 * can compare exact text. The checks cover which windows a report names, that titles stay out of
 * it, how old reports are trimmed, and what a window entry with nothing filled in turns into.
 */
#include "TessalyApp/LockScreen/LockScreenProbe.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/System/VirtualSession.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace platform;
namespace fs = std::filesystem;

// The same recognisable title goes on each window built here, so one search for "Secret" in the
// log shows whether a title leaked.
OtherWindow other(std::int64_t number, std::string owner, std::int32_t pid, bool onScreen,
                  std::int32_t layer = 0) {
    OtherWindow window;
    window.info = {.number = number,
                   .ownerPID = pid,
                   .ownerName = std::move(owner),
                   .name = "Secret Title",
                   .layer = layer,
                   .alpha = 1.0,
                   .bounds = Rect{0, 0, 1512, 982},
                   .isOnScreen = onScreen};
    return window;
}

std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

struct ProbeFixture : ::testing::Test {
    ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    NotificationCenter centre;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(scope.loop(), centre);
    std::shared_ptr<VirtualSession> session = std::make_shared<VirtualSession>();
    // 1.7e9 seconds after the epoch is 2023-11-14T22:13:20Z, the heading the tests look for.
    LockScreenProbe::Context context{
        .server = server, .session = session, .folder = folder.path(), .date = 1.7e9};
    ProbeFixture() {
        // A small screen keeps the pictures cheap.
        auto screen = VirtualWindowServer::defaultScreen();
        screen.frame = screen.visibleFrame = Rect{0, 0, 64, 40};
        screen.backingScaleFactor = 1;
        server->setScreens({screen});
    }
};

TEST_F(ProbeFixture, AReportListsWindowsWithoutTheirTitles) {
    // One window per case: on screen, off screen but owned by the login window, and off screen
    // with another owner. The last must not appear in the report.
    server->setOtherWindows({other(10, "loginwindow", 90, true, 2147483628),
                             other(11, "loginwindow", 90, false), other(12, "Mail", 300, false)});
    session->setScreenLocked(true);
    context.ourSpaces = {{401, 7}, {1999, 3}};
    const auto log = LockScreenProbe::run(context);
    const auto text = AtomicFile::read(log);
    EXPECT_TRUE(text.starts_with("=== 2023-11-14T22:13:20Z  session locked: true\n")) << text;
    EXPECT_NE(text.find("tessaly's own spaces (level: id): 401: 7, 1999: 3\n"), std::string::npos);
    EXPECT_NE(text.find("On screen, front to back (1):\n  #10 "), std::string::npos) << text;
    EXPECT_NE(text.find("(1):\n  #11 "), std::string::npos)
        << "only the login window's off-screen window";
    EXPECT_EQ(text.find("Mail"), std::string::npos);
    EXPECT_EQ(text.find("Secret"), std::string::npos) << "titles are never recorded";
    // Both spaces come from ourSpaces, which is given as level then id, so {1999, 3} is printed as
    // space 3 with level 1999.
    EXPECT_NE(
        text.find("Spaces (2):\n  space 3  level=1999  type=-1\n  space 7  level=401  type=-1\n"),
        std::string::npos);
    EXPECT_TRUE(fs::exists(folder / "lock-screen-probe-1700000000.png"));
}

TEST_F(ProbeFixture, TheLogKeepsTheNewestReportsAndTheirPictures) {
    // Two runs more than the limit, one second apart, so the reports stamped ...000 and ...001
    // must drop out together with their pictures, and ...002 is the oldest left.
    for (int i = 0; i < LockScreenProbe::kMaximumReports + 2; ++i) {
        context.date = 1.7e9 + i;
        LockScreenProbe::run(context);
    }
    const auto text = AtomicFile::read(LockScreenProbe::logFile(folder.path()));
    EXPECT_EQ(count(text, "=== "), static_cast<std::size_t>(LockScreenProbe::kMaximumReports));
    EXPECT_FALSE(fs::exists(folder / "lock-screen-probe-1700000000.png"));
    EXPECT_FALSE(fs::exists(folder / "lock-screen-probe-1700000001.png"));
    EXPECT_TRUE(fs::exists(folder / "lock-screen-probe-1700000002.png"));
    EXPECT_EQ(text.find("=== 2023-11-14T22:13:21Z"), std::string::npos);

    // With the log gone, the next run must start a new one holding a single report.
    fs::remove(LockScreenProbe::logFile(folder.path()));
    LockScreenProbe::run(context);
    EXPECT_EQ(count(AtomicFile::read(LockScreenProbe::logFile(folder.path())), "=== "), 1u);
}

TEST(LockScreenProbe, WindowsFromIncompleteEntries) {
    const auto windows = LockScreenProbe::windows({WindowInfo{}});
    ASSERT_EQ(windows.size(), 1u);
    // A default-built entry is kept, not dropped, and compares equal to a default Window.
    EXPECT_EQ(windows[0], (LockScreenProbe::Window{}));
    EXPECT_EQ(windows[0].owner, "?");
    EXPECT_EQ(windows[0].alpha, 1.0);
}

} // namespace
} // namespace tessaly
