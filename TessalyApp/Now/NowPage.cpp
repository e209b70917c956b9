/*
 * Builds the page from the models anew when they change, and turns clicks into writes to those
 * same models. body() observes the models, keeps the Edit state and the preview's model across
 * builds, and lays preview(), switches() and favorites() one under another. The switch cards call
 * setWallpaper(), setWeather() and setMusic(), and a tile from row() calls press(); none of these
 * touches a view, as the changed model brings the next build. The page is a plain value that
 * closures copy, so what must last sits in the view state, in the two statics or in the models.
 */
#include "TessalyApp/Now/NowPage.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/GeometryReader.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/ScrollView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/Glass/GlassToggle.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Now/FullScreenPreview.hpp"
#include "TessalyApp/Now/HeroButtonStyle.hpp"
#include "TessalyApp/Now/NowSwitchCard.hpp"
#include "TessalyApp/Now/NowText.hpp"
#include "TessalyApp/Now/NowWeather.hpp"
#include "TessalyApp/Now/SceneStill.hpp"
#include "TessalyApp/Now/SystemWallpaperView.hpp"
#include "TessalyApp/SettingsModels/PreviewModel.hpp"
#include "TessalyApp/Settings/WeatherPreview.hpp"
#include "TessalyApp/Sound/MusicPlayer.hpp"
#include "TessalyApp/Sound/SoundCenter.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperTile.hpp"
#include "TessalyEngine/Overlay/WeatherPreviewView.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

// Seeds the Edit state in body() and is written by the binding there at each flip, so the two stay
// in step.
bool NowPage::editingKept = false;
std::vector<WeatherKind> NowPage::weatherBefore;

namespace {

// A holder for the view state: body() makes an empty one on each build, which costs little, and
// fills in the model only when the box that was kept has none.
struct ModelBox {
    std::shared_ptr<PreviewModel> model;
};

// The first station to play: the selected one, else the first built-in or own one.
std::optional<Station> stationToPlay(const SoundSettings& sound) {
    if (auto selected = sound.station()) return selected;
    if (!Station::builtIn().empty()) return Station::builtIn().front();
    if (!sound.customStations().empty()) return sound.customStations().front();
    // With nothing selected, no built-in and no own station there is nothing to play: setMusic()
    // then returns without a change and the switch stays off.
    return std::nullopt;
}

} // namespace

// Joins both parts on one line: "Rain + Snow" with a station titled "Jazz" playing gives "Rain +
// Snow · ♪ Jazz". Without a center, or with nothing playing, the weather stands alone. The title
// is localised here, unlike in musicDetail().
std::string NowPage::heroLine(const WeatherSettings& settings, const SoundCenter* center) {
    std::string line = NowText::weather(settings);
    if (center && center->playing()) line += " \u00B7 \u266A " + L(center->playing()->title);
    return line;
}

// Takes the number of favourites, not their IDs: 0 or 1 gives the general text, 2 or more the one
// about favourites.
std::string NowPage::shuffleTooltip(std::size_t favouriteIDs) {
    return favouriteIDs < 2 ? L("A wallpaper, with a weather and music that go with it. The sound stays as you set it (Ctrl+R)")
                            : L("A wallpaper from your favorites, with a weather and music that go with it. The sound "
                                "stays as you set it (Ctrl+R)");
}

// Returns the title as it is stored, since the card that shows it passes its detail through L().
std::string NowPage::musicDetail(const SoundSettings& sound, const SoundCenter* center) {
    if (center && center->playing()) return center->playing()->title;
    if (const auto selected = sound.station()) return selected->title;
    if (!Station::builtIn().empty()) return Station::builtIn().front().title;
    return {};
}

// Switching the wallpaper on also switches the live sky off, so that the two are not both on.
// Switching it off leaves the sky as it is and does not bring it back.
void NowPage::setWallpaper(bool on) const {
    wallpaper->setOn(on);
    if (on && settings.skyOn()) settings.setSkyOn(false);
}

// weatherBefore is static, so the copy of the page held by the card's closure and a page built
// later work with the same list.
void NowPage::setWeather(bool on) const { NowWeather::set(on, settings, weatherBefore); }

