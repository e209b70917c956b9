/*
 * Builds the weather settings' panels, decks, preview and whole page inside test hosts, and checks
 * the settings they write against the texts and accessibility elements they show. Interaction
 * tests look an element up by its label, click its centre or adjust it, then read the settings
 * object back. Settings are also changed directly, to see the views follow; where a changed state
 * has to be drawn first, the test calls update or advances the host's time before it reads. A few
 * tests skip the views and call the panels' static text and layout functions with plain numbers.
 */
#include "Platform/System/ScreenCapture.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/Settings/ControlDeck.hpp"
#include "TessalyApp/Settings/MockDesktopStandIn.hpp"
#include "TessalyApp/Settings/PresetKey.hpp"
#include "TessalyApp/Settings/PresetsDeck.hpp"
#include "TessalyApp/SettingsModels/PreviewModel.hpp"
#include "TessalyApp/Settings/WeatherOptionsPanel.hpp"
#include "TessalyApp/Settings/WeatherPage.hpp"
#include "TessalyApp/Settings/WeatherPreview.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Effects/LightningEffect.hpp"
#include "TessalyEngine/Overlay/WeatherPreviewView.hpp"
#include "tests/TessalyApp/Glass/GlassTestSupport.hpp"
#include "tests/TessalyApp/Settings/SettingsPageFixture.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace platform;

// The result refers into the tree passed in, so with a temporary tree it must be used within the
// same statement. A missing label records a failure but does not stop the test: the caller gets an
// empty element, which is static so that the reference outlives the call.
const AccessibilityElement& element(const AccessibilityElement& tree, std::string_view label) {
    const auto* found = tree.find(label);
    EXPECT_TRUE(found) << "no element " << label;
    static const AccessibilityElement none;
    return found ? *found : none;
}

// The readouts' element (the section caption "Playing" comes first).
std::string playingValue(const AccessibilityElement& tree) {
    // The caption and the readouts share one label, so the header trait is what tells them apart;
    // a plain find by label could return the caption instead.
    for (const auto* found : tree.flattened())
        if (found->label == "Playing" && !found->hasTrait(AccessibilityTraits::header)) return found->value;
    // A text that none of the expectations use, so a missing readout shows up as a failed
    // comparison with a readable value.
    return "(none)";
}

// Compares whole text records, not parts of them: a sentence is found only if it is drawn as one
// record with exactly this wording.
bool hasText(ViewHost& host, std::string_view wanted) {
    for (const auto& record : host.displayList().records)
        if (const auto* text = std::get_if<TextRecord>(&record); text && text->text == wanted) return true;
    return false;
}

// switchFor over plain numbers: what a position shows and what a choice writes.
TEST(WeatherOptionSwitches, ShowTheFirstEqualValueAndWriteExactlyTheChosenOne) {
    struct Case {
        std::vector<double> values;
        double bound;
        int shown;
    };
    // The second row stores 0.25, which equals none of the options, so position 0 is shown. The
    // third lists 0.5 twice, and the first of the two, position 1, is shown.
    for (const Case& c : std::vector<Case>{{{0, 0.5, 1}, 0.5, 1}, {{0, 0.5, 1}, 0.25, 0}, {{0, 0.5, 0.5}, 0.5, 1}}) {
        // Both closures of the binding hold the same shared number, so the switch reads back what
        // it wrote. The write counter is captured by reference and must outlive the binding, which
        // it does within one round of the loop.
        auto stored = std::make_shared<double>(c.bound);
        int writes = 0;
        const Binding<double> value([stored] { return *stored; }, [stored, &writes](const double& v) {
            *stored = v;
            ++writes;
        });
        const SlideSwitch control = WeatherOptionsPanel::switchFor<double>(
            "Size", c.values, [](const double& v) { return std::to_string(v); }, value, 62);
        EXPECT_EQ(control.selection.get(), c.shown);
        EXPECT_EQ(control.options.size(), c.values.size());
        // The switch writes only a position other than the one it shows.
        SlideSwitch::choose(control.selection, control.options.size(), c.shown);
        // A count is needed beside the value: writing the same number again would leave the stored
        // value equal and go unnoticed.
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(*stored, c.bound);
        // The comparison is by position, not by value. In the third row position 2 also holds 0.5,
        // yet it differs from the shown position 1, so one write is counted although the stored
        // number stays the same.
        SlideSwitch::choose(control.selection, control.options.size(), 2);
        if (c.shown != 2) {
            EXPECT_EQ(writes, 1);
            EXPECT_EQ(*stored, c.values[2]);
        }
    }
}

