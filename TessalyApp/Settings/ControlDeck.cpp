/*
 * Lays out the Weather page's deck as three sections side by side: keys, dials and readouts.
 * body() observes the weather settings and is built from their current values, while the handlers
 * and bindings it hands to the controls hold a pointer to the same settings and write to them. A
 * press or a turned dial thus changes the model, and the readouts follow from it. The text helpers
 * are static and keep no state, so each readout depends only on the value passed in.
 */
#include "TessalyApp/Settings/ControlDeck.hpp"

#include "Platform/UI/Grid.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/GlassDial.hpp"
#include "TessalyApp/Glass/GlassKey.hpp"
#include "TessalyApp/Glass/GlassSection.hpp"
#include "TessalyApp/Glass/PanelDivider.hpp"
#include "TessalyApp/Glass/Readout.hpp"
#include "TessalyApp/Glass/ReadoutDigits.hpp"
#include "TessalyApp/Glass/ReadoutPanel.hpp"
#include "TessalyApp/L.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessaly {

using namespace platform;

namespace {

constexpr const char* kDeckSeparator = " \u00B7 ";

} // namespace

// Only rain has a kind to name, so the other weathers give just their title. The "off" suffix
// comes last in both forms and is empty while the selected weather is on.
std::string ControlDeck::modeText(const WeatherSettings& settings) {
    const WeatherKind kind = settings.selectedWeather();
    const std::string suffix = settings.isOn(kind) ? std::string() : kDeckSeparator + L("off");
    if (kind != WeatherKind::rain) return L(titleKey(kind)) + suffix;
    return L("Rain") + kDeckSeparator + L(nameKey(settings.rainKind())) + suffix;
}

std::string ControlDeck::windText(double wind) {
    // Rounding comes before the sign is chosen: 0.004 becomes 0 and shows as "0", not "+0", and
    // -0.004 shows no minus either.
    const long n = std::lround(wind * 100);
    return n >= 1 ? "+" + std::to_string(n) : std::to_string(n);
}

std::string ControlDeck::particlesText(int particles) {
    char text[16];
    // Padded with spaces to four places, so 37 gives "  37" and stays right-aligned over the ghost
    // digits. Negative counts show as 0.
    std::snprintf(text, sizeof text, "%4d", std::clamp(particles, 0, 9999));
    return text;
}

std::string ControlDeck::framesText(double framesPerSecond) {
    char text[16];
    // NaN and infinity become 0 before the cast to int, which would be undefined for them. 59.6
    // rounds to 60 and prints as " 60"; anything above 999 shows as 999.
    const double rate = std::isfinite(framesPerSecond) ? std::clamp(std::round(framesPerSecond), 0.0, 999.0) : 0.0;
    std::snprintf(text, sizeof text, "%3d", int(rate));
    return text;
}

AnyView ControlDeck::weatherKey(WeatherKind kind) const {
    // The press handler takes this pointer and the kind by value, so it depends on the settings
    // living on but not on this deck value.
    WeatherSettings* model = &settings;
    return AnyView(GlassKey{.title = std::string(titleKey(kind)),
                            .isOn = settings.isOn(kind),
                            .isSelected = settings.selectedWeather() == kind,
                            .tone = GlassKey::Tone::light,
                            .width = 76,
                            .height = 58,
                            .onPress = [model, kind] { model->press(kind); }})
        .accessibilityHint(L("Shows its options below. Press again to switch it on or off."));
}

