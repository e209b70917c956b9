// The README's pictures, as the tool makes them: the desktop pictures (the built program on an X
// server of the tool's own) written into a temporary folder as PNGs of the screen's size that show
// something; and every picture committed in docs/ matching what the tool makes now.
#include "Platform/Foundation/Process.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <unistd.h>

namespace tessaly {
namespace {

// Where `program` is on PATH; empty when it is not.
std::string pathOf(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (::access((folder + "/" + program).c_str(), X_OK) == 0) return folder + "/" + program;
    return {};
}
bool onPath(const std::string& program) { return !pathOf(program).empty(); }

const char* const kDesktopPrograms[] = {"Xvfb", "openbox", "xcompmgr", "xfce4-panel", "dbus-daemon", "dbus-send"};

// Runs the tool into `docs` with `extra` arguments; its standard output, or a failure. With
// `daysAhead`, under faketime with the clock moved that many days on.
std::string makePictures(const std::filesystem::path& docs, std::vector<std::string> extra = {}, int daysAhead = 0) {
    std::vector<std::string> arguments = {TESSALY_APP_PATH, docs.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::string executable = TESSALY_DOC_PICTURES_PATH;
    std::optional<std::map<std::string, std::string>> environment;
    if (daysAhead) {
        arguments.insert(arguments.begin(), {"-f", "+" + std::to_string(daysAhead) + "d", executable});
        executable = pathOf("faketime");
        // faketime loads its library first, which an AddressSanitizer build refuses unless told;
        // the library only wraps the clock, which the runtime leaves alone.
        environment.emplace();
        for (char** variable = environ; *variable; ++variable) {
            const std::string entry(*variable);
            if (const auto equals = entry.find('='); equals != std::string::npos)
                (*environment)[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        auto& asan = (*environment)["ASAN_OPTIONS"];
        asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
    }
    auto process = platform::Process::launch({.executable = executable,
                                              .arguments = arguments,
                                              .environment = environment,
                                              .standardOutput = platform::ProcessStream::pipe,
                                              .standardError = platform::ProcessStream::pipe});
    const std::string output = process->readToEnd();
    const std::string errors = process->readErrorToEnd();
    EXPECT_TRUE(process->wait().succeeded()) << errors;
    return output;
}

TEST(DocPictures, TheDesktopPicturesAreWrittenAndShowSomething) {
    for (const char* program : kDesktopPrograms)
        if (!onPath(program)) GTEST_SKIP() << "no " << program;
    testing::TemporaryDirectory work;
    const std::string output = makePictures(work / "docs", {"--desktop-only"});
    ASSERT_FALSE(::testing::Test::HasFailure());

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

// How far a fresh picture may stray from the committed one: both are averaged over square blocks
// of `block` pixels, and at most `share` of the blocks may differ by more than `perChannel` in a
// colour channel.
struct Tolerance {
    int block;
    int perChannel;
    double share;
};

// The documentation modes draw the same picture on every run, up to the rasteriser's rounding
// and the text's antialiasing. The desktop pictures are live: their weather falls where it will
// (flakes, drops, the bolt, snow piling on windows and the panel), so only the layout is held to
// them: the windows, the panel, the sky and the wallpaper, seen in 24-pixel blocks.
Tolerance toleranceFor(const std::string& name) {
    if (name.starts_with("desktop-")) return {24, 40, 0.06};
    return {1, 24, 0.002};
}

struct Difference {
    double share = 0; // of the blocks that differ by more than the tolerance
    int worst = 0;    // the largest channel difference of a block
};

Difference compare(const platform::Bitmap& a, const platform::Bitmap& b, const Tolerance& tolerance) {
    Difference difference;
    const int n = tolerance.block;
    int blocks = 0, off = 0;
    for (int by = 0; by + n <= a.height(); by += n)
        for (int bx = 0; bx + n <= a.width(); bx += n, ++blocks) {
            int sums[2][3] = {};
            for (int y = by; y < by + n; ++y)
                for (int x = bx; x < bx + n; ++x) {
                    const auto p = a.pixel(x, y), q = b.pixel(x, y);
                    sums[0][0] += p.r, sums[0][1] += p.g, sums[0][2] += p.b;
                    sums[1][0] += q.r, sums[1][1] += q.g, sums[1][2] += q.b;
                }
            int worst = 0;
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(sums[0][c] - sums[1][c]) / (n * n));
            difference.worst = std::max(difference.worst, worst);
            if (worst > tolerance.perChannel) ++off;
        }
    difference.share = blocks ? double(off) / blocks : 0;
    return difference;
}

// Each picture of `names` made into `docs` looks like the committed one of that name.
void expectLikeCommitted(const std::filesystem::path& docs, const std::set<std::string>& names) {
    const std::filesystem::path committed = TESSALY_DOCS_DIR;
    for (const auto& name : names) {
        const auto old = platform::decodeImageFile(committed / name);
        const auto now = platform::decodeImageFile(docs / name);
        ASSERT_EQ(old.width(), now.width()) << name;
        ASSERT_EQ(old.height(), now.height()) << name;
        const auto tolerance = toleranceFor(name);
        const auto difference = compare(old, now, tolerance);
        std::cerr << name << ": " << 100 * difference.share << " % of the blocks differ, at most by "
                  << difference.worst << '\n';
        EXPECT_LE(difference.share, tolerance.share)
            << name << " is stale: make the pictures again (tools/tessaly-make-doc-pictures) and commit them";
    }
}

// Every picture committed in docs/ is one the tool makes now, and looks like it; every picture the
// tool makes is committed.
TEST(DocPictures, TheCommittedPicturesMatchAFreshRun) {
    for (const char* program : kDesktopPrograms)
        if (!onPath(program)) GTEST_SKIP() << "no " << program;
    testing::TemporaryDirectory work;
    makePictures(work / "docs");
    ASSERT_FALSE(::testing::Test::HasFailure());

    std::set<std::string> fresh, kept;
    for (const auto& entry : std::filesystem::directory_iterator(work / "docs")) fresh.insert(entry.path().filename());
    for (const auto& entry : std::filesystem::directory_iterator(TESSALY_DOCS_DIR))
        if (entry.path().extension() == ".png") kept.insert(entry.path().filename());
    EXPECT_EQ(fresh, kept) << "the tool's pictures and the committed ones differ in name";
    std::set<std::string> both;
    std::ranges::set_intersection(fresh, kept, std::inserter(both, both.end()));
    expectLikeCommitted(work / "docs", both);
}

// The documentation modes' pictures do not age: made with the clock months ahead, they still
// match the committed ones (the tool fixes their day, time and place).
TEST(DocPictures, TheModesPicturesMatchOnLaterDays) {
    if (!onPath("faketime")) GTEST_SKIP() << "no faketime";
    for (const int days : {30, 180}) {
        SCOPED_TRACE(std::to_string(days) + " days ahead");
        testing::TemporaryDirectory work;
        makePictures(work / "docs", {"--modes-only"}, days);
        if (::testing::Test::HasFailure()) return;
        std::set<std::string> made;
        for (const auto& entry : std::filesystem::directory_iterator(work / "docs"))
            if (entry.path().extension() == ".png") made.insert(entry.path().filename());
        EXPECT_TRUE(made.contains("settings-sky-dark.png"));
        expectLikeCommitted(work / "docs", made);
    }
}

} // namespace
} // namespace tessaly