TEST(WeatherOptionsPanel, DropSizesSelectTheOptionOfTheirBand) {
    struct Case {
        double stored;
        double snapped;
        const char* label;
    };
    // Both edges belong to the middle band: 0.3 and 0.7 snap to 0.5, while 0.29 goes down to 0 and
    // 0.71 goes up to 1.
    for (const Case& c : std::vector<Case>{{0.2, 0, "Fine"},
                                           {0.29, 0, "Fine"},
                                           {0.3, 0.5, "Medium"},
                                           {0.31, 0.5, "Medium"},
                                           {0.7, 0.5, "Medium"},
                                           {0.71, 1, "Thick"}}) {
        EXPECT_EQ(WeatherOptionsPanel::snappedDropSize(c.stored), c.snapped) << c.stored;
        EXPECT_EQ(WeatherOptionsPanel::dropSizeLabel(c.stored), c.label) << c.stored;
    }
    SettingsPageFixture f;
    f.settings.setRainDropSize(0.2);
    GlassHost host(WeatherOptionsPanel{.settings = f.settings}, {900, 240});
    EXPECT_EQ(element(host.tree(), "Size").value, "Fine");
    EXPECT_DOUBLE_EQ(f.settings.rainDropSize(), 0.2) << "showing the band writes nothing";
    // The step starts from the band shown, not from the stored number: 0.2 shows as Fine, the next
    // option is Medium, so 0.5 is written rather than something a little above 0.2.
    element(host.tree(), "Size").adjust(AdjustmentDirection::increment);
    EXPECT_DOUBLE_EQ(f.settings.rainDropSize(), 0.5);
}

// Placement decides which controls exist at all: behind the windows the catch switch is gone from
// the tree, while the On glass key is still there but a click on it must leave glass drops off.
TEST(WeatherOptionsPanel, BehindTheWindowsTheGlassKeysRestAndTheNotesExplain) {
    SettingsPageFixture f;
    f.settings.setPlacement(WeatherPlacement::behindWindows);
    GlassHost host(WeatherOptionsPanel{.settings = f.settings}, {900, 240});
    EXPECT_EQ(host.tree().find("Catch rain"), nullptr);
    EXPECT_TRUE(hasText(host.host, "On the wallpaper, behind your windows."));
    EXPECT_TRUE(hasText(host.host, "Drops on the glass need the rain in front of your windows."));
    host.click(centre(element(host.tree(), "On glass").frame));
    EXPECT_FALSE(f.settings.glassDropsOn());

    // In front again, the catch switch is back, bound to the shown weather's own setting.
    element(host.tree(), "Falls").adjust(AdjustmentDirection::decrement);
    EXPECT_EQ(f.settings.placement(), WeatherPlacement::overWindows);
    // One step forward from catching is not catching. Rain and snow keep separate settings, so
    // snow must still read true after rain was switched off, until its own switch is moved.
    element(host.tree(), "Catch rain").adjust(AdjustmentDirection::increment);
    EXPECT_FALSE(f.settings.windowsCatchRain());
    EXPECT_TRUE(f.settings.windowsCatchSnow());
    f.settings.setSelectedWeather(WeatherKind::snow);
    element(host.tree(), "Catch snow").adjust(AdjustmentDirection::increment);
    EXPECT_FALSE(f.settings.windowsCatchSnow());
}

