/*
 * Draws the sidebar's card of what the desktop shows now, with switches for the wallpaper. The
 * live wrapper asks `make` for a card of plain values, observes the models the card names and
 * draws it, again when the desktop picture changes. The card keeps no state: it reads its fields
 * for the preview, the text lines and the switches, and presses leave through callbacks that may
 * be unset. `showings` boils the displays down to a list of distinct looks, the kind of entry the
 * preview and the desktop line go through.
 */
#include "TessalyApp/SettingsWindow/SidebarNowCard.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassKeyStyle.hpp"
#include "TessalyApp/Glass/GlassSurface.hpp"
#include "TessalyApp/Glass/GlassToggle.hpp"
#include "TessalyApp/Glass/LED.hpp"
#include "TessalyApp/L.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

// Gives the distinct things the displays show, in order of first appearance. A display in `off` is
// left out altogether; one in `skyOff` still counts but can't show the sky. With wallpaper and sky
// both on, a display with a wallpaper, two without one and a fourth without one but in `skyOff`
// give three entries: the wallpaper, "Live sky" once, and "Your wallpaper". The result is empty
// when there are no displays or they are all in `off`.
std::vector<SidebarNowCard::Showing> SidebarNowCard::showings(const std::vector<Display>& displays,
                                                              const std::set<std::string>& off,
                                                              const std::set<std::string>& skyOff, bool wallpaperOn,
                                                              bool skyOn) {
    std::vector<Showing> result;
    for (const auto& display : displays) {
        if (off.count(display.id)) continue;
        Showing showing{.kind = DisplayMiniature::Shows::own, .title = "Your wallpaper"};
        // The order sets the precedence: the display's wallpaper covers the sky, and the user's
        // own picture remains when neither applies. A display without a wallpaper falls through to
        // the sky even while `wallpaperOn` is true.
        if (wallpaperOn && display.wallpaper) showing = *display.wallpaper;
        else if (skyOn && !skyOff.count(display.id)) showing = {.kind = DisplayMiniature::Shows::sky, .title = "Live sky"};
        if (std::find(result.begin(), result.end(), showing) == result.end()) result.push_back(showing);
    }
    return result;
}

// Two showings read as "Live sky · Your wallpaper" (each title localized); the separator is added
// once the line has text, so none leads. Without any showing the general wallpaper text stands in.
std::string SidebarNowCard::desktopLine() const {
    if (perDisplay.empty()) return L(wallpaperText);
    std::string line;
    for (const auto& showing : perDisplay) line += (line.empty() ? "" : " · ") + L(showing.title);
    return line;
}

std::string SidebarNowCard::soundLine() const {
    std::string line = weatherText;
    if (station) line += " · ♪ " + L(*station);
    return L(line);
}

// The second text warns before the switch is turned on that the present desktop can't be put back
// exactly. Once the setting is on, the first text is used whatever `canRestoreExactly` says.
std::string SidebarNowCard::lockScreenTooltip() const {
    if (lockScreenOn || canRestoreExactly)
        return L("Uses the wallpaper as the desktop picture too, which the lock screen shows. Your own picture comes "
                 "back when this is off.");
    return L("Uses the wallpaper as the desktop picture too, which the lock screen shows. Your desktop now has a "
             "live wallpaper of its own: when this is off, pick it again in your desktop's settings.");
}

namespace {

// A small latching chip with a lamp and a title.
AnyView chip(const std::string& title, bool isOn, std::function<void()> press, const std::string& tooltip) {
    // `title` is localized here, while `tooltip` is used as given, so callers pass it already
    // localized. The on state shows in the lamp and the latched key, and reaches assistive tools
    // as the selected trait. The radius of 12 is half the height of 24, which rounds the ends
    // fully.
    return AnyView(Button(AnyView(HStack(VAlign::center, 5,
                                         {
                                             Circle()
                                                 .fill(isOn ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::ledOff))
                                                 .frame(Frame::size(5, 5)),
                                             Text(L(title))
                                                 .font(Font::system(11, FontWeight::medium))
                                                 .lineLimit(1)
                                                 .minimumScaleFactor(0.7),
                                         })
                                      .padding({.leading = 8, .trailing = 8})
                                      .frame({.height = 24})),
                          std::move(press))
                       .style(GlassKeyStyle{.tone = GlassKeyStyle::Tone::light, .radius = 12, .latched = isOn}))
        .help(tooltip)
        .accessibilityLabel(L(title))
        .accessibilityAddTraits(isOn ? AccessibilityTraits::selected : AccessibilityTraits::none);
}

AnyView rowLabel(const std::string& text) {
    // The fixed width lines up the chips of the rows below each other; a longer translation
    // shrinks to as little as 65 % before it is cut off.
    return Text(L(text))
        .font(Glass::labelFont)
        .foreground(Glass::dim)
        .lineLimit(1)
        .minimumScaleFactor(0.65)
        .frame({.width = 52}, Align::leading());
}

} // namespace

