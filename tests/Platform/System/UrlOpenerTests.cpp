#include "Platform/Foundation/Log.hpp"
#include "Platform/System/RecordingUrlOpener.hpp"
#include "Platform/System/XdgUrlOpener.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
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
    EXPECT_EQ(opener.opened(), expected);
}

TEST(XdgUrlOpener, HandsTheAddressOverAsOneArgumentWithoutAShell) {
    testing::TemporaryDirectory folder;
    const auto program = folder / "xdg-open";
    const auto record = folder / "arguments";
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                           << (folder / "partial").string() << "'\nmv '"
                           << (folder / "partial").string() << "' '" << record.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);

    XdgUrlOpener opener(program);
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

    LogCapture capture;
    XdgUrlOpener missing(folder / "no-such-program");
    EXPECT_FALSE(missing.open("https://tessaly.example"));
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records().front().level, LogLevel::error);
}

} // namespace
} // namespace tessaly::platform
