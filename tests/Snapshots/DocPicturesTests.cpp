// The README's desktop pictures, as the tool makes them: the built program on an X server of the
// tool's own, each picture written into a temporary folder as a PNG of the screen's size that
// shows something.
#include "Platform/Foundation/Process.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace tessaly {
namespace {

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

TEST(DocPictures, TheDesktopPicturesAreWrittenAndShowSomething) {
    for (const char* program : {"Xvfb", "openbox", "xcompmgr", "xfce4-panel", "dbus-daemon", "dbus-send"})
        if (!onPath(program)) GTEST_SKIP() << "no " << program;
    testing::TemporaryDirectory work;
    auto process = platform::Process::launch({.executable = TESSALY_DOC_PICTURES_PATH,
                                              .arguments = {TESSALY_APP_PATH, (work / "docs").string(), "--desktop-only"},
                                              .standardOutput = platform::ProcessStream::pipe,
                                              .standardError = platform::ProcessStream::pipe});
    const std::string output = process->readToEnd();
    const std::string errors = process->readErrorToEnd();
    ASSERT_TRUE(process->wait().succeeded()) << errors;

    const std::vector<std::string> expected = {"desktop-snow.png",     "desktop-storm.png",   "desktop-glass.png",
                                               "desktop-sky-dusk.png", "desktop-scene.png",   "desktop-settings.png",
                                               "desktop-status-panel.png"};
    for (const auto& name : expected) {
        EXPECT_NE(output.find("wrote " + (work / "docs" / name).string()), std::string::npos) << name;
        platform::Bitmap picture;
        try {
            picture = platform::decodeImageFile(work / "docs" / name);
        } catch (const std::exception& error) {
            ADD_FAILURE() << name << ": " << error.what();
            continue;
        }
        EXPECT_EQ(picture.width(), 960) << name;
        EXPECT_EQ(picture.height(), 600) << name;
        // Not one flat colour, and not mostly one either (a desktop that never came up).
        std::map<std::uint32_t, int> colours;
        for (int y = 0; y < picture.height(); y += 6)
            for (int x = 0; x < picture.width(); x += 6) {
                const auto p = picture.pixel(x, y);
                ++colours[(std::uint32_t(p.r) << 16) | (std::uint32_t(p.g) << 8) | p.b];
            }
        int most = 0, all = 0;
        for (const auto& [colour, count] : colours) most = std::max(most, count), all += count;
        EXPECT_GT(colours.size(), 50u) << name << " is blank";
        EXPECT_LT(most, all * 9 / 10) << name << " is nearly one colour";
    }

    // The weather pictures show weather: where the plain desktop shows only its picture (below
    // the windows, right of the clock, between the terminal and the clock, as the tool places
    // them), flakes, streaks, the bolt and drops change pixels; without weather none change
    // there.
    struct Area {
        int x0, y0, x1, y1;
    };
    const Area desk[] = {{0, 520, 960, 575}, {880, 260, 960, 520}, {600, 100, 690, 320}};
    const auto plain = platform::decodeImageFile(work / "docs" / "desktop-plain.png");
    for (const char* name : {"desktop-snow.png", "desktop-storm.png", "desktop-glass.png"}) {
        const auto picture = platform::decodeImageFile(work / "docs" / name);
        ASSERT_EQ(picture.width(), plain.width()) << name;
        ASSERT_EQ(picture.height(), plain.height()) << name;
        int changed = 0, all = 0;
        for (const auto& area : desk)
            for (int y = area.y0; y < area.y1; y += 2)
                for (int x = area.x0; x < area.x1; x += 2, ++all) {
                    const auto a = picture.pixel(x, y), b = plain.pixel(x, y);
                    if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 48) ++changed;
                }
        std::cerr << name << ": " << 100.0 * changed / all << " % of the bare desktop changed\n";
        EXPECT_GT(changed, all / 200) << name << " shows no weather on the desktop";
    }
}

} // namespace
} // namespace tessaly
