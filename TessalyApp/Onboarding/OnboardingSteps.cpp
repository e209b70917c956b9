/*
 * Builds the body of each tour page from the shared OnboardingModel. A body observes the settings
 * it shows, and presses go back through the model or straight to the settings, so a change returns
 * as a rebuild instead of being patched into the view. State that must survive rebuilds, such as
 * the preview model and the permission answers, lives in the view context. The welcome page
 * animates only on screen, and the permissions page polls while it is up, since access can be
 * granted outside the tour. The last page sums up what the earlier ones set.
 */
#include "TessalyApp/Onboarding/OnboardingSteps.hpp"

#include "Platform/System/Dock.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassKey.hpp"
#include "TessalyApp/Glass/GlassKeyStyle.hpp"
#include "TessalyApp/Glass/GlassSection.hpp"
#include "TessalyApp/Glass/PanelDivider.hpp"
#include "TessalyApp/Glass/Readout.hpp"
#include "TessalyApp/Glass/ReadoutPanel.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/MenuBarIcon.hpp"
#include "TessalyApp/Onboarding/OnboardingModel.hpp"
#include "TessalyApp/Settings/AppIcon.hpp"
#include "TessalyApp/SettingsModels/LoginItem.hpp"
#include "TessalyApp/SettingsModels/PreviewModel.hpp"
#include "TessalyApp/Settings/WeatherPreview.hpp"
#include "TessalyApp/Settings/WeatherPreviewStill.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperTile.hpp"
#include "TessalyEngine/Overlay/DockTracker.hpp"


