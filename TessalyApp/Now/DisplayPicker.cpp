/*
 * Lets the user choose which display the next wallpaper goes to, with the choice kept as the
 * target in WallpaperSettings; no target means all displays. A tile can be pressed to toggle the
 * target, take a dropped wallpaper or change its display through the context menu, and the All
 * Displays key clears the target. These paths end in changes to the observed models, which then
 * have the view built again from their new state. connectedChanged() drops a target whose display
 * has gone.
 */
#include "TessalyApp/Now/DisplayPicker.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/Glass/GlassPanel.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Now/DeviceFrame.hpp"
#include "TessalyApp/Now/DisplayRow.hpp"
#include "TessalyApp/Now/DisplayScreen.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

namespace {

struct DisplayTile {
    DisplaySettings::Display display;
    Size screen;
    DesktopShows shows;
    bool isOn = true;
    bool isTarget = false;
    bool hasOwn = false;
    std::function<void()> press;
    std::function<void()> useShared;
    std::function<void(bool)> setOn;
    bool canSwitchOff = false;
    std::function<bool(const std::string&)> drop;
    DesktopSources sources;

    AnyView body(ViewContext& cx) const {
        auto hovering = cx.state<bool>(false);
        auto dropping = cx.state<bool>(false);
        const bool reduceMotion = cx.environment().reduceMotion;

        AnyView screenView = DisplayScreen{.shows = shows, .sources = sources};
        if (isTarget) {
            // The badge goes on the picture before the frame is built, so it lies within the
            // screen, 7 points in from the top trailing corner.
            const auto badge = Symbol("checkmark")
                                   .font(Font::system(10, FontWeight::bold))
                                   .foreground(Color::white())
                                   .frame({.width = 22, .height = 22})
                                   .background(Circle().fill(Glass::accent))
                                   .overlay(Circle().strokeBorder(Color::white(0.8f), {.lineWidth = 1.5}))
                                   .transition(Transition::scale(0).combined(Transition::opacity()))
                                   .padding({.top = 7, .trailing = 7});
            screenView = screenView.overlay(badge, Align::topTrailing());
        }
        // A drag held over the tile lights the same ring as being the target, which shows where a
        // drop would land.
        const auto frame = DeviceFrame{.isLaptop = display.isBuiltIn,
                                       .screen = screen,
                                       .highlighted = isTarget || dropping.get(),
                                       .hovering = hovering.get(),
                                       .content = screenView};

        // The built-in screen gets a generic localised title here, while the tooltip and the
        // accessibility label keep `display.name`.
        std::vector<AnyView> titleRow{
            Text(display.isBuiltIn ? L("Built-in Display") : display.name)
                .font(Font::system(12, FontWeight::semibold))
                .foreground(isTarget ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::ink))};
        if (display.isMain)
            titleRow.push_back(Text(L("Main"))
                                   .font(Font::system(9.5, FontWeight::semibold))
                                   .foreground(withOpacity(Glass::ink, 0.8))
                                   .padding({.top = 2, .leading = 7, .bottom = 2, .trailing = 7})
                                   .background(Capsule().fill(Glass::well))
                                   .overlay(Capsule().strokeBorder(Glass::line, {.lineWidth = 1})));
        // Names are held to one line within this width. A 100-point front gets the minimum of 140;
        // a 200-point one gets 230.
        const auto caption = VStack(HAlign::center, 2,
                                    {HStack(VAlign::center, 8, std::move(titleRow)),
                                     Text(shows.title()).font(Font::system(11)).foreground(Glass::dim)})
                                 .lineLimit(1)
                                 .frame({.maxWidth = std::max(140.0, screen.width + 30)});

        const auto label = VStack(HAlign::center, 8, {frame, caption}).contentShape(Rectangle());
        // With reduced motion `press` still runs, just with no animation given.
        const auto action = [press = press, reduceMotion] {
            withAnimation(reduceMotion ? std::nullopt : std::optional(Animation::easeOut(0.16)), press);
            playHaptic(HapticPattern::generic);
        };