AnyView SidebarNowCard::body(ViewContext&) const {
    AnyView preview;
    const auto screen = [thumbnails = thumbnails](const Showing& showing) {
        return AnyView(DisplayMiniature{.shows = showing.kind,
                                        .picture = showing.picture,
                                        .source = showing.source,
                                        .thumbnails = thumbnails,
                                        .device = false});
    };
    // One showing, or `fallback` when there is none, fills the preview; two or more stand side by
    // side, 2 points apart. Since `showings` merges equal entries, two displays with the same look
    // need just one picture.
    if (perDisplay.size() < 2) {
        preview = screen(perDisplay.empty() ? fallback : perDisplay.front());
    } else {
        std::vector<AnyView> screens;
        for (const auto& showing : perDisplay) screens.push_back(screen(showing));
        preview = HStack(VAlign::center, 2, std::move(screens));
    }
    // Height, clipping and border go on after the choice above, so a single picture and a row of
    // them take the same space.
    preview = preview.frame({.height = 100, .maxWidth = kInfinity})
                  .clipShape(RoundedRectangle(9))
                  .overlay(RoundedRectangle(9).strokeBorder(Glass::previewFrame, {.lineWidth = 1}));

    const AnyView texts = VStack(HAlign::leading, 2,
                                 {
                                     Text(NowText::desktopHeading(reach)).font(Font::system(10.5, FontWeight::medium)).foreground(Glass::dim).lineLimit(1),
                                     Text(desktopLine()).font(Font::system(12.5, FontWeight::semibold)).foreground(Glass::ink).lineLimit(1),
                                     Text(soundLine()).font(Font::system(11)).foreground(Glass::dim).lineLimit(1),
                                 })
                              .padding({.leading = 3, .trailing = 3});
    const auto action = this->action;
    // Preview and texts form one button; the rectangular content shape makes the gaps between them
    // take the press too. The closure copies `action`, so it doesn't rely on this card value, and
    // an unset action makes the press do nothing.
    const AnyView summary =
        AnyView(Button(VStack(HAlign::leading, 9, {preview, texts}).frame(Frame::fillWidth(), Align::leading()).contentShape(Rectangle()),
                       [action] {
                           if (action) action();
                       })
                    .style([](const ButtonConfiguration& configuration) { return configuration.label; }))
            .help(L("Open Now"))
            .accessibilityLabel(NowText::desktopHeading(reach))
            .accessibilityValue(L("%@, %@", {L(wallpaperText), L(weatherText)}));

    std::vector<AnyView> wallpaperRow = {Text(L("Wallpaper")).font(Font::system(12, FontWeight::medium)).foreground(Glass::ink),
                                         Spacer(4)};
    // `isFavorite` without a value means there is nothing to mark, which differs from false, an
    // empty star. The star is also left out while the wallpaper is off.
    if (wallpaperOn && isFavorite) {
        const auto toggle = toggleFavorite;
        const bool favorite = *isFavorite;
        wallpaperRow.push_back(AnyView(Button(AnyView(Symbol(favorite ? "star.fill" : "star")
                                                          .font(Font::system(12, FontWeight::semibold))
                                                          .foreground(favorite ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::ink))
                                                          .frame(Frame::size(30, 26))),
                                              [toggle] {
                                                  if (toggle) toggle();
                                              })
                                           .style(GlassKeyStyle{.radius = 13, .latched = favorite}))
                                   .help(L(favorite ? "Remove from favorites" : "Add to favorites"))
                                   .accessibilityLabel(L(favorite ? "Remove from favorites" : "Add to favorites")));
    }
    const auto setOn = setWallpaperOn;
    const bool on = wallpaperOn;
    // The binding reads the value captured at this drawing and its setter just passes the new one
    // to the callback, so the card's own `wallpaperOn` changes when its owner supplies a new card.
    wallpaperRow.push_back(GlassToggle{.isOn = Binding<bool>([on] { return on; },
                                                             [setOn](const bool& value) {
                                                                 if (setOn) setOn(value);
                                                             }),
                                       .label = "Wallpaper"});
    const auto preset = setFollowsPreset;
    const auto time = setFollowsTime;
    const auto lock = setLockScreenOn;
    const bool followsPreset = this->followsPreset, followsTime = this->followsTime, lockOn = lockScreenOn;
    // Each chip asks for the opposite of the value it was drawn with: a chip drawn on calls its
    // callback with false.
    const AnyView switches =
        VStack(HAlign::leading, 8,
               {
                   HStack(VAlign::center, 6, std::move(wallpaperRow)),
                   HStack(VAlign::center, 6,
                          {rowLabel("Follow"),
                           chip("Presets", followsPreset, [preset, followsPreset] { if (preset) preset(!followsPreset); },
                                L("Pressing a weather preset changes to a wallpaper that goes with it")),
                           chip("Time", followsTime, [time, followsTime] { if (time) time(!followsTime); },
                                L("Night pictures at night, golden hour in the late afternoon, dusk as the lights come on"))}),
                   HStack(VAlign::center, 6,
                          {rowLabel("Also on"),
                           chip("Lock Screen", lockOn, [lock, lockOn] { if (lock) lock(!lockOn); }, lockScreenTooltip())}),
               })
            .padding({.leading = 3, .bottom = 2, .trailing = 3});

    return glassSurface(VStack(HAlign::leading, 10,
                               {
                                   summary,
                                   Rectangle().fill(Glass::line).frame({.height = 1, .maxWidth = kInfinity}).padding({.leading = 3, .trailing = 3}).accessibilityHidden(true),
                                   switches,
                               })
                            .padding(8)
                            .frame(Frame::fillWidth(), Align::leading()),
                        15, Glass::panel, 0);
}

AnyView LiveNowCard::body(ViewContext& cx) const {
    // The count itself is never displayed: each desktop picture notification raises it by one so
    // that the state changes and the body runs again, calling `make` for a fresh card.
    const auto changes = cx.state<int>(0);
    auto card = make ? make() : std::nullopt;
    if (!card) return EmptyView();
    // Null entries in `observed` are skipped, so a card may list models that don't exist at the
    // moment.
    for (auto* model : card->observed)
        if (model) cx.observe(*model);
    // Without a notification source the card is returned as it is and refreshes through the
    // observed models.
    if (!card->desktopPictureChanges) return AnyView(*card);
    return AnyView(*card).onReceive(*card->desktopPictureChanges,
                                    std::string(WorkspaceNotifications::kDesktopPicturesDidChange),
                                    [changes](const Notification&) { changes.set(changes.get() + 1); });
}

} // namespace tessaly
