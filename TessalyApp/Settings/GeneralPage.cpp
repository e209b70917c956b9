/*
 * Builds the General page: login, frame rate and tour in one panel, then the displays, the
 * performance view passed in, and usage data with uninstalling. Most controls write through
 * bindings or callbacks supplied by the owner; the login switch also keeps page state, because the
 * service's answer can differ from what was asked. body() puts the panels together,
 * displaysPanel() orders the displays and sizes their miniatures, and displayCard() draws each
 * one. On screen the panels scroll in one column; offscreen the height decides between one column
 * and two.
 */
#include "TessalyApp/Settings/GeneralPage.hpp"

#include "Platform/System/AutostartLoginItem.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/ScrollView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/GeometryReader.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/Glass/GlassPanel.hpp"
#include "TessalyApp/Glass/GlassSection.hpp"
#include "TessalyApp/Glass/GlassToggle.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Settings/DisplayMiniature.hpp"
#include "TessalyApp/SettingsModels/LoginItem.hpp"
#include "TessalyApp/SettingsModels/ProMotionGate.hpp"
#include "TessalyApp/Settings/SettingRow.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

namespace {

// Thumbnail sizes for display frames: the tallest is `height` high, each keeps its aspect.
std::vector<Size> thumbnailSizes(const std::vector<Rect>& frames, double height) {
    double tallest = 0;
    for (const auto& frame : frames) tallest = std::max(tallest, frame.height);
    std::vector<Size> sizes;
    for (const auto& frame : frames) {
        // Heights are shares of the tallest frame. With 78 points, a 1920 x 1080 display beside a
        // 1440 x 900 one gets about 139 x 78, and the smaller 65 high by 104 wide. If no frame has
        // a height, each gets the full height.
        const double h = tallest > 0 ? height * frame.height / tallest : height;
        // A frame without height has no aspect to keep, so 16:10 stands in and the division by
        // zero is avoided.
        const double w = frame.height > 0 ? h * frame.width / frame.height : h * 16 / 10;
        sizes.push_back({w, h});
    }
    return sizes;
}

} // namespace

std::string GeneralPage::frameText(const WeatherSettings& settings, int displayMaximum) {
    // Comes before the stored mode: on such a display the switch is locked, so the limit is what
    // explains it, whichever mode was saved.
    if (displayMaximum <= 60) return "This display shows at most 60 frames a second.";
    switch (settings.frameRate()) {
    case FrameRateMode::thirty: return "Rain and snow: 30 frames a second, smooth and light on energy.";
    case FrameRateMode::sixty: return "Rain and snow: 60 frames a second.";
    case FrameRateMode::display:
        return settings.lowPowerMode() ? "Power saver is on: 60 frames a second until it is off."
                                       : "Rain and snow: the display's full rate, up to 120 frames a second.";
    }
    // Each of the three modes returns above; this serves only a value outside them.
    return "";
}

// True when some other connected display still shows the application. Only `displays` is walked,
// so an id in `off` that belongs to no listed display has no effect. With a single display there
// is no other, and the answer is false.
bool GeneralPage::canSwitchOff(const std::string& id) const {
    return std::any_of(displays.begin(), displays.end(),
                       [&](const Display& d) { return d.id != id && !off.count(d.id); });
}

AnyView GeneralPage::displayCard(const Display& d, Size screen) const {
    const bool isOff = off.count(d.id) > 0;
    // A display that is already off is never locked, so it can be switched on again. Of two
    // displays with one off, the remaining one is locked.
    const bool locked = !isOff && !canSwitchOff(d.id);
    // The toggle's handler outlives this call, and `d` belongs to a list local to displaysPanel().
    // It therefore captures copies of the callback and the id, not the display or the page.
    const auto set = setDisplayOn;
    const std::string id = d.id;
    return VStack(HAlign::center, 8,
                  {
                      AnyView(DisplayMiniature{.shows = isOff ? Shows::off : d.shows,
                                               .source = d.wallpaper,
                                               .thumbnails = thumbnails,
                                               .laptop = d.isBuiltIn,
                                               .screen = screen})
                          .opacity(isOff ? 0.75 : 1),
                      VStack(HAlign::center, 1,
                             {
                                 Text(d.name).font(Font::system(12, FontWeight::semibold)).foreground(Glass::ink).lineLimit(1),
                                 Text(isOff ? L("%@. tessaly does not show here.", {d.detail}) : d.detail)
                                     .font(Font::system(10.5))
                                     .foreground(Glass::dim)
                                     .lineLimit(1),
                             }),
                      AnyView(GlassToggle{.isOn = Binding<bool>([isOff] { return !isOff; },
                                                                [set, id](const bool& on) {
                                                                    // Calling an empty std::function throws, so without
                                                                    // a callback the toggle does nothing.
                                                                    if (set) set(id, on);
                                                                }),
                                          .label = L("Show tessaly on %@", {d.name})})
                          .disabled(locked)
                          .opacity(locked ? 0.5 : 1)
                          .help(locked ? L("tessaly has to show on at least one display") : std::string()),
                  })
        .frame({.minWidth = 150})
        .id(d.id);
}

