// The documentation modes of the built program, as CI runs them: each mode into a temporary
// folder, every picture of its list written, a PNG of the expected pixel size that shows
// something, and the user's own settings untouched.
#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "TessalyApp/CommandLine.hpp"
#include "TessalyApp/Snapshots/SnapshotModes.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <sstream>

namespace tessaly {
namespace {

using CommandLine::SnapshotMode;

struct Run {
    std::vector<std::string> written; // the paths of the "wrote" lines
    std::string error;
    platform::ProcessTermination termination;
};

Run runMode(std::vector<std::string> arguments, const std::filesystem::path& folder) {
    auto process = platform::Process::launch({.executable = TESSALY_APP_PATH,
                                              .arguments = std::move(arguments),
                                              .workingDirectory = folder,
                                              .standardOutput = platform::ProcessStream::pipe,
                                              .standardError = platform::ProcessStream::pipe});
    Run run;
    std::istringstream lines(process->readToEnd());
    run.error = process->readErrorToEnd();
    run.termination = process->wait();
    for (std::string line; std::getline(lines, line);) {
        const std::string prefix = "tessaly: wrote ";
        EXPECT_TRUE(line.starts_with(prefix)) << line;
        if (line.starts_with(prefix)) run.written.push_back(line.substr(prefix.size()));
    }
    return run;
}

// The pixel size a picture must have: width and height, or only a width (0 height) where the
// height follows the content.
std::optional<std::pair<int, int>> expectedSize(const std::string& name) {
    const auto is = [&](const char* prefix) { return name.starts_with(prefix); };
    if (is("large/") || name == "settings-wallpaper-large-dark.png") return std::pair{3360, 2020};
    if (is("settings-deck") || is("settings-options-")) return std::pair{1720, 0};
    if (is("settings-")) return std::pair{2256, 1640};
    if (is("wallpaper-tiles-hover")) return std::pair{924, 0};
    if (is("menubar-icon")) return std::pair{632, 960};
    if (is("scene-glass-") && name != "scene-glass-refraction.png") return std::pair{2408, 2888};
    if (is("scene-customize")) return std::pair{2400, 1560};
    if (is("scene-")) return std::pair{2400, 1440};
    if (is("sky-")) return std::pair{1440, 900};
    if (is("update-checking") || is("update-up-to-date")) return std::pair{1240, 576};
    if (is("update-")) return std::pair{1240, 1280};
    if (is("onboarding-")) return std::pair{1520, 1220};
    if (is("panel-")) return std::pair{680, 0};
    if (is("lock-screen-")) return std::pair{2880, 1800};
    return std::nullopt; // drawn at its own size (the glass controls catalogue)
}

// Every picture of the mode's list was written, in order, as a PNG of its size that is not one
// flat colour.
void expectPictures(const Run& run, const std::filesystem::path& work, const std::string& folder,
                    const std::vector<std::string>& names) {
    ASSERT_EQ(run.termination, (platform::ProcessTermination{.status = 0})) << run.error;
    ASSERT_EQ(run.written.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& name = names[i];
        EXPECT_EQ(run.written[i], folder + "/" + name);
        platform::Bitmap picture;
        try {
            const auto bytes = platform::AtomicFile::read(work / folder / name);
            ASSERT_EQ(platform::sniffImageFormat({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}),
                      platform::ImageFormat::png)
                << name;
            picture = platform::decodeImageFile(work / folder / name);
        } catch (const std::exception& error) {
            ADD_FAILURE() << name << ": " << error.what();
            continue;
        }
        if (const auto size = expectedSize(name)) {
            EXPECT_EQ(picture.width(), size->first) << name;
            if (size->second) {
                EXPECT_EQ(picture.height(), size->second) << name;
            }
        }
        bool varies = false;
        const auto first = picture.pixel(0, 0);
        for (int y = 0; y < picture.height() && !varies; y += 3)
            for (int x = 0; x < picture.width() && !varies; x += 3) varies = picture.pixel(x, y) != first;
        EXPECT_TRUE(varies) << name << " is blank";
    }
}

std::vector<std::string> names(SnapshotMode mode, bool live = false) {
    return SnapshotModes::names(mode, live, {.hasSelected = true, .hasPicture = true});
}

TEST(SnapshotMode, update) {
    testing::TemporaryDirectory work;
    std::filesystem::create_directories(work / "pictures");
    expectPictures(runMode({"--update-snapshot", "pictures"}, work.path()), work.path(), "pictures",
                   names(SnapshotMode::update));
}

TEST(SnapshotMode, lockScreen) {
    testing::TemporaryDirectory work;
    // An option right after the flag is no folder: the pictures go into "docs".
    expectPictures(runMode({"--lock-screen-snapshot", "--settings"}, work.path()), work.path(), "docs", names(SnapshotMode::lockScreen));
    EXPECT_TRUE(std::filesystem::is_directory(work / "docs"));
}

TEST(SnapshotMode, panel) {
    testing::TemporaryDirectory work;
    expectPictures(runMode({"--panel-snapshot", "deep/panel"}, work.path()), work.path(), "deep/panel", names(SnapshotMode::panel));
}

// The full set runs on a scratch copy of the defaults: the user's settings file is the same
// byte for byte afterwards, and no suite of the run is left behind.
TEST(SnapshotMode, settings) {
    testing::TemporaryDirectory work;
    auto own = platform::UserDefaults::standard();
    own.set("snapshot.probe", platform::PropertyList(std::int64_t(7)));
    ASSERT_TRUE(own.synchronize());
    const auto folder = platform::Paths::config() / "tessaly";
    const auto before = platform::AtomicFile::read(folder / "tessaly.plist");

    expectPictures(runMode({"--snapshot", "out"}, work.path()), work.path(), "out", names(SnapshotMode::settings));

    EXPECT_EQ(platform::AtomicFile::read(folder / "tessaly.plist"), before);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "tessaly.plist") << entry.path();
}

} // namespace
} // namespace tessaly
