/*
 * Draws one tile per display and turns a press into a change of DisplaySettings for a single
 * layer. body() observes the models, takes the displays in the order DisplayRow gives and fills
 * each tile with copied state and a callback. A press goes back through that `set` callback, and
 * the observed model then has the bar built again with the new on and off states.
 */
#include "TessalyApp/Now/DisplayLayerBar.hpp"

#include "Platform/System/SystemBeep.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Now/DeviceFrame.hpp"
#include "TessalyApp/Now/DisplayRow.hpp"
#include "TessalyApp/Now/DisplayScreen.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

namespace tessaly {

using namespace platform;

namespace {

struct LayerTile {
    DisplaySettings::Display display;
    Size screen;
    DisplaySettings::Layer layer;
    bool isOn = true;
    bool canSwitchOff = false;
    DesktopShows shows;
    std::function<void(bool)> set;
    DesktopSources sources;
    SystemBeep* beep = nullptr;

    AnyView body(ViewContext& cx) const {
        auto hovering = cx.state<bool>(false);
        // Tiles that are off are not locked: the limit concerns switching off, so the layer can
        // still be brought back.
        const bool locked = isOn && !canSwitchOff;
        // Switched off altogether, the display still shows its own desktop picture here.
        const auto shown = shows.which == DesktopShows::Case::off ? DesktopShows::own() : shows;
        AnyView mark;
        if (isOn)
            mark = Symbol(layer == DisplaySettings::Layer::sky ? "sun.horizon.fill" : "cloud.rain.fill")
                       .font(Font::system(13, FontWeight::semibold))
                       .foreground(Color::white())
                       .shadow({.color = Color::black(0.5f), .radius = 2});
        else
            mark = ZStack(Align::center(),
                          {Rectangle().fill(Color::black(0.55f)),
                           Symbol("slash.circle").font(Font::system(13, FontWeight::semibold)).foreground(Color::white(0.8f))});
        // Highlight stays off because this bar has no chosen display. A locked tile also drops its
        // hover ring, so it does not look pressable.
        const auto frame = DeviceFrame{.isLaptop = display.isBuiltIn,
                                       .screen = screen,
                                       .highlighted = false,
                                       .hovering = hovering.get() && !locked,
                                       .content = ZStack(Align::center(), {DisplayScreen{.shows = shown, .sources = sources}, mark})};
        const auto text = DisplayLayerBar::statusText(layer, isOn);
        const auto status = HStack(VAlign::center, 4,
                                   {Circle().fill(isOn ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::ledOff))
                                        .frame({.width = 6, .height = 6}),
                                    Text(text)
                                        .font(Font::system(10.5, FontWeight::medium))
                                        .foreground(isOn ? ShapeStyle(Glass::ink) : ShapeStyle(Glass::dim))})
                                .lineLimit(1);
        // The rectangle makes the gap between the miniature and its status line part of the press
        // area.
        const auto label = VStack(HAlign::center, 5, {frame, status}).contentShape(Rectangle());
        // Holds copies, as it runs after body() has returned, and is shared by the button and the
        // accessibility element. A locked press ends at the beep, so the haptic is kept for a
        // press that asks for a change.
        const auto action = [set = set, isOn = isOn, locked, beep = beep] {
            if (locked) {
                if (beep) beep->beep();
                return;
            }
            set(!isOn);
            playHaptic(HapticPattern::generic);
        };
        // The children are ignored for accessibility, so the action, name and state are given
        // again on the outer element.
        return AnyView(Button(label, action))
            .onHover([hovering](bool inside) { hovering.set(inside); })
            .help(display.name)
            .accessibilityElement(AccessibilityGrouping::ignore)
            .accessibilityAction(action)
            .accessibilityLabel(display.name)
            .accessibilityValue(text)
            .accessibilityAddTraits(AccessibilityTraits::button);
    }
};

} // namespace

// The result serves as both the visible status and the accessibility value, so the two agree.
std::string DisplayLayerBar::statusText(DisplaySettings::Layer layer, bool isOn) {
    if (layer == DisplaySettings::Layer::weather) return L(isOn ? "Weather on" : "No weather here");
    return L(isOn ? "Sky on" : "No sky here");
}

AnyView DisplayLayerBar::body(ViewContext& cx) const {
    cx.observe(settings);
    cx.observe(displays);
    cx.observe(wallpaper);
    const auto ordered = DisplayRow::ordered(displays.displays());
    std::vector<Rect> frames;
    // `frames` and `sizes` run parallel to `ordered`: sizes[i] belongs to ordered[i], so the order
    // has to be settled before the sizes are asked for.
    for (const auto& display : ordered) frames.push_back(display.frame);
    const auto sizes = DisplayRow::screens(frames, kScreenHeight);
    std::vector<AnyView> tiles;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const auto& display = ordered[i];
        // The callback captures the model's address instead of this bar, whose value may be gone
        // by the time of a press; the model has to outlive the tiles.
        auto* model = &displays;
        tiles.push_back(AnyView(LayerTile{.display = display,
                                          .screen = sizes[i],
                                          .layer = layer,
                                          .isOn = displays.isOn(layer, display),
                                          .canSwitchOff = displays.canSwitchOff(layer, display),
                                          .shows = DisplayRow::shows(display, displays, wallpaper, settings),
                                          .set = [model, layer = layer, display](bool on) { model->set(layer, display, on); },
                                          .sources = sources,
                                          .beep = beep})
                            .id(display.id));
    }
    // Kept as the untranslated key; L() is applied where the text is built.
    const auto caption = layer == DisplaySettings::Layer::weather ? "Press a display to keep the weather off it."
                                                                  : "Press a display to keep the sky off it.";
    return HStack(VAlign::center, 20,
                  {VStack(HAlign::leading, 3,
                          {Text(L("Displays")).font(Font::system(13, FontWeight::semibold)).foreground(Glass::ink),
                           Text(L(caption))
                               .font(Font::system(12.5))
                               .foreground(Glass::dim)
                               .fixedSize(Axes::vertical)})
                       .frame({.maxWidth = 280}, Align::leading()),
                   Spacer(8), HStack(VAlign::bottom, 24, std::move(tiles))})
        .padding(Insets::horizontal(18))
        .frame({.height = 86});
}

} // namespace tessaly
