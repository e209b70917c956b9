/*
 * Builds the view tree of the sound controls and the playlist list from the current models. Each
 * build reads the settings and the centre, and the handlers it installs write back to those same
 * models, whose change announcements lead to the next build. Only the two text fields and the
 * rejection flag live in view state, shared between the row that shows them and the handler that
 * submits them. The number of stations decides the layout: a short list keeps its natural height,
 * a long one scrolls in the space that is left.
 */
#include "TessalyApp/Sound/SoundPage.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/ScrollView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/Glass/GlassKey.hpp"
#include "TessalyApp/Glass/GlassPanel.hpp"
#include "TessalyApp/Glass/GlassSection.hpp"
#include "TessalyApp/Glass/GlassTextField.hpp"
#include "TessalyApp/Glass/LED.hpp"
#include "TessalyApp/Glass/PanelDivider.hpp"
#include "TessalyApp/Glass/Readout.hpp"
#include "TessalyApp/Glass/ReadoutPanel.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Settings/PageNote.hpp"
#include "TessalyApp/Settings/ReadoutText.hpp"

#include <string_view>

namespace tessaly {

using namespace platform;

// Passed by value into the submit handler. The members are handles to the page's view state, which
// is why add can set them through a const reference and the next build sees the result.
struct SoundPage::Fields {
    State<std::string> link;
    State<std::string> title;
    State<bool> linkRejected;
};

namespace {

// Controls that only make sense with the ambient sound on are dimmed and ignore input without it.
AnyView dimmedUnless(AnyView view, bool enabled) {
    return view.disabled(!enabled).opacity(enabled ? 1 : 0.55);
}

// Returns a view into the given text, so it must not outlive that text. For "  abc " the first
// kept index is 2 and the last is 4, which gives a length of 3. Other white space, such as a line
// break, is kept.
std::string_view trimmedSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // Blank text needs its own exit: with no kept character, the substr below would start at npos
    // and throw.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Tests for one case only, so any source other than Spotify is labelled YouTube.
std::string serviceName(const Station::Source& source) {
    return source.which == Station::Source::Case::spotify ? "Spotify" : "YouTube";
}

} // namespace

// Reads both models once at the top, then assembles the page from the inside out: keys and
// readout, volume dials, station list, and finally the stack of panels.
AnyView SoundPage::body(ViewContext& cx) const {
    // Both models must be observed: the settings drive the keys, dials and custom stations, while
    // the centre drives the summary text and which row shows as playing.
    cx.observe(sound);
    cx.observe(*center);
    const Fields fields{.link = cx.state<std::string>(""),
                        .title = cx.state<std::string>(""),
                        .linkRejected = cx.state<bool>(false)};
    // Used below to choose a plain list over a scroll view when the page is rendered off screen.
    const bool offscreen = cx.environment().isOffscreen;
    const bool ambientOn = sound.ambientOn();
    // The handlers run after this function has returned, so they capture the address of the shared
    // settings and not the page itself. This relies on the settings outliving the tree.
    SoundSettings* settings = &sound;

    // Each key's handler reads the setting again when pressed and flips that value, so it does not
    // depend on what was true when the key was built. The Thunder key is dimmed while ambient
    // sound is off but still shows its own stored state.
    const AnyView keys = HStack(
        VAlign::center, 10,
        {
            AnyView(
                GlassKey{.title = "Ambient",
                         .isOn = ambientOn,
                         .isSelected = false,
                         .tone = GlassKey::Tone::light,
                         .width = 76,
                         .height = 58,
                         .onPress = [settings] { settings->setAmbientOn(!settings->ambientOn()); }})
                .help(L("Rain and wind that follow the weather on the desktop.")),
            dimmedUnless(AnyView(GlassKey{.title = "Thunder",
                                          .isOn = sound.thunderOn(),
                                          .isSelected = false,
                                          .tone = GlassKey::Tone::light,
                                          .width = 76,
                                          .height = 58,
                                          .onPress =
                                              [settings] {
                                                  settings->setThunderOn(!settings->thunderOn());
                                              }})
                             .help(L("A rumble after each lightning strike, louder and sooner the "
                                     "closer it strikes.")),
                         ambientOn),
        });
    // The width is fixed so that a longer or shorter summary in the readout does not shift the
    // volume dials beside it.
    const AnyView soundSection =
        AnyView(GlassSection{.caption = "Sound",
                             .content =
                                 VStack(HAlign::leading, 10,
                                        {
                                            keys,
                                            ReadoutPanel{.tag = "Playing",
                                                         .content = ReadoutText{center->summary()}},
                                        })})
            .frame({.width = 250});

    // Turns a getter and setter pair of the settings into a two-way binding. The binding holds the
    // member pointers, not a number, so every read fetches the current volume and every write goes
    // through the setter.
    const auto volume = [settings](double (SoundSettings::*get)() const,
                                   void (SoundSettings::*set)(double)) {
        return Binding<double>([settings, get] { return (settings->*get)(); },
                               [settings, set](const double& value) { (settings->*set)(value); });
    };
    // All four dials are dimmed as one group, and only the ambient switch decides it: the Thunder
    // dial stays usable while the Thunder key is off, as long as ambient sound is on.
    const AnyView volumeSection = GlassSection{
        .caption = "Volume",
        .content = dimmedUnless(
            HStack(
                VAlign::center, 6,
                {
                    knob("Master", volume(&SoundSettings::volume, &SoundSettings::setVolume), 0.6,
                         GlassDial::Cap::accent),
                    knob("Rain", volume(&SoundSettings::rainVolume, &SoundSettings::setRainVolume),
                         0.8, GlassDial::Cap::charcoal),
                    knob("Wind", volume(&SoundSettings::windVolume, &SoundSettings::setWindVolume),
                         0.6, GlassDial::Cap::charcoal),
                    knob("Thunder",
                         volume(&SoundSettings::thunderVolume, &SoundSettings::setThunderVolume),
                         0.8, GlassDial::Cap::gray),
                }),
            ambientOn)};

    // Held to its natural height, so that the spare height of the page goes to the playlists panel
    // when its list scrolls.
    const AnyView soundPanel =
        GlassPanel{.content = HStack(VAlign::top, 0, {soundSection, PanelDivider{}, volumeSection})
                                  .fixedSize(Axes::vertical)};

    // Works on a copy, since the custom stations are appended to it. Built-in stations therefore
    // come first, followed by the custom ones in their stored order.
    std::vector<Station> stations = Station::builtIn();
    stations.insert(stations.end(), sound.customStations().begin(), sound.customStations().end());
    // The total of both groups counts, not just the custom stations: seven in all are laid out in
    // full, and the eighth switches to scrolling.
    const bool scrolls = stations.size() >= kScrollingStationCount;
    AnyView stationArea;
    // The hint appears only when there are neither built-in nor custom stations.
    if (stations.empty()) {
        stationArea = Text(L("No playlists yet. Paste a YouTube or Spotify link above."))
                          .font(Font::system(12))
                          .foreground(Glass::dim);
    } else if (!scrolls || offscreen) {
        // An off-screen rendering gets the full list even at eight stations or more, because it
        // has nobody to scroll it.
        stationArea = list(stations);
    } else {
        stationArea = ScrollView(list(stations))
                          .scrollIndicators(ScrollIndicators::automatic)
                          .frame(Frame::fill(), Align::topLeading());
    }
    AnyView playlists =
        GlassSection{.caption = "Playlists",
                     .content = VStack(HAlign::leading, 10,
                                       {
                                           addRow(fields),
                                           Rectangle()
                                               .fill(Glass::line)
                                               .frame({.height = 1, .maxWidth = kInfinity})
                                               .accessibilityHidden(true),
                                           stationArea,
                                       })};
    // A short list makes the section hug its content. A scrolling one must stay flexible, as its
    // scroll view is asked to fill the available height. The test is the count alone, so an
    // off-screen page with a long list stays flexible too.
    if (!scrolls) playlists = playlists.fixedSize(Axes::vertical);

    return VStack(HAlign::leading, 16,
                  {
                      soundPanel,
                      GlassPanel{.content = playlists},
                      PageNote{"The rain has a sound for each type, Drizzle to Storm; the amount "
                               "sets how loud it is and the wind "
                               "adds a breeze or a gale. Spotify playlists play in the Spotify "
                               "app. YouTube playlists play in "
                               "YouTube's own player, in a small window that stays on screen while "
                               "it plays, as YouTube requires."},
                  });
}

// Gives every dial the same 0 to 1 range without detents, so a binding passed here must use that
// scale. Each dial fills the width it is offered, which lets the four share the row.
AnyView SoundPage::knob(std::string title, Binding<double> value, double defaultValue,
                        GlassDial::Cap::Kind cap) const {
    return AnyView(GlassDial{.title = std::move(title),
                             .value = std::move(value),
                             .lower = 0,
                             .upper = 1,
                             .defaultValue = defaultValue,
                             .detents = {},
                             .cap = {cap}})
        .frame(Frame::fillWidth());
}

// Rows are keyed by station id and not by position, so a row keeps its identity when another
// station is removed. That needs ids that differ across built-in and custom stations.
AnyView SoundPage::list(const std::vector<Station>& stations) const {
    return VStack(HAlign::leading, 8,
                  {
                      ForEach(
                          stations, [](const Station& station) { return station.id; },
                          [this](const Station& station) { return row(station); }),
                  });
}

// Builds one station's line from left to right: lamp, title with its service, an optional Remove
// button, and one button that either plays or stops.
AnyView SoundPage::row(const Station& station) const {
    // Follows what the centre reports as playing, not the selected station in the settings, which
    // can be set while nothing plays. Comparing ids is enough, and the null test must come first.
    const bool playing = center->playing() && center->playing()->id == station.id;
    const std::string title = L(station.title);
    std::vector<AnyView> items{
        LED{.isOn = playing, .size = 7},
        VStack(HAlign::leading, 2,
               {
                   Text(title).font(Font::system(13, FontWeight::medium)).foreground(Glass::ink),
                   Text(L(station.subtitle) + " · " + serviceName(station.source))
                       .font(Font::system(11))
                       .foreground(Glass::dim),
               }),
        Spacer(8),
    };
    SoundSettings* settings = &sound;
    // The id prefix alone marks a station as the user's own. A custom station stored without it
    // would show no Remove button.
    if (station.id.starts_with("custom-")) {
        // The id is copied into the handler because the station reference belongs to the list
        // being built and may be gone by the time of the press.
        items.push_back(Button(Text(L("Remove")).font(Font::system(11)).foreground(Glass::dim),
                               [settings, id = station.id] { settings->removeStation(id); }));
    }
    // A weak reference keeps the button from prolonging the centre's life; a press after the
    // centre is gone does nothing.
    std::weak_ptr<SoundCenter> weakCenter = center;
    // The station is captured by value for the same lifetime reason. The playing flag is fixed at
    // build time, so the button does what its label says until the centre's next change rebuilds
    // the row.
    const auto toggle = [weakCenter, settings, station, playing] {
        const auto centre = weakCenter.lock();
        if (!centre) return;
        if (playing) {
            centre->music().stop();
            return;
        }
        // The choice is stored before the music starts. The stop branch above leaves the stored
        // choice alone.
        settings->setSelectedStation(station.id);
        centre->music().play(station);
    };
    // The visible label is the same on each row, so the accessibility label adds the title to tell
    // the buttons apart.
    items.push_back(
        Button(Text(L(playing ? "Stop" : "Play"))
                   .font(Font::system(12, FontWeight::medium))
                   .foreground(playing ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::ink))
                   .padding({.top = 5, .leading = 12, .bottom = 5, .trailing = 12})
                   .overlay(Capsule().strokeBorder(Glass::line, {.lineWidth = 1})),
               toggle)
            .accessibilityLabel(L(playing ? "Stop %@" : "Play %@", {title})));
    // Grouping as a container keeps the buttons reachable one by one for assistive technology
    // while the row still reads as a unit.
    return HStack(VAlign::center, 12, std::move(items))
        .padding({.top = 2, .bottom = 2})
        .accessibilityElement(AccessibilityGrouping::contain);
}