// Off stops the player and leaves the selected station alone, so switching on again finds the same
// one. Without a sound center the switch does nothing.
void NowPage::setMusic(bool on) const {
    if (!center) return;
    if (!on) {
        center->music().stop();
        return;
    }
    const auto station = stationToPlay(sound);
    if (!station) return;
    // The station is stored as the selected one before it plays, so one that stationToPlay()
    // merely fell back on becomes the user's selection too.
    center->sound().setSelectedStation(station->id);
    center->music().play(*station);
}

// Hands the wallpaper to the library and applies it in the callback, when the download has a
// result. Without a library a press does nothing.
void NowPage::press(const Wallpaper& pressed) const {
    if (!library) return;
    // The callback may run after this page value is gone, so it captures the shared wallpaper
    // settings and a plain pointer to the weather settings instead of `this`. The pointer holds
    // because the models outlive the page.
    auto wallpaper = this->wallpaper;
    WeatherSettings* settings = &this->settings;
    library->download(pressed, [wallpaper, settings](const WallpaperLibrary::DownloadResult& result) {
        // A failed download, or one without a wallpaper in its result, leaves the desktop as it
        // was.
        if (result.failure || !result.wallpaper) return;
        // The choice comes before the switch: with the wallpaper off, switching on first would
        // bring up the earlier selection for a moment. The sky then goes off, as in
        // setWallpaper().
        wallpaper->choose(*result.wallpaper);
        wallpaper->setOn(true);
        if (settings->skyOn()) settings->setSkyOn(false);
    });
}

AnyView NowPage::body(ViewContext& cx) const {
    // The closures below return values read during this build, so the page shows a change only
    // because these models are observed. The two settings references and the wallpaper settings
    // must exist; the pointers after them may be null and are checked first.
    cx.observe(settings);
    cx.observe(*wallpaper);
    cx.observe(sound);
    if (library) cx.observe(*library);
    if (center) cx.observe(*center);
    if (fullScreen) cx.observe(*fullScreen);
    if (sources.still) cx.observe(*sources.still);
    // The hero shows the desktop's own picture while the wallpaper is off.
    DesktopLook::followSystemPicture(cx, sources);
    const bool offscreen = cx.environment().isOffscreen;
    // editingKept counts as the first value only; from then on the state holds the switch for as
    // long as this page is shown.
    const auto editing = cx.state<bool>(editingKept);
    const Binding<bool> edit([editing] { return editing.get(); },
                             [editing](const bool& value) {
                                 // Both writes are needed: the state redraws the page now, the
                                 // static lets a page built later start from the same value.
                                 editing.set(value);
                                 editingKept = value;
                             });
    // The model has to survive rebuilds, or each change of a setting would start the preview over.
    // It is therefore made once, on the host's loop, and found again in the box by later builds.
    const auto box = cx.state<std::shared_ptr<ModelBox>>(std::make_shared<ModelBox>());
    if (!box.get()->model) box.get()->model = PreviewModel::make(cx.node().host().loop());
    const auto model = box.get()->model;

    // The preview takes the height that is left, since the cards and the strip of favourites have
    // fixed heights.
    return VStack(HAlign::leading, 14, {preview(cx, editing.get(), edit, model), switches(), favorites(offscreen)})
        .frame(Frame::fill(), Align::topLeading())
        .onAppear([model, offscreen] {
            // A page drawn into a picture never starts the model, as it shows stills. The closures
            // hold the model by shared pointer, so it is still there when the page disappears.
            if (!offscreen) model->start();
        })
        .onDisappear([model] { model->stop(); });
}

