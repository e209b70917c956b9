/*
 * Lays out the sky page from a single reading of the shared sky model. Each build takes the
 * timeline and the shown moment once, turns them into clock, phase and mode texts, and gives those
 * same texts to the preview badge, the readout and the accessibility values, so they agree with
 * one another. Input goes the other way: the switch writes to the weather settings, while the Play
 * and Now keys and the day strip write to the model. Observing both objects closes the loop, and
 * the disappear handler ends what must not go on without the page.
 */
#include "TessalyApp/Sky/SkyPage.hpp"

#include "Platform/Foundation/TimeZone.hpp"
#include "Platform/System/HapticFeedbackPerformer.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/Glass/GlassKeyStyle.hpp"
#include "TessalyApp/Glass/GlassPanel.hpp"
#include "TessalyApp/Glass/GlassSection.hpp"
#include "TessalyApp/Glass/LED.hpp"
#include "TessalyApp/Glass/PanelDivider.hpp"
#include "TessalyApp/Glass/ReadoutDigits.hpp"
#include "TessalyApp/Glass/ReadoutPanel.hpp"
#include "TessalyApp/Glass/SlideSwitch.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Settings/PageNote.hpp"
#include "TessalyApp/Settings/PagePieces.hpp"
#include "TessalyApp/Settings/ReadoutText.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Sky/LiveSkyView.hpp"
#include "TessalyApp/Sky/SkyClockText.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyApp/Sky/SkyStandIn.hpp"
#include "TessalyApp/Sky/SkyTimelineStrip.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// mode. The last return covers a value outside the enumerators and falls back to the live title.
std::string SkyPage::modeTitle(const SkyModel& model) {
    switch (model.mode()) {
    case SkyModel::Mode::live: return L("Live");
    case SkyModel::Mode::preview: return L("Preview");
    case SkyModel::Mode::playing: return L("Timelapse");
    }
    return L("Live");
}

// Works on a copy and changes underscores alone, so "America/New_York" becomes "America/New York"
// with its slash kept.
std::string SkyPage::zoneName(const std::string& identifier) {
    std::string name = identifier;
    std::replace(name.begin(), name.end(), '_', ' ');
    return name;
}