AnyView GeneralPage::displaysPanel() const {
    // Sorted in a copy, left to right as the displays are arranged; at equal x the larger y comes
    // first. Displays with the same origin keep the order they were given in.
    std::vector<Display> ordered = displays;
    std::stable_sort(ordered.begin(), ordered.end(), [](const Display& a, const Display& b) {
        return a.frame.x != b.frame.x ? a.frame.x < b.frame.x : a.frame.y > b.frame.y;
    });
    // Taken from the sorted list, so that sizes[i] below belongs to ordered[i]. Frames collected
    // from `displays` could give a card another display's shape.
    std::vector<Rect> frames;
    for (const auto& d : ordered) frames.push_back(d.frame);
    const auto sizes = thumbnailSizes(frames, 78);
    std::vector<AnyView> cards;
    for (std::size_t i = 0; i < ordered.size(); ++i) cards.push_back(displayCard(ordered[i], sizes[i]));
    std::vector<AnyView> column = {HStack(VAlign::bottom, 36, std::move(cards)).frame(Frame::fillWidth())};
    // With one display its toggle is locked and there is nothing to choose, so a line of text
    // explains what a second one would bring.
    if (displays.size() == 1)
        column.push_back(Text(L("With a second display connected, you choose here where tessaly shows, and on the "
                                "Wallpaper page what each display shows."))
                             .font(Font::system(12.5))
                             .foreground(Glass::dim)
                             .multilineTextAlignment(TextAlignment::center)
                             .fixedSize(Axes::vertical)
                             .frame(Frame::fillWidth()));
    return GlassPanel{.content = AnyView(GlassSection{.caption = "Displays",
                                                      .content = VStack(HAlign::leading, 14, std::move(column))
                                                                     .padding({.top = 6, .bottom = 6})})
                                     .fixedSize(Axes::vertical)};
}