AnyView ControlDeck::body(ViewContext& cx) const {
    // Ties the deck to the settings, so that a change made by a key, a dial or another page shows
    // here.
    cx.observe(settings);
    WeatherSettings* model = &settings;
    const Binding<bool> pause = paused;

    // The handler reads the binding again when pressed: it flips the value of that moment, not the
    // one this key was drawn with.
    const AnyView pauseKey = AnyView(GlassKey{.title = "Pause",
                                              .isOn = paused.get(),
                                              .isSelected = false,
                                              .tone = GlassKey::Tone::charcoal,
                                              .width = 76,
                                              .height = 58,
                                              .onPress = [pause] { pause.set(!pause.get()); }})
                                 .help(L("Freezes the preview."));
    // Three weather keys and Pause fill two rows of two. The columns take 76 + 10 + 76 = 162
    // points, which fits the section's 196.
    const AnyView keys = Grid({.columns = {{.minimum = 76, .maximum = 76, .spacing = 10}, {.minimum = 76, .maximum = 76}},
                               .rowSpacing = 12,
                               .alignment = HAlign::center},
                              {weatherKey(WeatherKind::rain), weatherKey(WeatherKind::snow),
                               weatherKey(WeatherKind::fireflies), pauseKey});

    // Makes a dial's binding from a getter and setter of the settings. Both go through the model
    // at each call, so the dial keeps no copy that could fall behind.
    const auto amount = [model](double (WeatherSettings::*get)() const, void (WeatherSettings::*set)(double)) {
        return Binding<double>([model, get] { return (model->*get)(); },
                               [model, set](const double& value) { (model->*set)(value); });
    };
    // Wind is the one dial given a range on both sides of zero, with a detent at calm. Its default
    // of 0.18 reads "+18" through windText.
    const AnyView dials = HStack(
        VAlign::center, 16,
        {
            GlassDial{.title = "Rain",
                      .value = amount(&WeatherSettings::rainAmount, &WeatherSettings::setRainAmount),
                      .defaultValue = 0.55,
                      .cap = {GlassDial::Cap::charcoal}},
            GlassDial{.title = "Snow",
                      .value = amount(&WeatherSettings::snowAmount, &WeatherSettings::setSnowAmount),
                      .defaultValue = 0.6,
                      .cap = {GlassDial::Cap::white}},
            GlassDial{.title = "Fireflies",
                      .value = amount(&WeatherSettings::firefliesAmount, &WeatherSettings::setFirefliesAmount),
                      .defaultValue = 0.6,
                      .cap = {GlassDial::Cap::gray}},
            GlassDial{.title = "Wind",
                      .value = amount(&WeatherSettings::wind, &WeatherSettings::setWind),
                      .lower = -1,
                      .upper = 1,
                      .defaultValue = 0.18,
                      .detents = {0},
                      .cap = {GlassDial::Cap::accent},
                      .format = windText},
        });

    // The ghost must have as many places as the value's text, four for particles and three for
    // frames, or the two would not line up.
    const auto digits = [](std::string value, std::string ghost) {
        return ReadoutDigits{.value = std::move(value), .ghost = std::move(ghost), .size = 20};
    };
    const AnyView readouts = VStack(
        HAlign::leading, 14,
        {
            HStack(VAlign::center, 8,
                   {
                       AnyView(ReadoutPanel{.tag = "Particles", .content = digits(particlesText(particles), "8888")})
                           .fixedSize(Axes::horizontal),
                       AnyView(ReadoutPanel{.tag = settings.lowPowerMode() ? "Frames/s \u00B7 low power" : "Frames/s",
                                            .content = digits(framesText(framesPerSecond), "888")})
                           .fixedSize(Axes::horizontal),
                   }),
            ReadoutPanel{.tag = "Selected",
                         .content = Text(L(modeText(settings)))
                                        .font(Font::system(15))
                                        .foreground(Readout::ink)
                                        .lineLimit(1)
                                        .minimumScaleFactor(0.7)},
        });

    // Keys and dials have fixed widths; the readouts take the width they need, so the dividers
    // stay put when the readout text changes.
    return HStack(VAlign::top, 0,
                  {
                      AnyView(GlassSection{.caption = "Weather", .content = keys}).frame({.width = 196}),
                      PanelDivider{},
                      AnyView(GlassSection{.caption = "Amount", .content = dials}).frame({.width = 368}),
                      PanelDivider{},
                      AnyView(GlassSection{.caption = "Readout", .content = readouts}).fixedSize(Axes::horizontal),
                  })
        .fixedSize(Axes::vertical);
}

} // namespace tessaly
