#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "TessalyApp/Onboarding/OnboardingPage.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Snapshots/OnboardingSnapshot.hpp"
#include "TessalyApp/Snapshots/SettingsSnapshot.hpp"
#include "TessalyApp/Snapshots/SnapshotModes.hpp"
#include "TessalyApp/Snapshots/UpdateSnapshot.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace tessaly {
namespace {

using CommandLine::SnapshotMode;
using SettingsSnapshot::SnapshotError;

platform::AnyView sample() {
    return platform::VStack(platform::HAlign::center, 4, {platform::AnyView(platform::Text("Rain")),
                                                          platform::AnyView(platform::Rectangle().frame({.width = 40, .height = 10}))})
        .padding(6);
}

// The writer returns the path it was given, draws both looks at the same size (twice the view's
// points) and in different colours, and writes a PNG file there and nothing else.
TEST(SnapshotWriter, WritesBothLooksAtTwiceTheSizeUnderTheGivenPath) {
    testing::TemporaryDirectory folder;
    const std::string light = folder.path().string() + "/light.png";
    const std::string dark = folder.path().string() + "//dark.png"; // a folder given with a trailing slash
    EXPECT_EQ(SettingsSnapshot::write(sample(), light, false), light);
    EXPECT_EQ(SettingsSnapshot::write(sample(), dark, true), dark);
    const auto lightPicture = platform::decodeImageFile(light);
    const auto darkPicture = platform::decodeImageFile(folder / "dark.png");
    const auto fits = SettingsSnapshot::draw(sample(), false);
    EXPECT_EQ(lightPicture.width(), fits.width());
    EXPECT_EQ(lightPicture.width(), darkPicture.width());
    EXPECT_EQ(lightPicture.height(), darkPicture.height());
    EXPECT_GE(lightPicture.width(), 2 * 52);
    EXPECT_NE(lightPicture, darkPicture);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) files.push_back(entry.path().filename());
    std::ranges::sort(files);
    EXPECT_EQ(files, (std::vector<std::string>{"dark.png", "light.png"})); // no temporary file left
}

// A picture that shows nothing is a failure naming its file, not a blank file; a missing folder
// is the file system's error.
TEST(SnapshotWriter, BlankPicturesAndMissingFoldersFail) {
    testing::TemporaryDirectory folder;
    const std::string blank = folder.path().string() + "/blank.png";
    try {
        SettingsSnapshot::write(platform::AnyView(platform::Rectangle().fill(platform::Color::rgb(0.2f, 0.3f, 0.4f)).frame({.width = 30, .height = 20})),
                                blank, false);
        ADD_FAILURE() << "a flat picture was written";
    } catch (const SnapshotError& error) {
        EXPECT_EQ(error.which, SnapshotError::Case::renderFailed);
        EXPECT_EQ(error.path, blank);
        EXPECT_STREQ(error.what(), ("renderFailed(\"" + blank + "\")").c_str());
    }
    EXPECT_FALSE(std::filesystem::exists(blank));
    EXPECT_THROW(SettingsSnapshot::write(sample(), folder.path().string() + "/no/such/folder.png", false), platform::ImageError);
}

