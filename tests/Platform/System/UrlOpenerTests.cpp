/*
 * Tests the URL openers from two sides: a recording opener shows which addresses are let through,
 * and an XdgUrlOpener is pointed at small shell scripts written into a temporary directory. The
 * scripts run as processes of their own, so a test learns the outcome by polling: for a file in
 * one case, for a callback on a manually driven loop in the other. Both polls give up after ten
 * seconds, so a lost result fails the checks that follow and does not hang the run.
 */
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/System/RecordingUrlOpener.hpp"
#include "Platform/System/XdgUrlOpener.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace tessaly::platform {
namespace {

namespace fs = std::filesystem;

TEST(UrlOpener, OpensHttpAndHttpsOnly) {
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://tessaly.example/changelog", true},
        {"http://tessaly.example", true},
        {"HTTPS://tessaly.example/privacy?from=app#top", true},
        {"https://user@tessaly.example:8443/", true},
        {"mailto:support@tessaly.example", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://tessaly.example/", false},
        {"tessaly-scene://dice", false},
        {"https:///no-host", false},
        {"https://:443/", false},
        {"https://tessaly.example/a page", false},
        {"https://tessaly.example/\nsecond line", false},
        {"--help https://tessaly.example", false},
        {"tessaly.example", false},
        {"", false},
    };
    RecordingUrlOpener opener;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(opener.open(c.url), c.opens) << c.url;
        if (c.opens) expected.push_back(c.url);
    }
    // Comparing the whole list also proves that refused addresses leave no entry and that accepted
    // ones are kept unchanged and in order, such as the upper-case HTTPS scheme.
    EXPECT_EQ(opener.opened(), expected);
}

TEST(XdgUrlOpener, HandsTheAddressOverAsOneArgumentWithoutAShell) {
    testing::TemporaryDirectory folder;
    const auto program = folder / "xdg-open";
    const auto record = folder / "arguments";
    // The script prints one argument per line, so a split address would show as extra lines. It
    // writes to "partial" and then renames it: the poll below takes the record's existence as
    // proof that it is complete.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                           << (folder / "partial").string() << "'\nmv '"
                           << (folder / "partial").string() << "' '" << record.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);

    XdgUrlOpener opener(program);
    // The query is full of characters a shell would act on; the quotes around c, for one, would be
    // stripped. Only an address passed on untouched matches the recorded line.
    const std::string url = "https://tessaly.example/changelog?q=$(touch%20x);a=`id`&b='c'";
    ASSERT_TRUE(opener.open(url));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::stringstream arguments;
    arguments << std::ifstream(record).rdbuf();
    EXPECT_EQ(arguments.str(), url + "\n");
    EXPECT_FALSE(fs::exists(folder / "x"));

    EXPECT_FALSE(opener.open("file:///etc/passwd"));

    // Capturing begins after the refused file address, so the single record expected below belongs
    // to the program that cannot be started.
    LogCapture capture;
    XdgUrlOpener missing(folder / "no-such-program");
    EXPECT_FALSE(missing.open("https://tessaly.example"));
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records().front().level, LogLevel::error);
}

// An opener that fails (no browser) is heard on the loop with what it said, and what it said
// never reaches our standard error.
TEST(XdgUrlOpener, AFailingOpenerIsReportedNotPrinted) {
    testing::TemporaryDirectory folder;
    const auto program = folder / "xdg-open";
    std::ofstream(program) << "#!/bin/sh\necho 'xdg-open: no method available for opening' \"$1\" >&2\nexit 3\n";
    fs::permissions(program, fs::perms::owner_all);

    MainLoop loop(MainLoop::ClockKind::manual);
    XdgUrlOpener opener(program, &loop);
    std::vector<std::pair<std::string, std::string>> failures;
    opener.setFailureHandler([&](const std::string& url, const std::string& reason) { failures.emplace_back(url, reason); });

    ::fflush(stderr);
    // A child process inherits descriptor 2 itself, so swapping C++ streams would not catch its
    // output. The duplicate keeps the real standard error so that it can be put back afterwards.
    const int saved = ::dup(2);
    const auto errors = folder / "stderr";
    const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 2);
    ASSERT_TRUE(opener.open("https://tessaly.example/notes"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (failures.empty() && std::chrono::steady_clock::now() < deadline) {
        // The failure arrives through the loop, so the handler can run only while the loop is
        // pumped here.
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);

    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, "https://tessaly.example/notes");
    EXPECT_NE(failures[0].second.find("no method available"), std::string::npos) << failures[0].second;
    EXPECT_EQ(fs::file_size(errors), 0u);
}

} // namespace
} // namespace tessaly::platform