// Walks Refract through refusal, grant and switching off. The setting turns on only after
// permission is given; a refusal leaves it off and raises a flag that swaps the explaining note
// for one about the desktop's privacy settings.
TEST(WeatherOptionsPanel, RefractAsksForScreenRecordingEachTimeUntilAllowed) {
    SettingsPageFixture f;
    NotificationCenter notifications;
    auto server = VirtualWindowServer::make(f.scope.loop(), notifications);
    auto capture = std::make_shared<ScreenCapture>(*server);
    capture->setPermission(false);
    // Permission is missing and a request does not change that, which plays a user who declines.
    // The request is still counted, and that is how the test sees that it was made.
    capture->setGrantsPermissionOnRequest(false);
    GlassHost host(WeatherOptionsPanel{.settings = f.settings, .capture = capture}, {900, 240});

    // Looks the key up again for each press, so the click lands on its present frame even if a
    // changed note has moved the layout.
    const auto pressRefract = [&] { host.click(centre(element(host.tree(), "Refract").frame)); };
    pressRefract();
    EXPECT_FALSE(f.settings.realRefraction());
    EXPECT_TRUE(f.settings.refractionNeedsPermission());
    EXPECT_EQ(capture->permissionRequestCount(), 1);
    host.host.update();
    EXPECT_TRUE(hasText(host.host, "Allow tessaly to record the screen in your desktop's privacy settings, then "
                                   "turn Refract on again."));
    // From here a request succeeds. The second press must ask again rather than remember the
    // refusal, so the count goes from 1 to 2 and the flag is cleared.
    capture->setGrantsPermissionOnRequest(true);
    pressRefract();
    EXPECT_TRUE(f.settings.realRefraction());
    EXPECT_FALSE(f.settings.refractionNeedsPermission());
    EXPECT_EQ(capture->permissionRequestCount(), 2);
    EXPECT_TRUE(hasText(host.host, "Refract shows what is behind each drop (asks for permission to record the "
                                   "screen)."));
    pressRefract();
    EXPECT_FALSE(f.settings.realRefraction());
    EXPECT_EQ(capture->permissionRequestCount(), 2) << "switching off asks nobody";
}

TEST(WeatherOptionsPanel, EachWeatherShowsItsOwnSections) {
    SettingsPageFixture f;
    GlassHost host(WeatherOptionsPanel{.settings = f.settings}, {1000, 400});
    EXPECT_EQ(host.tree().find("Rain options")->frame.height, 225);
    f.settings.setSelectedWeather(WeatherKind::fireflies);
    // Time has to pass after the weather changes, so that the new sections are measured and not a
    // state in between.
    host.advance(0.5);
    const auto tree = host.tree();
    // An assertion that ends the test, because the next line dereferences the result.
    ASSERT_NE(tree.find("Fireflies options"), nullptr);
    EXPECT_LT(tree.find("Fireflies options")->frame.height, 112);
    EXPECT_TRUE(hasText(host.host, "Fireflies"));
    EXPECT_FALSE(hasText(host.host, "Lightning"));

    // The snow's second row is captioned By hand only in that mode (the switch shows it too).
    const auto byHandTexts = [&] {
        // Counts instead of asking hasText, since the switch draws the same words as one of its
        // options: 1 is the switch alone, 2 is the switch and the caption.
        int count = 0;
        for (const auto& record : host.host.displayList().records)
            if (const auto* text = std::get_if<TextRecord>(&record); text && text->text == "By hand") ++count;
        return count;
    };
    f.settings.setSelectedWeather(WeatherKind::snow);
    host.advance(0.5);
    EXPECT_EQ(byHandTexts(), 1);
    f.settings.setSnowmanMode(SnowmanMode::byHand);
    host.host.update();
    EXPECT_EQ(byHandTexts(), 2);
    EXPECT_TRUE(hasText(host.host, "Press on deep snow and drag along it: a snowball rolls up and grows. Carry it "
                                   "onto a bigger one; three make a snowman."));
}

TEST(ControlDeck, TextsOfTheReadoutsAndTheWindDial) {
    for (const auto& [wind, text] : std::vector<std::pair<double, std::string>>{
             {0.004, "0"}, {0.005, "+1"}, {-0.18, "-18"}, {0.18, "+18"}, {-0.004, "0"}, {1, "+100"}})
        EXPECT_EQ(ControlDeck::windText(wind), text) << wind;
    EXPECT_EQ(ControlDeck::particlesText(12000), "9999");
    EXPECT_EQ(ControlDeck::particlesText(7), "   7");
    EXPECT_EQ(ControlDeck::framesText(59.5), " 60");
    EXPECT_EQ(ControlDeck::framesText(120), "120");

    SettingsPageFixture f;
    // The line is put together from the weather's name, the kind for rain, and "off" when the
    // selected weather is switched off. Snow and fireflies add no kind, so lit fireflies give the
    // bare name.
    EXPECT_EQ(ControlDeck::modeText(f.settings), "Rain \u00B7 Steady");
    f.settings.setRainKind(RainKind::storm);
    f.settings.setRainOn(false);
    EXPECT_EQ(ControlDeck::modeText(f.settings), "Rain \u00B7 Storm \u00B7 off");
    f.settings.setSelectedWeather(WeatherKind::snow);
    EXPECT_EQ(ControlDeck::modeText(f.settings), "Snow \u00B7 off");
    f.settings.setFirefliesOn(true);
    f.settings.setSelectedWeather(WeatherKind::fireflies);
    EXPECT_EQ(ControlDeck::modeText(f.settings), "Fireflies");
}