// Picks the picture first, then lays the hero text, the Edit capsule and the buttons over it. On
// screen it is the live weather preview. Offscreen it is the sample desktop while editing, else a
// scene's still, else the selected wallpaper's thumbnail, else the system's own picture.
AnyView NowPage::preview(ViewContext& cx, bool editing, const Binding<bool>& edit,
                         const std::shared_ptr<PreviewModel>& model) const {
    const bool offscreen = cx.environment().isOffscreen;
    AnyView content;
    if (!offscreen) {
        // The desktop's picture decodes on the cache's queue: the preview shows without it until
        // it is there.
        if (sources.thumbnails) cx.observe(*sources.thumbnails);
        // The pause follows the full-screen preview because body() observes it. Edit sets the
        // sample window and the desktop chrome together, so the preview has both or neither.
        content = WeatherPreview{.settings = settings,
                                 .paused = fullScreen && fullScreen->isOpen(),
                                 .model = model,
                                 .wallpaper = DesktopLook::picture(*wallpaper, sources, DesktopLook::Decode::later),
                                 .showsSampleWindow = editing,
                                 .showsDesktopChrome = editing,
                                 .host = host,
                                 .center = center,
                                 .dockIcons = dockIcons,
                                 .dockIconChanges = dockIconChanges};
    } else if (editing) {
        // Decoded at once, unlike in the live preview: a still has to hold the picture in the very
        // build that draws it.
        const auto picture = DesktopLook::picture(*wallpaper, sources, DesktopLook::Decode::now);
        // Inside NowPage, Image is the struct's own alias for a shared bitmap, which is why the
        // view of that name is written platform::Image further down.
        const auto icons = dockIcons ? dockIcons() : std::vector<Image>{};
        // The sample desktop is drawn in pixels, not in layout units: an area of 800 by 400 at a
        // scale of 2 gives a picture of 1600 by 800, which resizable() fits back into the area.
        const double scale = cx.environment().displayScale;
        content = GeometryReader([picture, icons, scale](Size size) -> AnyView {
            auto desktop = WeatherPreviewView::sampleDesktopImage({size.width * scale, size.height * scale}, picture,
                                                                  icons, true, true);
            // If no picture could be made, black fills its place so that the card keeps its size
            // and look.
            if (!desktop) return Rectangle().fill(Color::black());
            return platform::Image(std::make_shared<const Bitmap>(std::move(*desktop))).resizable();
        });
    } else {
        // Stays empty both when the wallpaper is off and when the catalog has no wallpaper with
        // the selected ID; either way the system's picture is shown below.
        const auto selected = wallpaper->isOn() ? WallpaperCatalog::wallpaper(wallpaper->selectedID(), wallpaper->catalog())
                                                : std::nullopt;
        // Stills are asked for scenes only. A scene whose still is null falls through to its
        // thumbnail, like other kinds of wallpaper.
        const auto still = selected && selected->source.kind == WallpaperSource::Kind::scene ? stills(selected->id) : nullptr;
        if (still)
            content = platform::Image(still).resizable().scaledToFill();
        else if (selected)
            content = WallpaperThumbnail{
                .wallpaper = *selected, .maxPixels = 1600, .library = library, .thumbnails = sources.thumbnails.get()};
        else
            content = SystemWallpaperView{.sources = sources};
    }

    // The hero text: what is on the desktop, and the weather and music with it.
    const std::string title = NowText::wallpaper(*wallpaper, settings.skyOn());
    const std::string line = heroLine(settings, center.get());
    const AnyView badge = HStack(VAlign::center, 5,
                                 {Symbol("sparkles").font(Font::system(9, FontWeight::bold)),
                                  Text(NowText::desktopBadge(reach)).font(Font::system(10, FontWeight::bold)).tracking(0.8)})
                              .foreground(Color::white(0.92f))
                              .padding(Insets::horizontal(10))
                              .frame({.height = 22})
                              .background(Capsule().fill(Color::white(0.16f)))
                              .overlay(Capsule().strokeBorder(Color::white(0.3f), {.lineWidth = 1}));
    // A long title shrinks before it is cut: at 0.7 of 32 it goes down to a size of 22.4, still on
    // one line.
    std::vector<AnyView> heroLines = {
        badge,
        Text(title).font(Font::system(32, FontWeight::bold)).foreground(Color::white()).lineLimit(1).minimumScaleFactor(0.7),
        Text(line).font(Font::system(13.5, FontWeight::medium)).foreground(Color::white(0.86f)).lineLimit(1)};
    // Empty where scenes follow the pointer. The same string decides on the extra line here and on
    // the last part of the accessibility value, so the two cannot differ.
    const std::string pointerLine =
        scenesFollowPointer ? std::string() : L("Scenes play without the pointer here, so the desktop stays clickable.");
    if (!pointerLine.empty())
        heroLines.push_back(Text(pointerLine)
                                .font(Font::system(11.5, FontWeight::medium))
                                .foreground(Color::white(0.78f))
                                .lineLimit(1));
    // The trailing padding of 24 + 200 keeps the text clear of the buttons, which share the bottom
    // edge. While editing, the text turns transparent instead of leaving the tree. For
    // accessibility its lines are replaced by one element, with a value such as "Title, Rain.
    // Scenes play without the pointer here…".
    const AnyView hero = VStack(HAlign::leading, 8, std::move(heroLines))
                             .shadow({.color = Color::black(0.35f), .radius = 6, .y = 1})
                             .padding({.top = 24, .leading = 24, .bottom = 24, .trailing = 24 + 200})
                             .opacity(editing ? 0 : 1)
                             .accessibilityElement(AccessibilityGrouping::ignore)
                             .accessibilityLabel(reach == NowText::DesktopReach::everything
                                                     ? L("Now on the desktop")
                                                     : NowText::desktopHeading(reach))
                             .accessibilityValue(title + ", " + line + (pointerLine.empty() ? "" : ". " + pointerLine));

    // scaleEffect changes the drawing and not the space taken, so the frame gives the scaled size
    // by hand: 42 by 25 times 0.86 is 36.12 by 21.5. A change of the scale needs a new frame. The
    // edge takes no hits, so clicks reach the switch under it.
    const AnyView editCapsule =
        HStack(VAlign::center, 8,
               {Text(L("Edit")).font(Font::system(12.5, FontWeight::semibold)).foreground(Color::white()),
                AnyView(GlassToggle{.isOn = edit, .label = "Edit"}).scaleEffect(0.86).frame(Frame::size(36.12, 21.5))})
            .padding({.leading = 12, .trailing = 6})
            .frame({.height = 32})
            .background(Capsule().fill(Color::black(0.32f)))
            .overlay(Capsule().strokeBorder(Color::white(0.22f), {.lineWidth = 1}).allowsHitTesting(false))
            .help(L("Show a window and a panel on the preview, to watch the rain splash and the snow settle on them"))
            .padding(18);

    // Copied out of the page so that the button closures own their callbacks and do not depend on
    // this page value. Either may be empty and is checked when pressed.
    const auto showFullScreen = this->showFullScreen;
    const auto shuffle = this->shuffle;
    const AnyView buttons =
        HStack(VAlign::center, 10,
               {AnyView(Button(Symbol("arrow.up.left.and.arrow.down.right").font(Font::system(13, FontWeight::bold)).frame({.width = 14}),
                               [showFullScreen] {
                                   if (showFullScreen) showFullScreen();
                                   playHaptic(HapticPattern::generic);
                               })
                            .style(HeroButtonStyle{}))
                    .accessibilityLabel(L("Full screen"))
                    .help(L("Full screen: the wallpaper and its weather, at full size (Ctrl+Alt+F)"))
                    .keyboardShortcut("f", kPrimaryMod | Mods::option),
                AnyView(Button(HStack(VAlign::center, 7,
                                      {Symbol("shuffle").font(Font::system(12, FontWeight::bold)),
                                       Text(L("Shuffle")).font(Font::system(13.5, FontWeight::semibold))}),
                               [shuffle] {
                                   if (shuffle) shuffle();
                               })
                            .style(HeroButtonStyle{}))
                    .help(shuffleTooltip(wallpaper->favorites().size()))
                    .keyboardShortcut("r", kPrimaryMod)})
            .padding(22);

    // The order is that of drawing: the picture first, then the darkening over it.
    std::vector<AnyView> layers = {content.frame(Frame::fill())};
    // Fades from clear to 0.6 black over the lowest 190, to keep the white hero text readable on a
    // bright picture. While editing the text is hidden, so the sample desktop is shown without it.
    if (!editing)
        layers.push_back(Rectangle()
                             .fill(LinearGradientStyle{.stops = {{0, Color::clear()}, {1, Color::black(0.6f)}}})
                             .frame({.height = 190})
                             .frame(Frame::fill(), Align::bottom())
                             .allowsHitTesting(false));
    // The order of the modifiers matters. Hiding from accessibility and clipping come first and so
    // apply to the picture alone; the hero text, the Edit capsule and the buttons are laid on
    // afterwards and stay reachable.
    return ZStack(Align::center(), std::move(layers))
        .accessibilityHidden(true)
        .frame({.maxWidth = kInfinity, .minHeight = 268, .maxHeight = kInfinity})
        .clipShape(RoundedRectangle(18))
        .overlay(RoundedRectangle(18).strokeBorder(Color::white(0.14f), {.lineWidth = 1}).allowsHitTesting(false))
        .overlay(hero, Align::bottomLeading())
        .overlay(editCapsule, Align::topTrailing())
        .overlay(buttons, Align::bottomTrailing())
        // The card is opaque: its shadow is that of its shape, cast from a shape behind it. Cast
        // from the card itself it would be blurred anew on every frame of a live preview.
        .background(RoundedRectangle(18).fill(Color::black()).shadow(
            {.color = Color::black(0.22f), .radius = 16, .y = 8}));
}