// Lays out the link field, the name field and the Add button, with the rejection message
// underneath when there is one.
AnyView SoundPage::addRow(const Fields& fields) const {
    // The submit handler outlives this call, so it carries a copy of the page. The copy refers to
    // the same settings and shares ownership of the centre for as long as the handler exists.
    const SoundPage page = *this;
    // One handler serves the button and both fields. The button is disabled for a blank link, but
    // submitting from a field has no such check, so add can be called with blank text.
    const auto submit = [page, fields] { page.add(fields); };
    std::vector<AnyView> rows{
        HStack(VAlign::center, 8,
               {
                   GlassTextField{.placeholder = "Paste a YouTube or Spotify link",
                                  .text = fields.link.binding(),
                                  .symbol = "link",
                                  .height = 32,
                                  .onSubmit = submit},
                   AnyView(GlassTextField{.placeholder = "Name (optional)",
                                          .text = fields.title.binding(),
                                          .symbol = "textformat",
                                          .height = 32,
                                          .onSubmit = submit})
                       .frame({.width = 210}),
                   Button(HStack(VAlign::center, 5,
                                 {
                                     Symbol("plus").font(Font::system(11, FontWeight::bold)),
                                     Text(L("Add")),
                                 }),
                          submit)
                       .style(GlassButtonStyle{
                           .kind = GlassButtonStyle::Kind::primary, .height = 32, .minWidth = 0})
                       .disabled(trimmedSpacesAndTabs(fields.link.get()).empty())
                       .accessibilityLabel(L("Add playlist")),
               }),
    };
    // The flag is changed only by add, so the message stays while the user edits the link and goes
    // away after the next accepted one.
    if (fields.linkRejected.get()) {
        rows.push_back(
            Text(L("That link is not a YouTube or Spotify playlist, album, track or video."))
                .font(Font::system(11))
                .foreground(Glass::accent));
    }
    return VStack(HAlign::leading, 6, std::move(rows));
}

// Hands over both texts exactly as typed; the trimming above serves only the button's enabled
// state. The settings decide whether the link is acceptable and report it through the result.
void SoundPage::add(const Fields& fields) const {
    if (!sound.addStation(fields.link.get(), fields.title.get())) {
        // The fields are left as they are, so the user can correct the link instead of pasting it
        // again.
        fields.linkRejected.set(true);
        return;
    }
    // Clearing the link also disables the Add button again, which prevents a second press from
    // adding the same station twice.
    fields.link.set("");
    fields.title.set("");
    fields.linkRejected.set(false);
}

} // namespace tessaly
