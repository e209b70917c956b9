/*
 * Lays out the preset keys, the readouts of what is playing, an Off key and the music switch, and
 * carries out their presses. body() observes the three models, works out the shown preset once and
 * passes it to the columns, so the lit key and the Preset readout agree. A key calls press(),
 * which either turns its preset on across weather, sound and wallpaper or hands over to
 * switchOff(). Changes go into the models, and the deck reads them afresh when it builds.
 */
#include "TessalyApp/Settings/PresetsDeck.hpp"

#include "Platform/System/HapticFeedbackPerformer.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/Glass/GlassKeyStyle.hpp"
#include "TessalyApp/Glass/GlassPanel.hpp"
#include "TessalyApp/Glass/GlassSection.hpp"
#include "TessalyApp/Glass/PanelDivider.hpp"
#include "TessalyApp/Glass/Readout.hpp"
#include "TessalyApp/Glass/ReadoutPanel.hpp"
#include "TessalyApp/Glass/SlideSwitch.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Settings/PresetKey.hpp"
#include "TessalyApp/Sound/MusicPlayer.hpp"
#include "TessalyApp/Sound/SoundCenter.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

namespace {

// A readout line: localised, one line, shrinking to 60 % before it cuts off.
AnyView lcd(const std::string& text) {
    return Text(L(text)).font(Font::system(15)).foreground(Readout::ink).lineLimit(1).minimumScaleFactor(0.6);
}

} // namespace

// Sized for the fullest weather column, with the 6 pt gap that column() puts between keys. Four
// presets there would give 4 × 42 + 3 × 6 = 186 points.
double PresetsDeck::keysAreaHeight() {
    std::size_t rows = 0;
    for (WeatherKind kind : allWeatherKinds) rows = std::max(rows, WeatherPreset::presets(kind).size());
    // Without this, rows - 1 would wrap around, since rows is unsigned.
    if (rows == 0) return 0;
    return double(rows) * PresetKey::kHeight + double(rows - 1) * 6;
}

std::optional<WeatherPreset> PresetsDeck::shownPreset() const {
    if (pinned) return pinned;
    return WeatherPreset::active(settings);
}

// A shown preset decides the line, even if something else is playing; without one it is the title
// of what plays, and failing that the sound centre's own summary.
std::string PresetsDeck::soundText() const {
    if (auto shown = shownPreset()) {
        // Clears the station in a local copy, so that with preset music off the summary is made
        // without it; the preset itself and the settings stay as they are.
        if (!sound.presetMusic()) shown->sound.station.reset();
        std::vector<Station> stations = Station::builtIn();
        const auto& custom = sound.customStations();
        stations.insert(stations.end(), custom.begin(), custom.end());
        return shown->soundSummary(stations);
    }
    if (const auto& playing = center->playing()) return playing->title;
    return center->summary();
}

void PresetsDeck::switchOff() const {
    // Stands in when no shared PresetSwitch was given; it lives for this call, so whatever it
    // remembers is lost on return.
    PresetSwitch forgetful;
    (presets ? *presets : forgetful).turnOff(settings, sound);
    if (center->playing()) center->music().stop();
}

void PresetsDeck::press(const WeatherPreset& preset) const {
    // Presets are matched by id against the settings as they are at the press, not against the
    // state the key was drawn with.
    if (const auto active = WeatherPreset::active(settings); active && active->id == preset.id) {
        switchOff();
    } else {
        PresetSwitch forgetful;
        (presets ? *presets : forgetful).turnOn(preset, settings, sound, true);
        center->apply(preset, sound.presetMusic());
        if (wallpaper) wallpaper->presetChosen(preset.id);
    }
    // Both branches end in this haptic. switchOff() gives none itself, so the Off key plays its
    // own.
    playHaptic(HapticPattern::generic);
}