TEST(ControlDeck, KeysPickAndSwitchTheWeatherAndTheWindDialResets) {
    SettingsPageFixture f;
    auto paused = std::make_shared<bool>(false);
    // The deck gets its pause state as a binding. Stateful keeps that state in the shared flag, so
    // the test can read what the Pause key wrote.
    GlassHost host(Stateful<bool>{paused,
                                  [&](Binding<bool> binding) {
                                      return AnyView(ControlDeck{.settings = f.settings, .paused = binding});
                                  }},
                   {900, 220});
    const auto press = [&](std::string_view key) { host.click(centre(element(host.tree(), key).frame)); };
    press("Rain"); // ringed and on: off, still ringed
    EXPECT_FALSE(f.settings.rainOn());
    EXPECT_TRUE(element(host.tree(), "Rain").hasTrait(AccessibilityTraits::selected));
    press("Snow"); // off and not ringed: ringed and on
    EXPECT_EQ(f.settings.selectedWeather(), WeatherKind::snow);
    EXPECT_TRUE(f.settings.snowOn());
    // Switched on through the settings, because pressing the key would also ring it, and the case
    // wanted here is a weather that is on but not ringed.
    f.settings.setFirefliesOn(true);
    press("Fireflies"); // on and not ringed: only ringed
    EXPECT_TRUE(f.settings.firefliesOn());
    EXPECT_EQ(f.settings.selectedWeather(), WeatherKind::fireflies);
    press("Pause");
    EXPECT_TRUE(*paused);

    f.settings.setLowPowerMode(true);
    host.host.update();
    EXPECT_TRUE(hasText(host.host, "Frames/s \u00B7 low power"));

    f.settings.setWind(-0.6);
    const Rect wind = element(host.tree(), "Wind").frame;
    // Two clicks with click counts 1 and 2 make a double click, which takes the dial from -0.6
    // back to its resting value of 0.18.
    host.click(centre(wind), Mods::none, 1);
    host.click(centre(wind), Mods::none, 2);
    EXPECT_DOUBLE_EQ(f.settings.wind(), 0.18);
}

// Holds what a presets deck needs and shows it on request. The host starts empty, so a test can
// set the pinned preset, the dock flag or the sound first and then call show. The host is the last
// member and is therefore destroyed first, before the presets and the settings that its deck works
// with.
struct DeckFixture : SettingsPageFixture {
    std::optional<WeatherPreset> pinned;
    bool dockFound = false;
    std::shared_ptr<PresetSwitch> presets = std::make_shared<PresetSwitch>();
    GlassHost host{EmptyView(), {900, 520}};

    DeckFixture() {
        // The odd amount also serves as a mark of the user's own weather: tests look for 0.42
        // again after a preset has been switched off.
        settings.setRainAmount(0.42); // matches no preset
    }
    void show() {
        host.host.setRoot(PresetsDeck{.settings = settings,
                                      .sound = sound,
                                      .center = center,
                                      .pinned = pinned,
                                      .dockFound = dockFound,
                                      .presets = presets});
        host.host.update();
    }
    const WeatherPreset& preset(std::string_view id) {
        for (const auto& p : WeatherPreset::all())
            if (p.id == id) return p;
        // An unknown id throws, which GoogleTest reports as a failure of the running test.
        throw std::runtime_error("no preset");
    }
    void press(std::string_view label) { host.click(centre(element(host.tree(), label).frame)); }
};

