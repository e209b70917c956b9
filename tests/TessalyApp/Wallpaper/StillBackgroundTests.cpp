#include "TessalyApp/Wallpaper/StillBackground.hpp"

#include "Platform/Foundation/ProgramAnswer.hpp"
#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/GSettingsDesktopBackground.hpp"
#include "Platform/System/GnomeDesktopPictures.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>

#include <unistd.h>

namespace tessaly {
namespace {

using platform::DesktopBackground;
using platform::GnomeDesktopPictures;

// A desktop whose background setting is a value in memory, with every setting it was given.
class MemoryBackground final : public platform::DesktopBackgroundSetter {
public:
    explicit MemoryBackground(DesktopBackground start) : current(std::move(start)) {}
    std::optional<DesktopBackground> background() const override { return current; }
    bool setBackground(const DesktopBackground& background) override {
        if (refuses) return false;
        current = background;
        history.push_back(background);
        return true;
    }
    DesktopBackground current;
    std::vector<DesktopBackground> history;
    bool refuses = false;
};

std::string freshSuite() {
    static std::atomic<int> counter = 0;
    return "still-background-test-" + std::to_string(counter++);
}

platform::Bitmap plain(platform::Rgba8 color) {
    platform::Bitmap bitmap(16, 10);
    bitmap.fill(color);
    return bitmap;
}

std::filesystem::path shownFile(const DesktopBackground& background) {
    return GnomeDesktopPictures::pathOfFileURI(background.pictureURI).value_or("");
}

std::filesystem::path programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const auto candidate = std::filesystem::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) files.push_back(entry.path());
    return files;
}

class StillBackgroundTest : public ::testing::Test {
protected:
    const DesktopBackground user{.pictureURI = "file:///usr/share/backgrounds/gnome/blobs-l.svg",
                                 .pictureURIDark = "file:///usr/share/backgrounds/gnome/blobs-d.svg"};
    testing::TemporaryDirectory home;
    std::filesystem::path folder = home.path() / "Background";
    platform::UserDefaults defaults{freshSuite()};
    std::shared_ptr<MemoryBackground> desktop = std::make_shared<MemoryBackground>(user);
};

// Every picture gets a new name (the desktop reloads only a changed one), both looks name it, the
// one it replaces is gone, and switching off gives the user's two pictures back.
TEST_F(StillBackgroundTest, EachPictureGetsANewFileAndTheUsersComesBack) {
    StillBackground background(desktop, folder, defaults);
    std::vector<std::filesystem::path> shown;
    for (const auto color : {platform::Rgba8{255, 0, 0, 255}, platform::Rgba8{0, 0, 255, 255}}) {
        ASSERT_TRUE(background.showPicture(plain(color)));
        const auto file = shownFile(desktop->current);
        EXPECT_EQ(desktop->current.pictureURIDark, desktop->current.pictureURI);
        EXPECT_EQ(background.shown(), file);
        EXPECT_EQ(filesIn(folder), std::vector{file}) << "the earlier picture is deleted";
        const auto decoded = platform::decodeImageFile(file);
        EXPECT_EQ(decoded.pixel(3, 3).b, color.b);
        shown.push_back(file);
    }
    EXPECT_NE(shown[0], shown[1]);

    // A picture file is copied; the same file again changes nothing.
    const auto picture = home.path() / "Photo.JPG";
    platform::writeImageFile(picture, plain({0, 200, 0, 255}), platform::ImageFormat::jpeg);
    ASSERT_TRUE(background.showFile(picture));
    const auto copy = shownFile(desktop->current);
    EXPECT_EQ(copy.parent_path(), folder);
    EXPECT_EQ(copy.extension(), ".jpg");
    EXPECT_EQ(platform::AtomicFile::read(copy), platform::AtomicFile::read(picture));
    const auto settings = desktop->history.size();
    EXPECT_TRUE(background.showFile(picture));
    EXPECT_EQ(desktop->history.size(), settings);

    background.restore();
    EXPECT_EQ(desktop->current, user);
    EXPECT_TRUE(filesIn(folder).empty());
    EXPECT_FALSE(defaults.object(StillBackground::kSavedKey));
    EXPECT_TRUE(std::filesystem::exists(picture)) << "only the folder's own files are deleted";
}