// Builds the four cards from the current values. A card's switch shows the value captured in this
// build and its setter writes to the model, so the switch moves for good only with the rebuild
// that follows.
AnyView NowPage::switches() const {
    // A copy, as the setters run after this method has returned. Its references and pointers lead
    // to the same models, so calling through the copy changes the real settings.
    const NowPage page = *this;
    const auto selected = WallpaperCatalog::wallpaper(wallpaper->selectedID(), wallpaper->catalog());
    // Music counts as on only while a station plays; a selected station that is silent leaves the
    // switch off.
    const bool musicOn = center && center->playing().has_value();
    // A pointer, because capturing the reference member's object by value would copy the settings,
    // and the switch would then change the copy.
    SoundSettings* sound = &this->sound;
    // Titles and "Your own" are keys that the card localises itself. An unknown wallpaper ID gives
    // an empty detail, and so does a missing sound center on the Sound card. That card switches
    // the ambient sound and leaves the music alone.
    const std::vector<AnyView> cards = {
        NowSwitchCard{.symbol = "photo.on.rectangle",
                      .title = "Wallpaper",
                      .detail = wallpaper->isOn() ? (selected ? selected->title : std::string()) : std::string("Your own"),
                      .isOn = Binding<bool>([on = wallpaper->isOn()] { return on; },
                                            [page](const bool& on) { page.setWallpaper(on); })},
        NowSwitchCard{.symbol = "cloud.rain",
                      .title = "Weather",
                      .detail = NowText::weather(settings),
                      .isOn = Binding<bool>([on = NowWeather::isOn(settings)] { return on; },
                                            [page](const bool& on) { page.setWeather(on); })},
        NowSwitchCard{.symbol = "speaker.wave.2",
                      .title = "Sound",
                      .detail = center ? center->summary() : std::string(),
                      .isOn = Binding<bool>([on = sound->ambientOn()] { return on; },
                                            [sound](const bool& on) { sound->setAmbientOn(on); })},
        NowSwitchCard{.symbol = "music.note",
                      .title = "Music",
                      .detail = musicDetail(*sound, center.get()),
                      .isOn = Binding<bool>([musicOn] { return musicOn; }, [page](const bool& on) { page.setMusic(on); })},
    };
    return HStack(VAlign::center, 10, cards);
}