TEST(PresetsDeck, WithoutAMatchNothingIsLitAndOffRests) {
    DeckFixture f;
    f.show();
    const auto tree = f.host.tree();
    // With no preset matched, the readout's second half comes from the sound centre's summary;
    // once a station plays, its title takes that place.
    EXPECT_EQ(playingValue(tree), "No preset, " + f.center->summary());
    EXPECT_FALSE(element(tree, "Switch preset off").isEnabled);
    for (const auto& preset : WeatherPreset::all()) EXPECT_EQ(element(tree, preset.title).value, "Off");
    EXPECT_EQ(PresetsDeck::keysAreaHeight(), 234);

    f.music->play(Station::builtIn()[0]);
    // The station was started behind the deck's back, so the host is updated before the tree is
    // read again.
    f.host.host.update();
    EXPECT_EQ(playingValue(f.host.tree()), "No preset, " + Station::builtIn()[0].title);
}

// A preset key toggles: the first press applies the preset and keeps the user's weather, the
// second brings that weather back and stops the sound. The last lines reach the same end through
// the separate Off key.
TEST(PresetsDeck, PressingALitPresetGoesBackLikeOff) {
    DeckFixture f;
    f.show();
    const auto& rainy = f.preset("rainy-window");
    f.press(rainy.title);
    EXPECT_EQ(WeatherPreset::active(f.settings)->id, "rainy-window");
    EXPECT_EQ(element(f.host.tree(), rainy.title).value, "On");
    EXPECT_TRUE(element(f.host.tree(), "Switch preset off").isEnabled);
    const bool playsStation = rainy.sound.station.has_value();
    // States both directions at once: something was played exactly when the preset names a station
    // and preset music is switched on. The check holds whichever station the preset has, even
    // none.
    EXPECT_EQ(!f.music->played.empty(), playsStation && f.sound.presetMusic());

    // The performer is shared by the whole process, so what earlier presses left is cleared; the
    // list compared below then holds the second press alone.
    HapticFeedbackPerformer::defaultPerformer().clear();
    f.press(rainy.title);
    EXPECT_DOUBLE_EQ(f.settings.rainAmount(), 0.42) << "the user's own weather is back";
    EXPECT_FALSE(f.center->playing());
    EXPECT_EQ(GlassHost::haptics(), std::vector<HapticPattern>{HapticPattern::generic});

    f.press(rainy.title);
    f.press("Switch preset off");
    EXPECT_DOUBLE_EQ(f.settings.rainAmount(), 0.42);
}

// The snow column says where snow settles: on the panel, or on the dock where one is found.
TEST(PresetsDeck, TheSnowNoteNamesTheDockOnlyWhereOneIsFound) {
    // A fresh fixture for each value, since the flag is handed to the deck when it is shown.
    for (const bool dock : {false, true}) {
        DeckFixture f;
        f.dockFound = dock;
        f.show();
        std::vector<std::string> texts;
        for (const auto& record : f.host.host.displayList().records)
            if (const auto* text = std::get_if<TextRecord>(&record)) texts.push_back(text->text);
        const std::string note = std::string("Snow settles on the ") + (dock ? "dock" : "panel") +
                                 " and on windows. A snowman takes a little while to build itself.";
        EXPECT_NE(std::find(texts.begin(), texts.end(), note), texts.end()) << note;
    }
}

// Pinning affects only what is shown as lit. The settings still hold 0.42 and match no preset, so
// a key can read On while no preset is active.
TEST(PresetsDeck, APinnedPresetShowsWhateverTheSettingsSay) {
    DeckFixture f;
    f.pinned = f.preset("rainy-window");
    f.show();
    EXPECT_EQ(element(f.host.tree(), f.pinned->title).value, "On");
    // The press still decides by the settings: they match no preset, so it switches on.
    f.press(f.pinned->title);
    EXPECT_EQ(WeatherPreset::active(f.settings)->id, "rainy-window");
}