        // Switching off is shown disabled when `canSwitchOff` is false, so the entry stays visible
        // even where it cannot be used. Switching on has no such limit.
        std::vector<ContextMenuItem> menu;
        if (hasOwn) menu.push_back({.title = L("Use the Same Wallpaper as Every Display"), .action = useShared});
        if (isOn)
            menu.push_back({.title = L("Don't Show tessaly on This Display"),
                            .action = [setOn = setOn] { setOn(false); },
                            .isEnabled = canSwitchOff});
        else
            menu.push_back({.title = L("Show tessaly on This Display"), .action = [setOn = setOn] { setOn(true); }});

        auto traits = AccessibilityTraits::button;
        if (isTarget) traits = traits | AccessibilityTraits::selected;
        // Empty text is turned away before `drop` is called, and the returned value tells the drag
        // whether the text was accepted. As the children are ignored for accessibility, the name,
        // caption and action are given again here.
        return AnyView(Button(label, action))
            .onHover([hovering](bool inside) mutable { hovering.set(inside); })
            .help(display.name + " \u00b7 " + display.detail)
            .onDropText([drop = drop](const std::string& text, Point) { return !text.empty() && drop(text); },
                        [dropping](bool over) mutable { dropping.set(over); })
            .contextMenu(std::move(menu))
            .accessibilityElement(AccessibilityGrouping::ignore)
            .accessibilityAction(action)
            .accessibilityLabel(display.name)
            .accessibilityValue(shows.title())
            .accessibilityAddTraits(traits);
    }
};

// The counterpart of pressing a tile: lit while no display is targeted, and pressing it when
// already lit leaves that state as it is.
struct AllDisplaysKey {
    bool isOn = false;
    std::function<void()> action;

    AnyView body(ViewContext& cx) const {
        auto hovering = cx.state<bool>(false);
        ShapeStyle tint = Glass::dim;
        if (isOn) tint = Glass::accent;
        const auto face =
            HStack(VAlign::center, 6,
                   {Symbol(isOn ? "checkmark.circle.fill" : "rectangle.on.rectangle")
                        .font(Font::system(12, FontWeight::semibold))
                        .foreground(tint),
                    Text(L("All Displays"))
                        .font(Font::system(12.5, FontWeight::semibold))
                        .lineLimit(1)
                        .foreground(isOn ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::ink))})
                .padding(Insets::horizontal(13))
                .frame({.height = 32})
                .background(Capsule().fill(hovering.get() ? Glass::controlHover : Glass::control))
                .overlay(Capsule().strokeBorder(isOn ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::panelEdge),
                                                {.lineWidth = isOn ? 1.5 : 1.0}))
                .contentShape(Capsule());
        auto traits = AccessibilityTraits::button;
        if (isOn) traits = traits | AccessibilityTraits::selected;
        return AnyView(Button(face,
                              [action = action] {
                                  action();
                                  playHaptic(HapticPattern::generic);
                              }))
            .onHover([hovering](bool inside) mutable { hovering.set(inside); })
            .help(L("Put the next wallpaper you pick on every display"))
            .accessibilityLabel(L("All Displays"))
            .accessibilityAddTraits(traits);
    }
};

} // namespace

// Toggles the target. A display that was switched off is switched on first, since a wallpaper
// picked for it could not be seen there otherwise. With A as the target, pressing B moves the
// target to B, and pressing B again clears it, so the next wallpaper goes on all displays.
void DisplayPicker::press(const DisplaySettings::Display& display) const {
    if (displays.off().contains(display.id)) displays.set(display, true);
    if (wallpaper.target() == display.id) wallpaper.setTarget(std::nullopt);
    else wallpaper.setTarget(display.id);
}

// Takes the dropped text as a wallpaper id. An id that is not in the catalogue returns false
// before any model is touched, so a stray text drop changes nothing.
bool DisplayPicker::drop(const std::string& text, const DisplaySettings::Display& display) const {
    const auto& catalog = wallpaper.catalog();
    const auto found = std::ranges::find(catalog, text, &Wallpaper::id);
    if (found == catalog.end()) return false;
    // A copy, because `found` points into the catalogue of the model that is about to be changed.
    const auto chosen = *found;
    if (displays.off().contains(display.id)) displays.set(display, true);
    // The target is set before `apply`, which receives the wallpaper but no display. It is not
    // cleared here afterwards, so later picks go on this display too.
    wallpaper.setTarget(display.id);
    if (apply) apply(chosen);
    return true;
}