AnyView GeneralPage::body(ViewContext& cx) const {
    cx.observe(*settings);
    // Without a login service the page starts from "off", and the switch handler below returns
    // without doing anything.
    const auto initialLogin = login ? LoginItem::state(login->status()) : LoginItem::State::off();
    auto loginState = cx.state<LoginItem::State>(initialLogin);
    auto loginNote = cx.state<std::optional<std::string>>(std::nullopt);
    const bool offscreen = cx.environment().isOffscreen;

    const LoginItem::State state = loginState.get();
    std::string loginText;
    // A note from a failed attempt goes before the state's own text: after a failure the state is
    // plain "off", which would hide the reason.
    if (loginNote.get()) {
        loginText = *loginNote.get();
    } else {
        switch (state.kind) {
        case LoginItem::State::Kind::on: loginText = "tessaly opens when you log in."; break;
        case LoginItem::State::Kind::off: loginText = "tessaly does not open at login."; break;
        case LoginItem::State::Kind::needsApproval: loginText = "Allow tessaly in your desktop's startup applications."; break;
        case LoginItem::State::Kind::unavailable: loginText = state.reason; break;
        }
    }
    LoginItemService* service = login;
    const bool bundled = this->bundled;
    // Waiting for approval counts as on: the user has asked for it, and the row's text says what
    // is left to do. Showing it as off would suggest that the press had failed.
    const Binding<bool> loginSwitch(
        [state] { return state.kind == LoginItem::State::Kind::on || state.kind == LoginItem::State::Kind::needsApproval; },
        [service, bundled, loginState, loginNote](const bool& on) {
            if (!service) return;
            const auto answer = LoginItem::set(on, *service, bundled);
            // The service's answer, not the requested value, decides what the switch shows. If
            // login items are unavailable, the switch falls back to off and the reason moves into
            // the note; any other answer clears the note, so an old failure does not stay beside a
            // working switch.
            if (answer.kind == LoginItem::State::Kind::unavailable) {
                loginState.set(LoginItem::State::off());
                loginNote.set(answer.reason);
            } else {
                loginState.set(answer);
                loginNote.set(std::nullopt);
            }
        });

    // Without a callback the display counts as a 60-frame one, which locks the 120 Hz switch
    // below.
    const int maximum = displayMaximum ? displayMaximum() : 60;
    // These locals take the members' names so that the handlers capture them by value; capturing
    // the page itself would tie the handlers to its lifetime.
    WeatherSettings* settings = this->settings;
    const auto confirming = this->confirming;
    const auto displayMaximum = this->displayMaximum;
    // On means the display's full rate. Both 30 and 60 frames show as off, and the row's note
    // tells them apart.
    const Binding<bool> frameSwitch([settings] { return settings->frameRate() == FrameRateMode::display; },
                                    [settings, confirming, displayMaximum](const bool& on) {
                                        // Asked again at the press, as the window may have moved
                                        // to another display since the page was built.
                                        const int fresh = displayMaximum ? displayMaximum() : 60;
                                        // The gate decides what happens to the setting. When it
                                        // wants a confirmation, this handler only raises the flag
                                        // for it and changes no setting itself.
                                        if (ProMotionGate::request(on, *settings, fresh) ==
                                            ProMotionGate::Outcome::confirm)
                                            confirming.set(true);
                                    });
    const bool frameLocked = maximum <= 60;
    const auto secondary = GlassButtonStyle{.kind = GlassButtonStyle::Kind::secondary, .height = 30, .minWidth = 0};
    const auto showTour = this->showTour;
    const auto uninstalling = this->uninstalling;

    // The login row is emphasised while it needs the user's attention, that is, after a failed
    // attempt or while approval is pending; the 120 Hz row is emphasised while power saver is on.
    const AnyView first = GlassPanel{
        .content = VStack(HAlign::leading, 0,
                          {
                              SettingRow{.title = "Open at login",
                                         .note = loginText,
                                         .emphasised = loginNote.get().has_value() ||
                                                     state.kind == LoginItem::State::Kind::needsApproval,
                                         .control = GlassToggle{.isOn = loginSwitch, .label = "Open at login"}},
                              SettingRowDivider{},
                              SettingRow{.title = "120 Hz",
                                         .note = frameText(*settings, maximum),
                                         .emphasised = settings->lowPowerMode(),
                                         .control = AnyView(GlassToggle{.isOn = frameSwitch, .label = "120 Hz"})
                                                        .disabled(frameLocked)
                                                        .opacity(frameLocked ? 0.5 : 1)},
                              SettingRowDivider{},
                              SettingRow{.title = "Welcome tour",
                                         .note = "The first-launch tour again: weather, backdrop, sound and "
                                                 "permissions. What you pick changes your settings.",
                                         .control = Button(L("Show the tour"),
                                                           [showTour] {
                                                               if (showTour) showTour();
                                                           })
                                                        .style(secondary)},
                          })};
    // The uninstall button removes nothing by itself: it sets the `uninstalling` binding, and its
    // owner takes over from there.
    const AnyView last = GlassPanel{
        .content = VStack(HAlign::leading, 0,
                          {
                              SettingRow{.title = "Share usage data",
                                         .note = "Once a day, anonymous statistics on the wallpapers and settings you "
                                                 "use, to help us improve tessaly. Never your email, files or location.",
                                         .control = GlassToggle{.isOn = shareUsage, .label = "Share usage data"}},
                              SettingRowDivider{},
                              SettingRow{.title = "Uninstall tessaly",
                                         .note = "Puts back the desktop picture you had, removes tessaly's files and "
                                                 "its login item, and moves it to the Trash.",
                                         .control = Button(L("Uninstall…"), [uninstalling] { uninstalling.set(true); })
                                                        .style(secondary)},
                          })};
    // Usage data and uninstalling close the column, below the displays and the performance view.
    // The fixed vertical size keeps the panels at their natural height instead of squeezing them
    // into the page.
    const AnyView stack = VStack(HAlign::leading, 16, {first, displaysPanel(), performance, last})
                              .frame(Frame::fillWidth(), Align::topLeading())
                              .fixedSize(Axes::vertical);
    if (offscreen) {
        // A picture cannot scroll: where the one column would run past the page's bottom (the
        // standard window size), the panels stand in two columns so every row is in it.
        const AnyView columns =
            HStack(VAlign::top, 16,
                   {VStack(HAlign::leading, 16, {first, last}).frame(Frame::fillWidth(), Align::topLeading()),
                    VStack(HAlign::leading, 16, {displaysPanel(), performance}).frame(Frame::fillWidth(), Align::topLeading())})
                .fixedSize(Axes::vertical);
        // The height is known only at layout, so both arrangements are built beforehand and the
        // closure picks one. At exactly kOneColumnHeight the single column is used; whatever still
        // overruns the page is clipped.
        return GeometryReader([stack, columns](Size size) {
                   return (size.height >= kOneColumnHeight ? stack : columns)
                       .frame(Frame::size(size.width, size.height), Align::topLeading())
                       .clipped();
               });
    }
    return ScrollView(stack).scrollIndicators(ScrollIndicators::automatic).frame(Frame::fill(), Align::topLeading());
}

} // namespace tessaly
