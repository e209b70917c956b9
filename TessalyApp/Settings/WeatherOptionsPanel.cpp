/*
 * Builds the options for the selected weather and writes each change straight into
 * WeatherSettings. body() stacks firstRow() and, for rain and snow, secondRow(); both read the
 * settings while they build, and the switches reach them again through bindings. Placement behind
 * windows changes other controls: the catch switch gives way to a note, and the glass keys are
 * disabled. Turning refraction on goes through setRefraction(), which checks the screen recording
 * permission first. The settings object must outlive the controls, because their callbacks hold
 * plain pointers to it.
 */
#include "TessalyApp/Settings/WeatherOptionsPanel.hpp"

#include "Platform/System/ScreenCapture.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassKey.hpp"
#include "TessalyApp/Glass/GlassSection.hpp"
#include "TessalyApp/Glass/PanelDivider.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Settings/PagePieces.hpp"

namespace tessaly {

using namespace platform;

namespace {

std::string rainKindLabel(const RainKind& kind) {
    return std::string(nameKey(kind));
}

std::string lightningLabel(const LightningLevel& level) {
    switch (level) {
    case LightningLevel::off: return "Off";
    case LightningLevel::low: return "Low";
    case LightningLevel::medium: return "Medium";
    case LightningLevel::high: return "High";
    }
    // Reached only by a value outside the enumeration; it reads as Off.
    return "Off";
}

std::string placementLabel(const WeatherPlacement& placement) {
    return placement == WeatherPlacement::behindWindows ? "Behind" : "In front";
}

std::string snowmanLabel(const SnowmanMode& mode) {
    switch (mode) {
    case SnowmanMode::off: return "Off";
    case SnowmanMode::automatic: return "Auto";
    case SnowmanMode::byHand: return "By hand";
    }
    return "Off";
}

std::string onOffLabel(const bool& on) {
    return on ? "On" : "Off";
}

// Joins a getter and a setter of WeatherSettings into a binding. The lambdas keep the pointer, not
// a snapshot, so a read gives the value of that moment.
template <class T>
Binding<T> bind(WeatherSettings* settings, T (WeatherSettings::*get)() const, void (WeatherSettings::*set)(T)) {
    return Binding<T>([settings, get] { return (settings->*get)(); },
                      [settings, set](const T& value) { (settings->*set)(value); });
}

// A section `width` wide where the page has room, narrower down to `least` where it has not (the
// settings window's smallest page), else at its natural width.
AnyView section(std::string caption, AnyView content, std::optional<double> width = std::nullopt,
                std::optional<double> least = std::nullopt) {
    AnyView view = GlassSection{.caption = std::move(caption), .content = std::move(content)};
    // With no width the section keeps its natural width and does not give way; with one, it ranges
    // from `least` up to `width`. Rain type passes 330 and 312, so it lies between 312 and 330 pt.
    // Lightning passes 330 alone, which makes both ends 330 and the width fixed.
    if (!width) return view.fixedSize(Axes::horizontal);
    return view.frame({.minWidth = least.value_or(*width), .idealWidth = *width, .maxWidth = *width});
}

AnyView row(bool fixed, std::vector<AnyView> sections) {
    // The row takes the page's width even when its sections would want more, and clips them.
    AnyView view = HStack(VAlign::top, 0, std::move(sections))
                       .frame({.minWidth = 0, .maxWidth = kInfinity}, Align::topLeading());
    // A fixed row is kRowHeight tall whatever it holds, which body() relies on for its total
    // height; a free row is as tall as its content.
    view = fixed ? view.frame({.height = WeatherOptionsPanel::kRowHeight}, Align::top()) : view.fixedSize(Axes::vertical);
    return view.clipped();
}

} // namespace

// Reduces a free size to one of the switch's three values. The bounds belong to the middle step:
// 0.29 gives 0, 0.3 and 0.7 give 0.5, and 0.71 gives 1.
double WeatherOptionsPanel::snappedDropSize(double size) {
    if (size < 0.3) return 0;
    if (size > 0.7) return 1;
    return 0.5;
}

// Uses the same bounds as snappedDropSize, so 0, 0.5 and 1 read Fine, Medium and Thick. Change the
// two together.
std::string WeatherOptionsPanel::dropSizeLabel(double size) {
    if (size < 0.3) return "Fine";
    if (size > 0.7) return "Thick";
    return "Medium";
}

// Keeps two flags in step: after an attempt to switch on, exactly one of them is set to true;
// after switching off, neither. With no capture object, permission counts as given.
void WeatherOptionsPanel::setRefraction(WeatherSettings& settings, bool on, ScreenCapture* capture) {
    if (!on) {
        settings.setRealRefraction(false);
        settings.setRefractionNeedsPermission(false);
        return;
    }
    // Already allowed, or allowed when asked (the request may show the system's prompt).
    const bool allowed = !capture || capture->hasPermission() || capture->requestPermission();
    settings.setRealRefraction(allowed);
    // A refusal leaves refraction off, so the next press of the key tries again instead of
    // switching off.
    settings.setRefractionNeedsPermission(!allowed);
}

// Picks the setting behind the catch switch by weather: snow has its own flag, any other weather
// uses the rain one. The choice is made when the view builds, not when the switch is pressed.
Binding<bool> WeatherOptionsPanel::windowsBinding() const {
    WeatherSettings* model = &settings;
    if (settings.selectedWeather() == WeatherKind::snow)
        return bind<bool>(model, &WeatherSettings::windowsCatchSnow, &WeatherSettings::setWindowsCatchSnow);
    return bind<bool>(model, &WeatherSettings::windowsCatchRain, &WeatherSettings::setWindowsCatchRain);
}

AnyView WeatherOptionsPanel::windowsControls(const std::string& catchTitle) const {
    WeatherSettings* model = &settings;
    const AnyView placement =
        AnyView(switchFor<WeatherPlacement>("Falls", {WeatherPlacement::overWindows, WeatherPlacement::behindWindows},
                                            placementLabel,
                                            bind<WeatherPlacement>(model, &WeatherSettings::placement,
                                                                   &WeatherSettings::setPlacement),
                                            62))
            .help(L("In front: it splashes on the panel and title bars, and snow settles on windows. Behind: it "
                    "falls on the wallpaper only, behind your windows, and lands on interactive wallpapers. "
                    "Lighter, and it stops while windows cover the desktop."));
    // Behind the windows nothing lands on them, so a note takes the place of the catch switch. The
    // stored setting is left alone and shows again once placement is in front.
    const AnyView second = settings.placement() == WeatherPlacement::behindWindows
                               ? smallNote("On the wallpaper, behind your windows.")
                                     .frame({.maxWidth = 160}, Align::leading())
                               : AnyView(switchFor<bool>(catchTitle, {true, false}, onOffLabel, windowsBinding(), 50));
    return HStack(VAlign::top, 18, {placement, second});
}

AnyView WeatherOptionsPanel::glassSection() const {
    WeatherSettings* model = &settings;
    // A plain pointer for the key's callback. It may be null, which setRefraction() accepts;
    // otherwise the object must outlive the key.
    ScreenCapture* permission = capture.get();
    const bool behind = settings.placement() == WeatherPlacement::behindWindows;
    // Shared by both keys: while the weather falls behind windows they cannot be pressed and fade
    // to 45 %, but they still show their stored state.
    const auto dim = [behind](AnyView key) { return key.disabled(behind).opacity(behind ? 0.45 : 1); };
    const AnyView onGlass = dim(GlassKey{.title = "On glass",
                                         .isOn = settings.glassDropsOn(),
                                         .tone = GlassKey::Tone::light,
                                         .width = 76,
                                         .height = 58,
                                         .onPress = [model] { model->setGlassDropsOn(!model->glassDropsOn()); }});
    const AnyView refract =
        dim(AnyView(GlassKey{.title = "Refract",
                             .isOn = settings.realRefraction(),
                             .tone = GlassKey::Tone::light,
                             .width = 76,
                             .height = 58,
                             .onPress = [model, permission] {
                                 setRefraction(*model, !model->realRefraction(), permission);
                             }})
                .help(L("Real refraction: each drop shows what is behind it. Asks for permission to record the "
                        "screen; nothing is captured while it is off.")));
    // Placement is checked first, so a missing permission is mentioned only when the keys can be
    // used at all. That case is emphasised because the user has to act outside the app.
    AnyView note = behind ? smallNote("Drops on the glass need the rain in front of your windows.")
                   : settings.refractionNeedsPermission()
                       ? smallNote("Allow tessaly to record the screen in your desktop's privacy settings, then turn "
                                   "Refract on again.",
                                   true)
                       : smallNote("Refract shows what is behind each drop (asks for permission to record the "
                                   "screen).");
    return HStack(VAlign::top, 14, {onGlass, refract, note.frame({.maxWidth = 220}, Align::topLeading())});
}

// Rain and snow give rows of fixed height with three sections; fireflies have just a note, so
// their row takes its natural height.
AnyView WeatherOptionsPanel::firstRow() const {
    WeatherSettings* model = &settings;
    switch (settings.selectedWeather()) {
    case WeatherKind::rain: {
        // Reading snaps the stored size, so a saved 0.4 shows as Medium (0.5), yet the model keeps
        // 0.4 until the user picks a step.
        const Binding<double> dropSize(
            [model] { return snappedDropSize(model->rainDropSize()); },
            [model](const double& value) { model->setRainDropSize(value); });
        return row(true,
                   {
                       section("Rain type",
                               switchFor<RainKind>("Kind of rain",
                                                   {RainKind::drizzle, RainKind::steady, RainKind::downpour,
                                                    RainKind::storm},
                                                   rainKindLabel,
                                                   bind<RainKind>(model, &WeatherSettings::rainKind,
                                                                  &WeatherSettings::setRainKind),
                                                   70),
                               330, 312),
                       PanelDivider{},
                       section("Drops",
                               switchFor<double>("Size", {0, 0.5, 1}, dropSizeLabel, dropSize, 62), 240, 218),
                       PanelDivider{},
                       section("Windows", windowsControls("Catch rain")),
                   });
    }
    case WeatherKind::snow:
        return row(true,
                   {
                       section("Snowman",
                               switchFor<SnowmanMode>("Snowman",
                                                      {SnowmanMode::off, SnowmanMode::automatic, SnowmanMode::byHand},
                                                      snowmanLabel,
                                                      bind<SnowmanMode>(model, &WeatherSettings::snowmanMode,
                                                                        &WeatherSettings::setSnowmanMode),
                                                      72),
                               330, 248),
                       PanelDivider{},
                       section("Windows", windowsControls("Catch snow"), 380, 290),
                       PanelDivider{},
                       AnyView(GlassSection{.caption = "On windows",
                                            .content = smallNote("Snow on a window slides off when you move it, and "
                                                                 "falls when you shake or close it.")})
                           .frame({.minWidth = 0, .maxWidth = kInfinity}),
                   });
    case WeatherKind::fireflies:
        return row(false, {section("Fireflies", smallNote("They rest on the panel and on title bars, blink in sync "
                                                          "with their neighbours, and fly lower in heavy rain."))});
    }
    return EmptyView();
}

AnyView WeatherOptionsPanel::secondRow() const {
    WeatherSettings* model = &settings;
    if (settings.selectedWeather() == WeatherKind::rain)
        return row(true,
                   {
                       section("Lightning",
                               AnyView(switchFor<LightningLevel>(
                                           "Level",
                                           {LightningLevel::off, LightningLevel::low, LightningLevel::medium,
                                            LightningLevel::high},
                                           lightningLabel,
                                           bind<LightningLevel>(model, &WeatherSettings::lightningLevel,
                                                                &WeatherSettings::setLightningLevel),
                                           62))
                                   .help(L("Low: distant flashes. Medium: regular strikes. High: frequent, close "
                                           "and branched. Never more than three flashes a second; with Reduce "
                                           "Motion, no flash.")),
                               330),
                       PanelDivider{},
                       section("Glass", glassSection()),
                   });
    // Whatever is not rain is treated as snow from here on; body() does not ask for this row with
    // fireflies.
    const SnowmanMode mode = settings.snowmanMode();
    // The note follows the snowman mode, so it changes with the switch in the first row.
    const char* note =
        mode == SnowmanMode::off
            ? "Choose Auto for a snowman that builds itself, or By hand to roll snowballs and build your own."
        : mode == SnowmanMode::automatic
            ? "A snowman builds itself on the snow at the bottom of the screen, and melts in the rain."
            : "Press on deep snow and drag along it: a snowball rolls up and grows. Carry it onto a bigger one; "
              "three make a snowman.";
    return row(true, {section(mode == SnowmanMode::byHand ? "By hand" : "Snowman", smallNote(note))});
}

AnyView WeatherOptionsPanel::body(ViewContext& cx) const {
    cx.observe(settings);
    const WeatherKind kind = settings.selectedWeather();
    std::vector<AnyView> rows{firstRow()};
    if (kind != WeatherKind::fireflies) {
        // This rule's 1 pt is the + 1 in the fixed height below.
        rows.push_back(Rectangle().fill(Glass::line).frame({.height = 1}).accessibilityHidden());
        rows.push_back(secondRow());
    }
    AnyView panel = VStack(HAlign::center, 0, std::move(rows));
    // Rain and snow get the same height, two rows and the rule, so switching between them does not
    // resize the panel.
    if (kind != WeatherKind::fireflies) panel = panel.frame({.height = 2 * kRowHeight + 1});
    // An id per weather makes a change of weather replace the panel rather than update it, which
    // lets the opacity transition run. The fade is keyed to `kind`, so other setting changes do
    // not start it; with reduced motion there is none.
    return panel.id(std::string(rawValue(kind)))
        .transition(Transition::opacity())
        .animation(cx.environment().reduceMotion ? std::nullopt : std::optional(Animation::easeOut(0.15)), kind)
        .accessibilityElement(AccessibilityGrouping::contain)
        .accessibilityLabel(L("%@ options", {L(titleKey(kind))}));
}

} // namespace tessaly