// The cases are tried in order: a target that resolves to a display comes first, whatever the
// displays show. Differing wallpapers are mentioned while the wallpaper is on; when it is off, the
// last sentence is used even if displays have wallpapers of their own.
std::string DisplayPicker::status() const {
    if (const auto target = displays.display(wallpaper.target()))
        return L("Wallpapers you pick now go on %@ only.", {FormatArgument(target->name)});
    if (wallpaper.isOn() && wallpaper.differs(displays.keys()))
        return L("Each display shows its own wallpaper. Pick a display first to change only that one; otherwise "
                 "the next wallpaper goes on all of them.");
    return L("Every display shows the same wallpaper. Pick a display to give it its own.");
}

// Clears a target that is no longer connected; otherwise it would stay set with no tile left to
// press. With target B, the keys A and B leave it alone, while A by itself clears it.
void DisplayPicker::connectedChanged(const std::vector<std::string>& keys) const {
    const auto& target = wallpaper.target();
    if (target && std::ranges::find(keys, *target) == keys.end()) wallpaper.setTarget(std::nullopt);
}

AnyView DisplayPicker::devices(const std::vector<std::string>& keys) const {
    const auto ordered = DisplayRow::ordered(displays.displays());
    std::vector<Rect> frames;
    for (const auto& display : ordered) frames.push_back(display.frame);
    const auto sizes = DisplayRow::screens(frames, kScreenHeight);
    const auto own = wallpaper.ownWallpapers();
    std::vector<AnyView> tiles;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        const auto& display = ordered[i];
        // The callbacks hold a copy of the picker, since they run after this call has returned.
        const auto picker = *this;
        // `hasOwn` also needs a second display: with one connected there are no others to share a
        // wallpaper with, so the menu entry is left out.
        tiles.push_back(AnyView(DisplayTile{
                                    .display = display,
                                    .screen = sizes[i],
                                    .shows = DisplayRow::shows(display, displays, wallpaper, settings),
                                    .isOn = !displays.off().contains(display.id),
                                    .isTarget = wallpaper.target() == display.id,
                                    .hasOwn = keys.size() > 1 && own.contains(display.id),
                                    .press = [picker, display] { picker.press(display); },
                                    .useShared = [picker, display] { picker.wallpaper.useShared(display.id); },
                                    .setOn = [picker, display](bool on) { picker.displays.set(display, on); },
                                    .canSwitchOff = displays.canSwitchOff(display),
                                    .drop = [picker, display](const std::string& text) { return picker.drop(text, display); },
                                    .sources = sources})
                            .id(display.id));
    }
    return HStack(VAlign::bottom, 44, std::move(tiles));
}

AnyView DisplayPicker::body(ViewContext& cx) const {
    cx.observe(settings);
    cx.observe(displays);
    cx.observe(wallpaper);
    // One list serves the tiles and the change check below, so both judge the same set of
    // connected displays.
    const auto keys = displays.keys();
    const auto picker = *this;
    const auto header =
        HStack(VAlign::firstTextBaseline, 16,
               {VStack(HAlign::leading, 4,
                       {Text(L("Displays")).font(Font::system(15, FontWeight::semibold)).foreground(Glass::ink),
                        Text(status()).font(Font::system(13)).foreground(Glass::dim).lineLimit(2)}),
                Spacer(8),
                AllDisplaysKey{.isOn = !wallpaper.target(), .action = [picker] { picker.wallpaper.setTarget(std::nullopt); }}});
    const auto content =
        VStack(HAlign::center, 18,
               {header, devices(keys).frame({.maxWidth = kInfinity}),
                Text(L("Pick a display, then a wallpaper. You can also drag a wallpaper onto a display."))
                    .font(Font::system(12))
                    .foreground(Glass::dim)
                    .frame({.maxWidth = kInfinity})})
            .padding({.top = 16, .leading = 20, .bottom = 16, .trailing = 20});
    // Runs when the list of keys differs from the one before, so unplugging the target display
    // clears the target without a press.
    return AnyView(GlassPanel{.content = content})
        .onChange<std::vector<std::string>>(keys, [picker](const auto&, const auto& now) { picker.connectedChanged(now); });
}

} // namespace tessaly