TEST(PresetsDeck, WithoutMusicKeysShowTheirOwnSoundAndStationsStop) {
    DeckFixture f;
    f.sound.setPresetMusic(false);
    // A station is already playing before the press, so that the press has something to stop.
    f.music->play(Station::builtIn()[0]);
    f.show();
    for (const auto& preset : WeatherPreset::all()) {
        // Builds the key twice to compare its symbols. Without music the symbol depends on whether
        // the preset has an ambient sound; the music note is checked only for presets that name a
        // station.
        const PresetKey withMusic{.preset = preset, .hasMusic = preset.sound.station.has_value()};
        const PresetKey without{.preset = preset, .hasMusic = false};
        EXPECT_EQ(without.symbol(), preset.sound.ambient ? "speaker.wave.2" : "speaker.slash") << preset.id;
        if (preset.sound.station) {
            EXPECT_EQ(withMusic.symbol(), "music.note");
        }
    }
    const auto& preset = f.preset("rainy-window");
    f.press(preset.title);
    EXPECT_FALSE(f.center->playing()) << "a preset without music stops the station";
    // The deck is used here as a plain value, without a host, just to read its sound line. The
    // line must say something, but must not name the preset's station while preset music is off.
    const std::string line =
        PresetsDeck{.settings = f.settings, .sound = f.sound, .center = f.center}.soundText();
    EXPECT_FALSE(line.empty());
    if (preset.sound.station) {
        for (const auto& station : Station::builtIn())
            if (station.id == *preset.sound.station) {
                EXPECT_EQ(line.find(station.title), std::string::npos);
            }
    }
}

// Polling is a switch, not a count: start is called twice and one stop ends it. Time is moved by
// hand on the fixture's loop, so a second of polling passes without waiting.
TEST(PreviewModel, PollsOnlyBetweenStartAndStopAndOnlyPublishesChanges) {
    SettingsPageFixture f;
    NotificationCenter centre;
    auto server = VirtualWindowServer::make(f.scope.loop(), centre);
    auto model = PreviewModel::make(f.scope.loop());
    int changes = 0;
    auto subscription = model->objectWillChange.publisher().sink([&] { ++changes; });
    auto view = WeatherPreviewView::make({320, 200}, server);
    model->setView(view);
    model->start();
    model->start();
    EXPECT_TRUE(model->isPolling());
    f.scope.loop().advance(1);
    EXPECT_EQ(changes, 0) << "an idle preview publishes nothing";
    model->stop();
    EXPECT_FALSE(model->isPolling());
    model->start();
    EXPECT_TRUE(model->isPolling());
    // The test gives up its view while polling is on. The next polls must cope with that and
    // report 0 particles, which is what was already published, so the change count stays 0.
    view.reset();
    f.scope.loop().advance(1);
    EXPECT_EQ(model->particles(), 0);
    EXPECT_EQ(changes, 0);
    model->stop();
}

// At a width of 1280 the dock is centred: 330 on each side of its 620. Its lower edge is at 648 +
// 64 = 712, 8 above the bottom, and the window ends at 338 + 270 = 608, 40 above the dock. The
// window's x is 12 percent of the width and is compared with a tolerance, as 153.6 has no exact
// binary form.
TEST(MockDesktopStandIn, PlacesTheWindowAndDockByTheDesktopsWidth) {
    const auto at = MockDesktopStandIn::layout({1280, 720});
    EXPECT_EQ(at.dock, (Rect{330, 648, 620, 64}));
    EXPECT_NEAR(at.window.x, 153.6, 1e-9);
    EXPECT_EQ(at.window.y, 338);
    EXPECT_EQ(at.window.width, 440);
    EXPECT_EQ(at.window.height, 270);
}

TEST(WeatherPreview, WithoutDesktopChromeTheDockIconsAreNeverAsked) {
    SettingsPageFixture f;
    NotificationCenter centre;
    auto server = VirtualWindowServer::make(f.scope.loop(), centre);
    int asked = 0;
    const auto icons = [&asked] {
        ++asked;
        return std::vector<MockDesktopView::Image>{};
    };
    // The order matters: the counter is not reset between rounds, so the round that expects no
    // call has to come first.
    for (bool chrome : {false, true}) {
        GlassHost host(WeatherPreview{.settings = f.settings,
                                      .model = PreviewModel::make(f.scope.loop()),
                                      .showsDesktopChrome = chrome,
                                      .host = {.server = server},
                                      .dockIcons = icons},
                       {320, 200});
        EXPECT_EQ(asked > 0, chrome);
    }
}