// Builds a header over a strip of tiles, or over five placeholders when there are no favourites
// yet.
AnyView NowPage::favorites(bool offscreen) const {
    // The latest starred first: a wallpaper just starred in the gallery is in view here without
    // scrolling the strip.
    auto favourites = wallpaper->favoriteWallpapers();
    // Reverses a local copy, so the order kept in the settings is untouched: A, B, C starred in
    // that order show as C, B, A.
    std::ranges::reverse(favourites);
    const bool none = favourites.empty();
    const auto open = this->open;
    const auto openFavorites = this->openFavorites;
    const auto openGallery = [open] {
        if (open) open(SettingsSection::wallpaper);
    };

    std::vector<AnyView> header = {Text(L("Favorites")).font(Font::system(17, FontWeight::bold)).foreground(Glass::ink).accessibilityHeader()};
    if (none)
        header.push_back(Text(L("Star the wallpapers you like in the gallery: they wait here, one click away."))
                             .font(Font::system(12))
                             .foreground(Glass::dim)
                             .lineLimit(1)
                             .minimumScaleFactor(0.85)
                             .padding({.leading = 6}));
    // The header's stack has no spacing of its own, so this spacer is what pushes the button to
    // the far end and keeps at least 8 before it.
    header.push_back(Spacer(8));
    // One button with two roles: without favourites it opens the gallery's section, otherwise the
    // gallery with just the favourites. Its content shape makes the gap between text and arrow
    // clickable too.
    header.push_back(Button(HStack(VAlign::center, 4,
                                   {Text(L(none ? "Open gallery" : "Show all")).font(Font::system(12.5, FontWeight::medium)),
                                    Symbol("chevron.right").font(Font::system(9, FontWeight::bold))})
                                .foreground(Glass::dim)
                                .contentShape(Rectangle()),
                            [none, openGallery, openFavorites] {
                                if (none) openGallery();
                                else if (openFavorites) openFavorites();
                            }));

    AnyView strip;
    if (!none) {
        // A still cannot be scrolled, so the row keeps its natural width and is cut at the strip's
        // edge. In the capture, row(favourites) still names the method, as the captured row exists
        // only inside the lambda.
        strip = offscreen ? GeometryReader([row = row(favourites)](Size size) {
                                return row.fixedSize().frame(Frame::size(size.width, size.height), Align::topLeading()).clipped();
                            })
                          : ScrollView(Axis::horizontal, row(favourites)).scrollIndicators(ScrollIndicators::hidden);
    } else {
        // The places share the width equally, and each opens the gallery. They are hidden from
        // accessibility because the header's button does the same, and five more would only repeat
        // it.
        std::vector<AnyView> places;
        for (int i = 0; i < 5; ++i)
            places.push_back(AnyView(Button(ZStack(Align::center(),
                                                   {RoundedRectangle(10).fill(Glass::panel),
                                                    RoundedRectangle(10).strokeBorder(withOpacity(Glass::dim, 0.4),
                                                                                      {.lineWidth = 1, .dash = {4, 4}}),
                                                    Symbol("star").font(Font::system(14, FontWeight::light)).foreground(withOpacity(Glass::dim, 0.8))})
                                                .frame({.height = 92.5, .maxWidth = kInfinity}),
                                            openGallery))
                                 .accessibilityHidden(true));
        // The same spacing and padding as in row(), so the placeholders start where the first tile
        // will.
        strip = HStack(VAlign::top, 12, std::move(places))
                    .padding({.top = 4, .leading = 2, .bottom = 4, .trailing = 2})
                    .frame(Frame::fill(), Align::top());
    }
    // The strip is 134 high with or without favourites, so starring the first wallpaper does not
    // shift the rest of the page.
    return VStack(HAlign::leading, 10,
                  {HStack(VAlign::firstTextBaseline, 0, std::move(header)), strip.frame({.height = 134, .maxWidth = kInfinity})});
}