// What the user chose while tessaly showed its picture stays; a refused picture leaves no file;
// a run that ended without restoring is mended by the next one.
TEST_F(StillBackgroundTest, KeepsTheUsersLaterChoiceAndMendsAnEarlierRun) {
    {
        StillBackground background(desktop, folder, defaults);
        ASSERT_TRUE(background.showPicture(plain({10, 20, 30, 255})));
        const DesktopBackground chosen{.pictureURI = "file:///home/someone/beach.png",
                                       .pictureURIDark = "file:///home/someone/beach.png"};
        desktop->current = chosen;
        background.restore();
        EXPECT_EQ(desktop->current, chosen);
        EXPECT_TRUE(filesIn(folder).empty());
    }
    desktop->current = user;
    {
        StillBackground crashed(desktop, folder, defaults);
        desktop->refuses = true;
        EXPECT_FALSE(crashed.showPicture(plain({10, 20, 30, 255})));
        EXPECT_EQ(desktop->current, user);
        EXPECT_TRUE(filesIn(folder).empty());
        desktop->refuses = false;
        ASSERT_TRUE(crashed.showPicture(plain({10, 20, 30, 255})));
        // Ends here without restore(), as a killed process would.
    }
    StillBackground next(desktop, folder, defaults);
    // A second picture in the next run keeps the user's, not the one the first run left.
    ASSERT_TRUE(next.showPicture(plain({40, 50, 60, 255})));
    EXPECT_EQ(filesIn(folder).size(), 1u);
    next.restore();
    EXPECT_EQ(desktop->current, user);
    EXPECT_TRUE(filesIn(folder).empty());
}

// GNOME's real background setting, in GSettings' key-file backend under this test's own
// configuration folder, read back with the desktop's own `gsettings` tool.
TEST(GSettingsDesktopBackground, SetsAndGivesBackGnomesBackground) {
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    const auto tool = programOnPath("gsettings");
    if (tool.empty()) GTEST_SKIP() << "no gsettings tool";
    const auto gsettings = [&](std::vector<std::string> arguments) -> std::optional<std::string> {
        const auto outcome = platform::Process::run({.executable = tool, .arguments = std::move(arguments),
                                                     .standardError = platform::ProcessStream::null});
        if (!outcome.termination.succeeded()) return std::nullopt;
        auto text = outcome.output;
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return platform::ProgramAnswer::stringLiteral(text).value_or(text);
    };
    const auto get = [&](const char* key) {
        return gsettings({"get", "org.gnome.desktop.background", key}).value_or("(unreadable)");
    };

    // The user's own pictures, one per look, with a quote in a name. Written before this process
    // reads the setting: the key-file backend reads its file once, at first use.
    const std::string light = "file:///pictures/it's%20light.png", dark = "file:///pictures/dark.png";
    if (!gsettings({"set", "org.gnome.desktop.background", "picture-uri", GnomeDesktopPictures::quoted(light)}))
        GTEST_SKIP() << "GNOME's desktop schemas are not installed";
    ASSERT_TRUE(gsettings({"set", "org.gnome.desktop.background", "picture-uri-dark", GnomeDesktopPictures::quoted(dark)}));

    const auto setting = platform::GSettingsDesktopBackground::make();
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->background(), (DesktopBackground{light, dark}));
    testing::TemporaryDirectory home;
    const auto folder = home.path() / "Background";
    platform::UserDefaults defaults(freshSuite());
    StillBackground background(setting, folder, defaults);
    ASSERT_TRUE(background.showPicture(plain({200, 120, 40, 255})));
    const auto first = get("picture-uri");
    EXPECT_EQ(get("picture-uri-dark"), first);
    const auto file = GnomeDesktopPictures::pathOfFileURI(first);
    ASSERT_TRUE(file) << first;
    EXPECT_TRUE(background.isOurs(first));
    EXPECT_TRUE(std::filesystem::is_regular_file(*file));
    ASSERT_TRUE(background.showPicture(plain({20, 120, 240, 255})));
    EXPECT_NE(get("picture-uri"), first);
    EXPECT_FALSE(std::filesystem::exists(*file));
    background.restore();
    EXPECT_EQ(get("picture-uri"), light);
    EXPECT_EQ(get("picture-uri-dark"), dark);
}

} // namespace
} // namespace tessaly