// Calls the scene's strike callback directly instead of waiting for a storm to produce one, and
// reads from the sound engine whether thunder was set going.
TEST(WeatherPreview, LightningInThePreviewThundersUnderTheDesktopsRules) {
    SettingsPageFixture f;
    NotificationCenter centre;
    auto server = VirtualWindowServer::make(f.scope.loop(), centre);
    auto model = PreviewModel::make(f.scope.loop());
    GlassHost host(WeatherPreview{.settings = f.settings, .model = model, .host = {.server = server}, .center = f.center},
                   {320, 200});
    const auto view = model->view();
    // Ends the test if hosting the preview gave the model no view, because the strike helper
    // dereferences it.
    ASSERT_TRUE(view);
    const auto strike = [&] {
        view->scene().lightning().onStrike(StrikeEvent{.kind = StrikeKind::close, .level = LightningLevel::high, .x = 0.5f});
        return f.center->engine()->thunderUntil() > 0;
    };
    f.sound.setAmbientOn(true);
    // Silence is tested first, because a thunder time set by an earlier strike could still be
    // there and make the check pass or fail for the wrong reason.
    f.sound.setThunderOn(false);
    EXPECT_FALSE(strike()) << "thunder is off";
    f.sound.setThunderOn(true);
    EXPECT_TRUE(strike());
}

TEST(WeatherPage, OffScreenItPinsItsNumbersAndPreset) {
    SettingsPageFixture f;
    // Draws a page in an off-screen host on a loop of its own and copies the texts out. The copies
    // are needed, as the host and its display list are gone when the function returns.
    const auto texts = [](const AnyView& page) {
        ManualMainLoopScope scope;
        ViewHost host(page, {.isOffscreen = true}, scope.loop());
        host.setSize({900, 900});
        std::vector<std::string> found;
        for (const auto& record : host.displayList().records)
            if (const auto* text = std::get_if<TextRecord>(&record)) found.push_back(text->text);
        return found;
    };
    // The display row is supplied by the test, so its text proves that the page asked for it: with
    // a count of 1 it must be missing, with 2 it must appear.
    const auto page = [&](WeatherTab tab, std::size_t displays) {
        return WeatherPage{.settings = f.settings,
                           .wallpaper = *f.wallpaper,
                           .tab = tab,
                           .sound = f.sound,
                           .center = f.center,
                           .displays = {.count = [displays] { return displays; },
                                        .bar = [] { return AnyView(Text("display row")); }}};
    };
    const auto controls = texts(page(WeatherTab::controls, 1));
    // No particle or frame numbers are handed to the page, so 1240 and 120 have to come from the
    // page itself when it is drawn off screen.
    EXPECT_NE(std::find(controls.begin(), controls.end(), "1240"), controls.end());
    EXPECT_NE(std::find(controls.begin(), controls.end(), "120"), controls.end());
    EXPECT_NE(std::find(controls.begin(), controls.end(), "Live preview"), controls.end());
    EXPECT_EQ(std::find(controls.begin(), controls.end(), "display row"), controls.end());
    const auto two = texts(page(WeatherTab::controls, 2));
    EXPECT_NE(std::find(two.begin(), two.end(), "display row"), two.end());
    const auto presets = texts(page(WeatherTab::presets, 1));
    for (const auto& preset : WeatherPreset::all())
        if (preset.id == "rainy-window") {
            EXPECT_NE(std::find(presets.begin(), presets.end(), preset.title), presets.end());
        }
    EXPECT_EQ(std::find(presets.begin(), presets.end(), "None"), presets.end());
}

// No key is pressed: the Pause key's value right after opening shows the state the page chose from
// the reduce motion setting.
TEST(WeatherPage, ReduceMotionOpensWithThePreviewPaused) {
    SettingsPageFixture f;
    for (bool reduce : {false, true}) {
        GlassHost host(WeatherPage{.settings = f.settings,
                                   .wallpaper = *f.wallpaper,
                                   .sound = f.sound,
                                   .center = f.center},
                       {900, 900}, {.reduceMotion = reduce, .isOffscreen = true});
        EXPECT_EQ(element(host.tree(), "Pause").value, reduce ? "On" : "Off");
    }
}

} // namespace
} // namespace tessaly