// The lists of the four modes: 113 pictures in the full set (110 without a selected wallpaper),
// 8 of the panel (6 without a built-in picture), 5 of the lock screen, 10 of the update window;
// the Sky section's light picture listed once, where it is drawn the second time.
TEST(SnapshotModes, ListsOfEveryMode) {
    const auto count = [](SnapshotMode mode, SnapshotModes::Catalogue catalogue, bool live = false) {
        const auto names = SnapshotModes::names(mode, live, catalogue);
        std::set<std::string> unique(names.begin(), names.end());
        EXPECT_EQ(unique.size(), names.size()) << "a name listed twice";
        return names.size();
    };
    EXPECT_EQ(count(SnapshotMode::settings, {.hasSelected = true}), 113u);
    EXPECT_EQ(count(SnapshotMode::settings, {.hasSelected = false}), 110u);
    EXPECT_EQ(count(SnapshotMode::panel, {.hasPicture = true}), 8u);
    EXPECT_EQ(count(SnapshotMode::panel, {.hasPicture = false}), 6u);
    EXPECT_EQ(count(SnapshotMode::lockScreen, {}), 5u);
    EXPECT_EQ(count(SnapshotMode::update, {}), 10u);

    const auto full = SnapshotModes::names(SnapshotMode::settings, false, {.hasSelected = true});
    const auto at = [&](const std::string& name) { return std::ranges::find(full, name) - full.begin(); };
    EXPECT_LT(at("settings-weather-dark.png"), at("settings-sky.png"));
    EXPECT_EQ(at("settings-sky.png") + 1, at("settings-sky-dark.png"));
    EXPECT_EQ(full.front(), "glass-controls.png");
    EXPECT_EQ(full.back(), "onboarding-ready-dark.png");

    EXPECT_EQ(SnapshotModes::names(SnapshotMode::lockScreen, true, {}).front(), "lock-screen-player-live-dark.png");
    EXPECT_EQ(SnapshotModes::names(SnapshotMode::lockScreen, false, {}).back(), "lock-screen-cover-dark.png");
    // What a run did not draw is named, in list order.
    EXPECT_EQ(SnapshotModes::missing({"a.png", "b.png", "c.png"}, {"f/b.png", "g/a.png"}, "f"),
              (std::vector<std::string>{"a.png", "c.png"}));
}

// The moment the snapshots are drawn as on: a UTC time as YYYY-MM-DDTHH:MM:SSZ, or nothing.
TEST(SnapshotModes, ReadsTheMomentThePicturesAreDrawnAsOn) {
    EXPECT_EQ(SnapshotModes::parseDate("2026-12-16T12:00:00Z"), std::optional<double>(1797422400));
    EXPECT_EQ(SnapshotModes::parseDate("1970-01-01T00:00:00Z"), std::optional<double>(0));
    for (const char* text : {"", "today", "2026-12-16", "2026-12-16T12:00:00", "2026-12-16T12:00:00Z!",
                             "2026-02-30T12:00:00Z", "2026-13-01T00:00:00Z", "2026-12-16T24:00:00Z"})
        EXPECT_FALSE(SnapshotModes::parseDate(text)) << text;
}

// The update window's ten pictures, light before dark; without notes in the working folder the
// built-in sample is shown.
TEST(UpdateSnapshot, WritesTenPicturesLightBeforeDark) {
    testing::TemporaryDirectory folder;
    const auto paths = UpdateSnapshot::render(folder.path().string());
    std::vector<std::string> expected;
    for (const auto& name : UpdateSnapshot::names()) expected.push_back(folder.path().string() + "/" + name);
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(UpdateSnapshot::names()[1], "update-found-dark.png");
    EXPECT_EQ(platform::decodeImageFile(paths[0]).height(), 1280);
    EXPECT_EQ(platform::decodeImageFile(paths[6]).height(), 576);
}

// The tour's pictures come from fresh models; the only setting they change is the dark look, which
// is off again afterwards, whatever it was before.
TEST(OnboardingSnapshot, EveryPageInBothLooksAndTheLookPutBack) {
    testing::TemporaryDirectory folder;
    static std::atomic<int> counter = 0;
    const platform::UserDefaults defaults("onboarding-snapshot-" + std::to_string(counter++));
    WeatherSettings settings(defaults);
    settings.setDarkAppearance(true);
    WallpaperSettings wallpaper(defaults, {}, [](const Wallpaper&) { return true; });
    SoundSettings sound(defaults);
    const auto paths = OnboardingSnapshot::render({.settings = settings, .wallpaper = wallpaper, .sound = sound},
                                                  folder.path().string());
    ASSERT_EQ(paths.size(), 12u);
    EXPECT_EQ(paths[0], folder.path().string() + "/onboarding-welcome.png");
    EXPECT_EQ(paths[11], folder.path().string() + "/onboarding-ready-dark.png");
    EXPECT_FALSE(settings.darkAppearance());
    const auto picture = platform::decodeImageFile(paths[3]);
    EXPECT_EQ(picture.width(), 1520);
    EXPECT_EQ(picture.height(), 1220);
}

} // namespace
} // namespace tessaly