// Makes one tile for each favourite, in the order given; favorites() has already put the latest
// first.
AnyView NowPage::row(const std::vector<Wallpaper>& favourites) const {
    const NowPage page = *this;
    std::vector<AnyView> tiles;
    for (const auto& favourite : favourites) {
        // Selected and on the desktop are two things: with the wallpaper switched off, the chosen
        // tile stays selected but is not marked as on the desktop.
        const bool selected = wallpaper->selectedID() == favourite.id;
        // These are the wallpaper settings, in spite of the name, which hides the weather settings
        // member inside the loop.
        auto settings = wallpaper;
        // The list holds favourites only, so the star is lit and a click on it takes the wallpaper
        // out of the strip. Without a library the tile counts as ready. The wallpaper's ID as the
        // view's identity keeps a tile itself when a newly starred one moves it along.
        tiles.push_back(AnyView(WallpaperTile{.wallpaper = favourite,
                                              .isSelected = selected,
                                              .isOnDesktop = wallpaper->isOn() && selected,
                                              .isFavorite = true,
                                              .availability = library ? library->availability(favourite)
                                                                      : WallpaperTile::Availability::ready(),
                                              .onFavorite = [settings, favourite] { settings->toggleFavorite(favourite); },
                                              .onPreview = {},
                                              .onRemove = {},
                                              .onPress = [page, favourite] { page.press(favourite); },
                                              .snapshotHover = false,
                                              .showsEnergy = false,
                                              .library = library,
                                              .thumbnails = sources.thumbnails.get()})
                            .frame({.width = 148})
                            .fixedSize(Axes::vertical)
                            .id(favourite.id));
    }
    return HStack(VAlign::top, 12, std::move(tiles))
        .padding({.top = 4, .leading = 2, .bottom = 4, .trailing = 2})
        .frame(Frame::fillWidth(), Align::leading());
}

} // namespace tessaly
