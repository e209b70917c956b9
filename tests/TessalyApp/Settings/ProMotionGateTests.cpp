/*
 * Checks how a request to switch the display's full frame rate on or off is answered, what it
 * leaves in the settings and which note the General page shows for the result. Switching on from a
 * lower mode only asks for confirmation and leaves the mode alone. The mode from before is kept in
 * the defaults, which lets switching off return to it.
 */
#include "TessalyApp/SettingsModels/ProMotionGate.hpp"

#include "Platform/Windowing/Screen.hpp"
#include "TessalyApp/Settings/GeneralPage.hpp"
#include "tests/TessalyApp/SettingsWindow/SettingsTestSupport.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using Outcome = ProMotionGate::Outcome;

TEST(ProMotionGate, AnswersFromTheDisplayAndTheCurrentMode) {
    struct Case {
        bool on;
        FrameRateMode before;
        int maximum;
        Outcome outcome;
        FrameRateMode after;
    };
    // Sixty is the bound: a maximum of 60 is unsupported, while 61 already asks. Switching off
    // when the display's rate is not in use leaves the mode as it was.
    const Case cases[] = {
        {true, FrameRateMode::thirty, 120, Outcome::confirm, FrameRateMode::thirty},
        {true, FrameRateMode::display, 120, Outcome::done, FrameRateMode::display},
        {true, FrameRateMode::thirty, 60, Outcome::unsupported, FrameRateMode::thirty},
        {true, FrameRateMode::thirty, 61, Outcome::confirm, FrameRateMode::thirty},
        {false, FrameRateMode::sixty, 120, Outcome::done, FrameRateMode::sixty},
    };
    for (const auto& c : cases) {
        testing::SettingsFixture f;
        f.settings.setFrameRate(c.before);
        EXPECT_EQ(ProMotionGate::request(c.on, f.settings, c.maximum), c.outcome);
        EXPECT_EQ(f.settings.frameRate(), c.after);
    }
    // With no screens the answer falls back to 60, which counts as unsupported; otherwise the
    // fastest screen decides.
    EXPECT_EQ(ProMotionGate::displayMaximum({}), 60);
    EXPECT_EQ(ProMotionGate::displayMaximum({{.maximumFramesPerSecond = 60}, {.maximumFramesPerSecond = 144}}), 144);
}

// Off goes back to what the user had before the display's rate, also after a relaunch, and to
// thirty when nothing was recorded.
TEST(ProMotionGate, SwitchingOffPutsBackTheModeFromBefore) {
    testing::SettingsFixture f;
    f.settings.setFrameRate(FrameRateMode::sixty);
    f.settings.setFrameRate(FrameRateMode::display);
    // `reloaded` shares only the defaults with the first settings object, so sixty can only come
    // from what was stored.
    WeatherSettings reloaded(f.defaults);
    EXPECT_EQ(ProMotionGate::request(false, reloaded, 120), Outcome::done);
    EXPECT_EQ(reloaded.frameRate(), FrameRateMode::sixty);
    EXPECT_EQ(f.defaults.stringForKey("ui.frameRate"), "sixty");

    testing::SettingsFixture fresh;
    // Writing the key directly bypasses `setFrameRate`, so no earlier mode is recorded.
    fresh.defaults.set("ui.frameRate", std::string("display"));
    WeatherSettings stored(fresh.defaults);
    ProMotionGate::request(false, stored, 120);
    EXPECT_EQ(stored.frameRate(), FrameRateMode::thirty);
}

TEST(ProMotionGate, TheNoteFollowsTheDisplayModeAndLowPower) {
    testing::SettingsFixture f;
    EXPECT_EQ(GeneralPage::frameText(f.settings, 60), "This display shows at most 60 frames a second.");
    f.settings.setFrameRate(FrameRateMode::display);
    EXPECT_EQ(GeneralPage::frameText(f.settings, 120), "Rain and snow: the display's full rate, up to 120 frames a second.");
    // The mode is still the display's rate here; power saver takes precedence in the note.
    f.settings.setLowPowerMode(true);
    EXPECT_EQ(GeneralPage::frameText(f.settings, 120), "Power saver is on: 60 frames a second until it is off.");
}

} // namespace
} // namespace tessaly