AnyView SkyPage::body(ViewContext& cx) const {
    // Both registrations are needed: the settings drive the switch and its note, and the model
    // drives the clock, phase and key states.
    cx.observe(settings);
    cx.observe(*model);
    const bool offscreen = cx.environment().isOffscreen;
    // The key and disappear callbacks run after this function has returned, so they hold their own
    // shared pointer instead of reaching through the page.
    const std::shared_ptr<SkyModel> sky = model;
    // A plain pointer without ownership: the switch's closures read and write through it later,
    // which is why the settings have to outlive the view tree.
    WeatherSettings* weather = &settings;

    const auto timeline = model->timeline();
    // Read once and reused. In a running time-lapse a second reading could give another moment,
    // and the clock and the phase might then disagree.
    const double shown = model->shownDate();
    const std::string clock = SkyClockText::text(shown);
    const std::string phase = SkyClockText::phaseTitle(timeline, shown);
    const std::string mode = modeTitle(*model);
    const bool playing = model->mode() == SkyModel::Mode::playing;
    const std::string dot = " \u00B7 ";

    // 1. The preview with its badge.
    const AnyView content = offscreen ? AnyView(SkyStandIn{model}) : AnyView(LiveSkyView{model, host});
    // The unlimited maximum height lets the preview take the height that the fixed rows below
    // leave over. The border and the badge are added after the clip, so the rounded shape cuts the
    // sky and not them. For accessibility the whole stack is one element, whose value leaves out
    // the mode.
    const AnyView preview =
        content.frame({.minHeight = displays.previewMinimumHeight(), .maxHeight = kInfinity}).frame(Frame::fillWidth())
            .clipShape(RoundedRectangle(18))
            .overlay(RoundedRectangle(18).strokeBorder(Glass::previewFrame, {.lineWidth = 1}))
            .overlay(previewBadge(mode + dot + clock + dot + phase, 0.8), Align::topTrailing())
            .accessibilityElement(AccessibilityGrouping::ignore)
            .accessibilityLabel(L("Sky preview"))
            .accessibilityValue(clock + ", " + phase);

    // 2. The controls row.
    const Binding<int> skySwitch([weather] { return weather->skyOn() ? 1 : 0; },
                                 [weather](const int& value) { weather->setSkyOn(value == 1); });
    // The slide switch deals in option indexes, so the binding maps sky off to 0 and on to 1,
    // matching the order of the two options. Reordering the options without changing the binding
    // would invert the switch. The note below is chosen from the same setting.
    const AnyView desktop =
        AnyView(GlassSection{
                    .caption = "Desktop",
                    .content = VStack(HAlign::leading, 10,
                                      {
                                          SlideSwitch{.title = "Live sky",
                                                      .options = {"Off", "On"},
                                                      .selection = skySwitch,
                                                      .column = 60},
                                          smallNote(settings.skyOn()
                                                        ? "Clear weather behind the desktop icons, instead of the "
                                                          "wallpaper. Rain or snow puts it away."
                                                        : "Off: the wallpaper shows. Dragging the day or Play still "
                                                          "previews the sky there."),
                                      })})
            .frame({.width = 230});
    // Shows the badge's three texts at a larger size. The digits, phase and spacer are merged into
    // one accessibility element, so the value is spoken as a single phrase of mode, clock and
    // phase.
    const AnyView showing =
        AnyView(GlassSection{
                    .caption = "Showing",
                    .content = AnyView(ReadoutPanel{
                                           .tag = mode,
                                           .content = HStack(VAlign::firstTextBaseline, 14,
                                                             {
                                                                 ReadoutDigits{.value = clock, .size = 28},
                                                                 ReadoutText{phase},
                                                                 Spacer(0),
                                                             })})
                                   .accessibilityElement(AccessibilityGrouping::ignore)
                                   .accessibilityLabel(L("Showing"))
                                   .accessibilityValue(mode + ", " + clock + ", " + phase)})
            .frame({.width = 300});
    // The minimum width of 96 keeps the key from changing size when its title swaps between Play
    // and Stop, as long as both fit within it.
    const AnyView playLabel =
        HStack(VAlign::center, 8,
               {
                   LED{.isOn = playing, .size = 7},
                   Text(L(playing ? "Stop" : "Play")).font(Glass::labelFont).foreground(Glass::ink),
               })
            .padding({.leading = 14, .trailing = 14})
            .frame({.minWidth = 96, .minHeight = 38});
    const AnyView playKey = Button(playLabel,
                                   [sky] {
                                       // Asks the model at the moment of the press and does not
                                       // use the captured playing flag, which describes the time
                                       // the view was built. The press therefore acts on the mode
                                       // as it is now.
                                       if (sky->mode() == SkyModel::Mode::playing)
                                           sky->stop();
                                       else
                                           sky->play();
                                       playHaptic(HapticPattern::generic);
                                   })
                                .style(GlassKeyStyle{.tone = GlassKeyStyle::Tone::light,
                                                     .radius = 10,
                                                     .latched = playing,
                                                     .shadow = 1,
                                                     .rise = 3})
                                .keyboardShortcut(SpecialKey::space, Mods::none)
                                .accessibilityLabel(L(playing ? "Stop timelapse" : "Play timelapse"))
                                .help(L("Plays the whole day in %lld seconds (Space)", {24}));
    // Disabled in live mode alone, so it works both for a still preview and during a time-lapse,
    // which it ends without a press of Stop first. Its height of 38 matches the minimum height of
    // the Play key beside it.
    const AnyView nowKey = Button(L("Now"),
                                  [sky] {
                                      sky->goLive();
                                      playHaptic(HapticPattern::generic);
                                  })
                               .style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::secondary,
                                                       .height = 38,
                                                       .minWidth = 72})
                               .disabled(model->mode() == SkyModel::Mode::live)
                               .accessibilityLabel(L("Back to now"))
                               .help(L("Back to the real time"));
    const AnyView timelapse = GlassSection{.caption = "Timelapse",
                                           .content = HStack(VAlign::center, 10, {playKey, nowKey})};
    // Fixing the vertical size holds the row at its natural height; otherwise it could compete
    // with the preview for the spare room.
    const AnyView controls =
        GlassPanel{.content = HStack(VAlign::top, 0, {desktop, PanelDivider{}, showing, PanelDivider{}, timelapse})
                                  .fixedSize(Axes::vertical)};

    // The order of this list is the order on screen from top to bottom. The displays' row is added
    // only when there is one to show, so no empty gap is left for it.
    std::vector<AnyView> blocks{preview, controls};
    // 3. The displays' row.
    if (displays.showsBar()) blocks.push_back(displays.bar());
    // 4. The day strip.
    blocks.push_back(GlassPanel{.content = AnyView(GlassSection{.caption = "Today",
                                                                .content = SkyTimelineStrip{model}})
                                               .fixedSize(Axes::vertical)});
    // 5. The note.
    blocks.push_back(PageNote{L("The sky follows the Sun for %@, from this computer's time zone: no location "
                                "access, no network. Drag along the day or press Play to watch it pass; Now "
                                "returns to the real time.",
                                {zoneName(TimeZone::current().identifier())})});

    return VStack(HAlign::leading, 14, std::move(blocks)).onDisappear([sky] {
        // Only a running time-lapse is sent back to the real time; this handler leaves a still
        // preview at its chosen moment.
        if (sky->mode() == SkyModel::Mode::playing) sky->goLive();
        // The day strip clears the same flag when it disappears. Both check it first, so it
        // doesn't matter which of the two handlers runs earlier.
        if (sky->isDragging()) sky->setDragging(false);
    });
}

} // namespace tessaly