// Builds one weather's keys under its caption, with the note as the last item of the same stack.
// The lit key is the one whose id equals that of `shown`.
AnyView PresetsDeck::column(WeatherKind kind, const std::optional<std::string>& note,
                            const std::optional<WeatherPreset>& shown) const {
    std::vector<AnyView> keys;
    // The key's callback holds a copy of the deck. The copy shares ownership of the sound centre
    // and preset switch, but settings and sound are references, so those two must outlive the key.
    const PresetsDeck deck = *this;
    for (const auto& preset : WeatherPreset::presets(kind)) {
        keys.push_back(AnyView(PresetKey{.preset = preset,
                                         .isActive = shown && shown->id == preset.id,
                                         .hasMusic = preset.sound.station.has_value() && sound.presetMusic(),
                                         .onPress = [deck, preset] { deck.press(preset); }})
                           .id(preset.id));
    }
    if (note)
        keys.push_back(Text(L(*note))
                           .font(Font::system(11))
                           .foreground(Glass::dim)
                           .fixedSize(Axes::vertical)
                           .padding({.top = 6}));
    // Every column gets the height of the fullest one, so they end level whatever their number of
    // keys; shorter ones stay at the top.
    const AnyView stack = VStack(HAlign::leading, 6, std::move(keys))
                              .frame({.height = keysAreaHeight()}, Align::top());
    return AnyView(GlassSection{.caption = std::string(titleKey(kind)), .content = stack})
        .frame(Frame::fillWidth())
        .accessibilityElement(AccessibilityGrouping::contain)
        .accessibilityLabel(L("%@ presets", {L(titleKey(kind))}));
}

AnyView PresetsDeck::body(ViewContext& cx) const {
    cx.observe(settings);
    cx.observe(sound);
    cx.observe(*center);
    const auto shown = shownPreset();
    const PresetsDeck deck = *this;
    // `sound` is a reference member; the pointer lets the music binding reach the model without
    // capturing `this`.
    SoundSettings* soundSettings = &sound;

    const AnyView keysPanel = GlassPanel{
        .content =
            HStack(VAlign::top, 0,
                   {
                       column(WeatherKind::rain, std::nullopt, shown),
                       PanelDivider{},
                       column(WeatherKind::snow,
                              dockFound ? "Snow settles on the dock and on windows. A snowman takes a little while to build itself."
                                        : "Snow settles on the panel and on windows. A snowman takes a little while to build itself.",
                              shown),
                       PanelDivider{},
                       column(WeatherKind::fireflies,
                              "Fireflies keep to the dark: they show best over a dim wallpaper or the night sky.",
                              shown),
                   })
                .fixedSize(Axes::vertical)};

    const std::string line = soundText();
    // The two readouts count as one element for accessibility: their own texts are ignored, and
    // the value reads the preset's title, then the sound line.
    const AnyView readouts =
        HStack(VAlign::center, 8,
               {
                   ReadoutPanel{.tag = "Preset", .content = lcd(shown ? shown->title : "None")},
                   ReadoutPanel{.tag = "Sound", .content = lcd(line)},
               })
            .accessibilityElement(AccessibilityGrouping::ignore)
            .accessibilityLabel(L("Playing"))
            .accessibilityValue(L("%@, %@", {L(shown ? shown->title : "No preset"), L(line)}));
    // With no shown preset there is nothing to go back from, so the key is disabled and drawn at
    // half opacity.
    const AnyView offKey = Button(Text(L("Off")).font(Glass::labelFont).foreground(Glass::ink).frame(
                                      {.width = 58, .height = 46}),
                                  [deck] {
                                      deck.switchOff();
                                      playHaptic(HapticPattern::generic);
                                  })
                               .style(GlassKeyStyle{.tone = GlassKeyStyle::Tone::light,
                                                    .radius = 10,
                                                    .latched = false,
                                                    .shadow = 0.18,
                                                    .rise = 2})
                               .disabled(!shown)
                               .opacity(shown ? 1 : 0.5)
                               .help(L("Switches the preset off and goes back to the weather you had before. "
                                       "Pressing the lit preset again does the same."))
                               .accessibilityLabel(L("Switch preset off"));
    // Turns the boolean setting into the switch's positions, 0 for Off and 1 for On, in the order
    // of its options.
    const Binding<int> music([soundSettings] { return soundSettings->presetMusic() ? 1 : 0; },
                             [soundSettings](const int& option) { soundSettings->setPresetMusic(option == 1); });
    const AnyView playingPanel = GlassPanel{
        .content = HStack(VAlign::top, 0,
                          {
                              GlassSection{.caption = "Playing",
                                           .content = HStack(VAlign::center, 10, {readouts, offKey})},
                              PanelDivider{},
                              AnyView(GlassSection{.caption = "Music",
                                                   .content = AnyView(SlideSwitch{.title = "With music",
                                                                                  .options = {"Off", "On"},
                                                                                  .selection = music,
                                                                                  .column = 50})
                                                                  .help(L("On: a preset that has a playlist starts "
                                                                          "it, in Spotify. Off: presets only bring "
                                                                          "the weather and its own sound."))})
                                  .frame({.width = 190}, Align::center()),
                          })
                       .fixedSize(Axes::vertical)};

    return VStack(HAlign::leading, 12, {keysPanel, playingPanel});
}

} // namespace tessaly