namespace tessaly {

using namespace platform;

namespace {

// Takes text that is already localised. Fixing the vertical size gives it the height its lines
// need, so a long sentence wraps instead of being cut.
AnyView note(const std::string& text) {
    return Text(text).font(Font::system(12)).foreground(Glass::dim).fixedSize(Axes::vertical);
}

// Stays on one line by shrinking, down to 0.7 of 16, which is 11.2 points.
AnyView readoutText(const std::string& text) {
    return Text(text).font(Font::system(16, FontWeight::semibold)).foreground(Readout::ink).lineLimit(1).minimumScaleFactor(0.7);
}

// The label is a key and is localised here; the value is shown as given, so callers pass it in its
// final form.
AnyView readoutRow(const std::string& label, const std::string& value) {
    return HStack(VAlign::firstTextBaseline, 8,
                  {
                      Text(L(label)).font(Font::system(12)).foreground(Readout::dim),
                      Spacer(),
                      Text(value).font(Font::system(13, FontWeight::semibold)).foreground(Readout::ink).lineLimit(1),
                  });
}

// A slot for the preview model. The view state holds a pointer to this box, so body can fill the
// slot while building without assigning the state itself.
struct PreviewModelBox {
    std::shared_ptr<PreviewModel> model;
};

} // namespace

AnyView WelcomeStep::body(ViewContext& cx) const {
    const auto shape = RoundedRectangle(18);
    const bool offscreen = cx.environment().isOffscreen;
    // Off screen, a still of the preview where there is a window server to draw it (the desktop's
    // picture is asked for only then); the drawn stand-in elsewhere.
    const auto& server = this->preview.host.server;
    // The local name hides the member, which is why the member is written `this->preview` from
    // here on. On screen this still gets neither server nor picture and is replaced below.
    AnyView preview = WeatherPreviewStill{
        .settings = model->settings(),
        .server = offscreen ? server : nullptr,
        .wallpaper = offscreen && server && this->preview.desktopPicture
                         ? this->preview.desktopPicture(DesktopLook::Decode::now)
                         : nullptr,
        .dockIcons = this->preview.dockIcons};
    // One preview model for as long as the page is on screen; the page is made anew on every
    // arrival, and with it the model.
    const auto box = cx.state<std::shared_ptr<PreviewModelBox>>(std::make_shared<PreviewModelBox>());
    // Stays null off screen, which is also how the end of this method knows there is nothing to
    // start or stop.
    std::shared_ptr<PreviewModel> polled;
    if (!offscreen) {
        auto& kept = box.get()->model;
        // A reference into the box: the first build makes the model on the host's loop, and later
        // builds find it there, so a rebuild does not restart the preview.
        if (!kept) kept = PreviewModel::make(cx.node().host().loop());
        polled = kept;
        // The picture is asked for with Decode::later and may be missing at first; observing its
        // source rebuilds the page when it arrives.
        if (this->preview.pictures) cx.observe(*this->preview.pictures);
        preview = WeatherPreview{.settings = model->settings(),
                                 .paused = false,
                                 .model = polled,
                                 .wallpaper = this->preview.desktopPicture
                                                  ? this->preview.desktopPicture(DesktopLook::Decode::later)
                                                  : nullptr,
                                 .showsSampleWindow = true,
                                 .showsDesktopChrome = true,
                                 .host = this->preview.host,
                                 .center = this->preview.center,
                                 .dockIcons = this->preview.dockIcons};
    }
    // Hidden from accessibility because the label of the whole preview already says the window can
    // be dragged.
    const auto caption = Text(L("Drag the sample window"))
                             .font(Font::system(10.5, FontWeight::medium))
                             .foreground(Color::white(0.75f))
                             .padding({.top = 4, .leading = 8, .bottom = 4, .trailing = 8})
                             .background(Capsule().fill(Color::black(0.28f)))
                             .padding({.top = 10, .trailing = 10})
                             .accessibilityHidden();
    // The clip comes before the overlays, so it rounds the preview only, and the border and
    // caption are drawn on top of the rounded picture.
    AnyView page = preview.frame({.height = 270, .maxWidth = kInfinity})
                       .clipShape(shape)
                       .overlay(RoundedRectangle(18).strokeBorder(Glass::previewFrame, {.lineWidth = 1}))
                       .overlay(caption, Align::topTrailing())
                       .accessibilityLabel(L("Preview of the weather over a sample desktop. Drag the sample window to move it."));
    if (!polled) return page;
    // Both handlers share ownership of the model, so it still exists when the page goes away and
    // stop() is called.
    return page.onAppear([polled] { polled->start(); }).onDisappear([polled] { polled->stop(); });
}

AnyView WeatherStep::body(ViewContext& cx) const {
    auto& settings = model->settings();
    cx.observe(settings);
    // The press handlers hold the model weakly: one that outlives the tour neither keeps the model
    // alive nor does anything.
    auto weak = std::weak_ptr<OnboardingModel>(model);
    std::vector<AnyView> kinds;
    const std::pair<WeatherKind, const char*> weathers[] = {
        {WeatherKind::rain, "Rain"}, {WeatherKind::snow, "Snow"}, {WeatherKind::fireflies, "Fireflies"}};
    for (const auto& [kind, title] : weathers) {
        // Each kind is a switch of its own, so several keys can be lit together, unlike the rain
        // kinds below, where one is selected.
        const bool on = settings.isOn(kind);
        kinds.push_back(GlassKey{.title = title, .isOn = on, .isSelected = on, .tone = GlassKey::Tone::light,
                                 .width = 96, .height = 62, .onPress = [weak, kind] {
                                     if (auto strong = weak.lock()) strong->toggle(kind);
                                 }});
    }
    std::vector<AnyView> rains;
    const std::pair<RainKind, const char*> rainKinds[] = {{RainKind::drizzle, "Drizzle"},
                                                          {RainKind::steady, "Steady"},
                                                          {RainKind::downpour, "Downpour"},
                                                          {RainKind::storm, "Storm"}};
    for (const auto& [kind, title] : rainKinds) {
        // Selected and lit are separate here. With storm chosen and rain off, the Storm key is
        // marked as selected but not lit; pressing it switches rain on through pickRainKind().
        const bool selected = settings.rainKind() == kind;
        rains.push_back(GlassKey{.title = title, .isOn = settings.rainOn() && selected, .isSelected = selected,
                                 .tone = GlassKey::Tone::charcoal, .width = 70, .height = 62, .onPress = [weak, kind] {
                                     if (auto strong = weak.lock()) strong->pickRainKind(kind);
                                 }});
    }
    return HStack(VAlign::top, 0,
                  {
                      AnyView(GlassSection{.caption = "What falls", .content = HStack(VAlign::center, 10, kinds)})
                          .frame({.width = 360}),
                      PanelDivider{},
                      GlassSection{.caption = "Rain", .content = HStack(VAlign::center, 8, rains)},
                  })
        .fixedSize(Axes::vertical);
}

AnyView BackdropStep::body(ViewContext& cx) const {
    auto& settings = model->settings();
    auto& wallpaper = model->wallpaper();
    cx.observe(settings);
    cx.observe(wallpaper);
    cx.observe(*model);
    // The library is optional. Without one the list of picks is empty and the page shows the note
    // in place of tiles.
    if (library) cx.observe(*library);
    auto weak = std::weak_ptr<OnboardingModel>(model);
    // Worked out once per build and also captured by the "tessaly" key, so that key chooses among
    // the same wallpapers the tiles show.
    const auto picks = library ? OnboardingModel::picks(library->wallpapers(), wallpaper) : std::vector<Wallpaper>{};
    const auto choice = model->choice();
    using Choice = OnboardingModel::Choice;
    // Makes one of three keys that exclude each other: a key is lit when the model's current
    // choice is its own. The action receives the model only if it still exists at the time of the
    // press.
    const auto choiceKey = [&](const char* title, Choice which, std::function<void(OnboardingModel&)> action) {
        return AnyView(GlassKey{.title = title, .isOn = choice == which, .isSelected = choice == which,
                                .tone = GlassKey::Tone::light, .width = 140, .height = 56, .onPress = [weak, action] {
                                    if (auto strong = weak.lock()) action(*strong);
                                }});
    };
    std::vector<AnyView> tiles;
    for (const auto& pick : picks) {
        // Selected does not mean shown. Going back to "My wallpaper" leaves the selection in
        // place, so a tile can stay marked while `isOnDesktop` is false.
        const bool selected = wallpaper.selectedID() == pick.id;
        // The library needs no null check here, as without one there are no picks to loop over.
        // The wallpaper's id names the tile, so its identity follows the wallpaper when a finished
        // download changes the order.
        tiles.push_back(AnyView(WallpaperTile{.wallpaper = pick,
                                              .isSelected = selected,
                                              .isOnDesktop = wallpaper.isOn() && selected,
                                              .availability = library->availability(pick),
                                              .onPress =
                                                  [weak, pick] {
                                                      // The tile does not choose directly: fetchAndUse()
                                                      // leaves the desktop alone until the file is usable,
                                                      // and a later choice cancels it.
                                                      if (auto strong = weak.lock()) strong->fetchAndUse(pick);
                                                  },
                                              .showsEnergy = true,
                                              .library = library,
                                              .thumbnails = thumbnails})
                            .frame({.width = 148})
                            .id(pick.id));
    }
    AnyView gallery = tiles.empty() ? note(L("No wallpapers yet: they appear here once the gallery has them."))
                                    : HStack(VAlign::top, 12, std::move(tiles));
    return VStack(HAlign::leading, 0,
                  {
                      GlassSection{.caption = "Backdrop",
                                   .content = HStack(VAlign::center, 10,
                                                     {
                                                         choiceKey("My wallpaper", Choice::mine,
                                                                   [](OnboardingModel& m) { m.useMine(); }),
                                                         choiceKey("Live sky", Choice::liveSky,
                                                                   [](OnboardingModel& m) { m.useLiveSky(); }),
                                                         choiceKey("tessaly", Choice::gallery,
                                                                   [picks](OnboardingModel& m) { m.useGallery(picks); }),
                                                     })},
                      Rectangle().fill(Glass::line).frame({.height = 1, .maxWidth = kInfinity}).padding({.leading = 16, .trailing = 16}),
                      GlassSection{.caption = "Wallpapers", .content = gallery},
                  })
        .fixedSize(Axes::vertical);
}

AnyView SoundStep::body(ViewContext& cx) const {
    auto& sound = model->sound();
    cx.observe(sound);
    // The handlers keep this plain pointer, so the sound settings must outlive the page. They read
    // the current value at the press and not the one captured at build time.
    SoundSettings* settings = &sound;
    // With ambient sound off, the Thunder key is disabled and drawn at half opacity, yet still
    // shows its own stored value, which comes back into force when sound is switched on.
    const bool ambient = sound.ambientOn();
    return GlassSection{
        .caption = "Ambient sound",
        .content = HStack(VAlign::center, 10,
                          {
                              GlassKey{.title = "Sound", .isOn = ambient, .isSelected = false, .tone = GlassKey::Tone::light,
                                       .width = 110, .height = 62,
                                       .onPress = [settings] { settings->setAmbientOn(!settings->ambientOn()); }},
                              AnyView(GlassKey{.title = "Thunder", .isOn = sound.thunderOn(), .isSelected = false,
                                               .tone = GlassKey::Tone::light, .width = 110, .height = 62,
                                               .onPress = [settings] { settings->setThunderOn(!settings->thunderOn()); }})
                                  .disabled(!ambient)
                                  .opacity(ambient ? 1 : 0.5),
                              note(L("Made on your computer to match what falls: heavier rain sounds heavier, wind rises "
                                     "with the gusts, thunder follows each strike."))
                                  .padding({.leading = 10}),
                          })
                       .fixedSize(Axes::vertical)};
}

AnyView PermissionsStep::body(ViewContext& cx) const {
    // Without a dock service the answer is false. This query passes false where the "Allow…" key
    // passes true, and it is the one repeated every second.
    const auto trustedNow = [model = model] { return model->dock && DockTracker::requestAccess(*model->dock, false); };
    // Without a login service the page shows the plain off state, and the key's press returns
    // early.
    const auto loginNow = [model = model] {
        return model->loginService ? LoginItem::state(model->loginService->status()) : LoginItem::State::off();
    };
    // The queries run on every build, but their answers only seed the state the first time. After
    // that the presses and the task below are what change it.
    auto trusted = cx.state<bool>(trustedNow());
    auto login = cx.state<LoginItem::State>(loginNow());
    auto weak = std::weak_ptr<OnboardingModel>(model);
    // The tag follows `dockFound`, the wording choice, and not whether the dock service is
    // present. The value shows "Estimated" until access is there.
    std::vector<AnyView> access = {
        ReadoutPanel{.tag = model->dockFound ? "Dock and windows" : "Panel and windows", .content = readoutText(L(trusted.get() ? "Allowed" : "Estimated"))},
    };
    // The key exists only while access is missing, so it goes away in the rebuild after a grant.
    if (!trusted.get()) {
        access.push_back(Button(Text(L("Allow…")).font(Glass::labelFont).foreground(Glass::ink)
                                    .padding({.leading = 18, .trailing = 18})
                                    .frame({.minWidth = 110, .minHeight = 36}),
                                [weak, trusted] {
                                    auto strong = weak.lock();
                                    // Stores the immediate answer; a grant given later is picked
                                    // up by the task below.
                                    if (strong && strong->dock) trusted.set(DockTracker::requestAccess(*strong->dock, true));
                                })
                             .style(GlassKeyStyle{.tone = GlassKeyStyle::Tone::light, .radius = 18, .capsule = true}));
    }
    const auto state = login.get();
    std::string loginNote;
    // On and off share one sentence, as it describes what the switch is for. Unavailable shows the
    // reason carried by the state, which is also looked up as a key.
    switch (state.kind) {
    case LoginItem::State::Kind::on:
    case LoginItem::State::Kind::off: loginNote = L("So the weather is there from the moment you log in."); break;
    case LoginItem::State::Kind::needsApproval: loginNote = L("Allow tessaly in your desktop's startup applications."); break;
    case LoginItem::State::Kind::unavailable: loginNote = L(state.reason); break;
    }
    const bool on = state.kind == LoginItem::State::Kind::on;
    return HStack(VAlign::top, 0,
                  {
                      GlassSection{.caption = "Accessibility", .content = VStack(HAlign::leading, 12, std::move(access))},
                      PanelDivider{},
                      GlassSection{.caption = "Startup",
                                   .content = VStack(HAlign::leading, 12,
                                                     {
                                                         GlassKey{.title = "Open at login", .isOn = on, .isSelected = on,
                                                                  .tone = GlassKey::Tone::light, .width = 150, .height = 58,
                                                                  .onPress = [weak, login, on] {
                                                                      auto strong = weak.lock();
                                                                      if (!strong || !strong->loginService) return;
                                                                      // Asks for the opposite of the state drawn at build
                                                                      // time and keeps what comes back, so a failed
                                                                      // attempt shows its own state and message instead of
                                                                      // the wanted one.
                                                                      login.set(LoginItem::set(!on, *strong->loginService,
                                                                                               strong->installed));
                                                                  }},
                                                         note(loginNote),
                                                     })},
                  })
        .fixedSize(Axes::vertical)
        .task({.delay = 1.0, .repeatInterval = 1.0}, [trusted, login, trustedNow, model = model] {
            // First runs one second after the page appears, then every second, so access granted
            // in another window shows without a press here. The access answer is copied both ways:
            // a withdrawn grant brings the "Allow…" key back.
            trusted.set(trustedNow());
            if (!model->loginService) return;
            const auto status = LoginItem::state(model->loginService->status());
            // A message from a failed attempt stays until the service says on or needs approval.
            if (status.kind == LoginItem::State::Kind::on || status.kind == LoginItem::State::Kind::needsApproval)
                login.set(status);
        });
}

// Lists what is on in a fixed order: rain by its kind, then snow, then fireflies. The parts are
// localised here, so the result can go straight into a readout row.
std::string ReadyStep::weatherSummary(const OnboardingModel& model) {
    const auto& settings = model.settings();
    std::vector<std::string> names;
    if (settings.rainOn()) names.push_back(rainTitle(settings.rainKind()));
    if (settings.snowOn()) names.push_back(L("Snow"));
    if (settings.firefliesOn()) names.push_back(L("Fireflies"));
    if (names.empty()) return L("Clear");
    std::string joined;
    // The separator goes before each name except the first: snow and fireflies give "Snow ·
    // Fireflies", and a single name stands alone.
    for (const auto& name : names) joined += (joined.empty() ? "" : " \u00B7 ") + name;
    return joined;
}

std::string ReadyStep::backdropSummary(const OnboardingModel& model) {
    const auto& wallpaper = model.wallpaper();
    // The wallpaper is asked before the sky, the same order as OnboardingModel::choice(), so this
    // summary agrees with the key lit on the backdrop page.
    if (wallpaper.isOn()) {
        const auto selected = WallpaperCatalog::wallpaper(wallpaper.selectedID(), wallpaper.catalog());
        // A selection that is not in the catalogue has no title to show, so the row falls back to
        // "tessaly".
        return selected ? L(selected->title) : "tessaly";
    }
    return model.settings().skyOn() ? L("Live sky") : L("Your own");
}

std::string ReadyStep::soundSummary(const OnboardingModel& model) {
    const auto& sound = model.sound();
    // Thunder is left out while ambient sound is off, even if its own switch is on, in line with
    // the disabled key on the sound page.
    if (!sound.ambientOn()) return L("Off");
    return sound.thunderOn() ? L("On · thunder") : L("On");
}

AnyView ReadyStep::body(ViewContext& cx) const {
    // All three models are observed because each feeds one row of the summary, which then stays
    // right if a setting changes while this page is open.
    cx.observe(model->settings());
    cx.observe(model->wallpaper());
    cx.observe(model->sound());
    const double scale = cx.environment().displayScale;
    // A plain accent square of the same size stands in when there is no icon image, so the layout
    // does not shift.
    AnyView icon = RoundedRectangle(16).fill(Glass::accent).frame({.width = 72, .height = 72});
    // The image is asked for at 72 points for this display's scale. The scale given to Image comes
    // from the bitmap's real width: 144 pixels over 72 points gives 2.
    if (const auto image = AppIcon::image(72, scale))
        icon = Image(std::make_shared<const Bitmap>(image->bitmap), image->bitmap.width() / 72.0).resizable().frame({.width = 72, .height = 72});
    // A template glyph: drawn in the page's label colour, light on the dark look.
    const auto trayIcon = Image(std::make_shared<const Bitmap>(MenuBarIcon::tinted(2, cx.environment().primaryColor())), 2)
                              .resizable()
                              .frame({.width = 18, .height = 18})
                              .accessibilityLabel(L("The tray icon"));
    // The left section has a fixed width of 330, so the summary beside it takes the room that is
    // left.
    return HStack(VAlign::top, 0,
                  {
                      AnyView(GlassSection{
                                  .caption = "tessaly",
                                  .content = HStack(VAlign::center, 16,
                                                    {
                                                        icon.accessibilityLabel("tessaly"),
                                                        VStack(HAlign::leading, 6,
                                                               {
                                                                   HStack(VAlign::center, 8,
                                                                          {trayIcon, Text(L("In the panel's tray"))
                                                                                         .font(Glass::labelFont)
                                                                                         .foreground(Glass::dim)}),
                                                                   note(L("Take this tour again from the umbrella menu.")),
                                                               }),
                                                    })})
                          .frame({.width = 330}),
                      PanelDivider{},
                      GlassSection{.caption = "Your setup",
                                   .content = ReadoutPanel{.tag = std::nullopt,
                                                           .content = VStack(HAlign::leading, 4,
                                                                             {
                                                                                 readoutRow("Weather", weatherSummary(*model)),
                                                                                 readoutRow("Backdrop", backdropSummary(*model)),
                                                                                 readoutRow("Sound", soundSummary(*model)),
                                                                             })}},
                  })
        .fixedSize(Axes::vertical);
}

} // namespace tessaly
