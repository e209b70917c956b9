/*
 * Builds the wallpaper page and its three tabs. On each build, body puts the page's state into a
 * Pieces and asks it for the current tab. In the gallery tab, the search field, menus and chips
 * all write one filter state; shownWallpapers turns that filter into positions in the catalogue,
 * and grid makes tiles from them on demand. A press on a tile leads either to the desk, which
 * applies the picture, or to the customize callback for scenes. Refreshes report through a phase
 * state and a notice, and filters asked for elsewhere arrive through the desk.
 */
#include "TessalyApp/Wallpaper/WallpaperPage.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/LazyGrid.hpp"
#include "Platform/UI/ScrollView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/Glass/GlassPanel.hpp"
#include "TessalyApp/Glass/GlassSection.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/FilterChip.hpp"
#include "TessalyApp/Wallpaper/FilterMenu.hpp"
#include "TessalyApp/Wallpaper/GallerySyncNotice.hpp"
#include "TessalyApp/Wallpaper/SearchField.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperTile.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace tessaly {

using namespace platform;
using Phase = GalleryRefreshStatus::Phase;

// These strings also serve as the view identity of each tab in body and are what
// wallpaperTabFromRawValue matches against. The return after the switch covers a value outside the
// enumerators.
std::string_view rawValue(WallpaperTab tab) {
    switch (tab) {
    case WallpaperTab::wallpapers: return "wallpapers";
    case WallpaperTab::interactive: return "interactive";
    case WallpaperTab::animated: return "animated";
    }
    return "wallpapers";
}

// Compares against rawValue rather than a second table, so the two directions cannot drift apart.
// An unknown string gives nullopt. A new tab has to be added to this list by hand, since no switch
// is here to warn about it.
std::optional<WallpaperTab> wallpaperTabFromRawValue(std::string_view raw) {
    for (const auto tab : {WallpaperTab::wallpapers, WallpaperTab::interactive, WallpaperTab::animated})
        if (rawValue(tab) == raw) return tab;
    return std::nullopt;
}

// Gives the plain English text; it is not passed through L here.
std::string_view title(WallpaperTab tab) {
    switch (tab) {
    case WallpaperTab::wallpapers: return "Wallpapers";
    case WallpaperTab::interactive: return "Interactive";
    case WallpaperTab::animated: return "Animated";
    }
    return "Wallpapers";
}

// Looks the collection up by id, not by its title, so a translated or changed title keeps its
// icon. An id that is not in the table gets "photo".
std::string WallpaperPage::symbol(const WallpaperCollection& collection) {
    static const std::map<std::string, std::string, std::less<>> symbols = {
        {"interactive", "hand.tap"},     {"night-city", "building.2"},       {"dusk-streets", "road.lanes"},
        {"golden-hour", "sun.horizon"},  {"realistic", "camera"},           {"minimal", "circle.lefthalf.filled"},
        {"pixel-art", "square.grid.3x3.fill"}, {"cozy-weather", "cup.and.saucer"}, {"cyberpunk", "bolt"}};
    const auto found = symbols.find(collection.id);
    return found == symbols.end() ? "photo" : found->second;
}

// The working set of one build. body fills it by position, so a new data member must match the
// order of the braces there. The State members are handles: closures copy them and, when run
// later, still read and write the page's current values.
struct WallpaperPage::Pieces {
    const WallpaperPage& page;
    State<WallpaperFilter> filter;
    // Empty while no refresh is being shown; refreshByHand puts the loading phase in and takes it
    // out when the refresh ends.
    State<std::optional<Phase>> phase;
    // True when the page is drawn as a picture. Scroll views then give way to plain frames, since
    // nobody can scroll to what lies outside them.
    bool offscreen;
    bool reduceMotion;

    void refreshByHand() const;
    void showRefreshEnding(WallpaperLibrary::RefreshOutcome outcome) const;
    AnyView filterBar() const;
    AnyView chips() const;
    // A list shown in a grid: positions in a catalogue, shared with the grid while it shows them.
    struct Listed {
        // The positions are indexes into this very catalogue, so the two pointers must travel
        // together: the same positions read against a newer catalogue could name other wallpapers
        // or run past its end.
        std::shared_ptr<const std::vector<Wallpaper>> catalog;
        std::shared_ptr<const std::vector<std::uint32_t>> positions;
        std::size_t size() const { return positions->size(); }
        bool empty() const { return positions->empty(); }
    };
    // With an empty onPress a tile applies its wallpaper through the desk; a given one replaces
    // that entirely.
    AnyView grid(Listed wallpapers, int columns, bool showsEnergy, std::function<void(const Wallpaper&)> onPress) const;
    // The gallery's list as last worked out, kept at the page: a rebuild for anything else (a
    // thumbnail that arrived, a download's progress) does not filter a catalogue of thousands
    // again.
    struct Shown {
        // This field down to collections form the key the list was worked out for. The pointer is
        // only compared, not followed. shownWallpapers assigns the whole struct by position, so
        // the field order matters there.
        const WallpaperSettings* settings = nullptr;
        std::uint64_t catalogRevision = 0;
        WallpaperFilter filter;
        std::vector<std::string> favorites;
        std::vector<WallpaperCollection> collections;
        // How many wallpapers the list was chosen from, before the filter: the second number in
        // the gallery's caption.
        std::size_t baseCount = 0;
        // Empty until the first list is worked out, which is how shownWallpapers tells a fresh
        // Shown from a filled one.
        std::optional<Listed> list;
    };
    // Held in the page's state so that it outlasts a single Pieces. A const method can still write
    // through the pointer, and doing so does not go through State::set.
    std::shared_ptr<Shown> shown;
    const Shown& shownWallpapers() const;
    AnyView emptyState() const;
    AnyView wallpapersTab() const;
    AnyView interactiveTab() const;
    AnyView animatedTab() const;
    AnyView pickerIfNeeded() const;
};

namespace {

// Translates between the menu, which deals in optional strings, and the filter, which holds an
// enum. No value stands for "any light" on both sides.
Binding<std::optional<std::string>> lightBinding(State<WallpaperFilter> filter) {
    return Binding<std::optional<std::string>>(
        [filter] {
            const auto light = filter.get().light;
            return light ? std::optional<std::string>(rawValue(*light)) : std::nullopt;
        },
        [filter](std::optional<std::string> value) {
            // The filter is read again at the moment of the choice, not when the bar was built, so
            // search text or a chip picked in between is kept.
            auto changed = filter.get();
            changed.light = value ? lightFromRawValue(*value) : std::nullopt;
            filter.set(changed);
        });
}

// Knows just the three kinds the weather menu offers. Any other string gives nullopt, which
// weatherBinding stores as no weather filter.
std::optional<WeatherKind> weatherFromRaw(const std::string& raw) {
    for (const auto kind : {WeatherKind::rain, WeatherKind::snow, WeatherKind::fireflies})
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

// Works as lightBinding does, for the weather field: only that field changes and the rest of the
// filter is written back as it was.
Binding<std::optional<std::string>> weatherBinding(State<WallpaperFilter> filter) {
    return Binding<std::optional<std::string>>(
        [filter] {
            const auto weather = filter.get().weather;
            return weather ? std::optional<std::string>(rawValue(*weather)) : std::nullopt;
        },
        [filter](std::optional<std::string> value) {
            auto changed = filter.get();
            changed.weather = value ? weatherFromRaw(*value) : std::nullopt;
            filter.set(changed);
        });
}

// Turns the list into a set so that looking up each tile or catalogue entry need not walk all
// favourites. The two iterators must belong to one container, so favorites() has to hand out a
// reference and not a fresh copy.
std::set<std::string> favoriteSet(const WallpaperSettings& wallpaper) {
    return {wallpaper.favorites().begin(), wallpaper.favorites().end()};
}

} // namespace

// Ends a refresh that could not start: the status fades out and the notice, if the page has one,
// tells the outcome. The delayed path in refreshByHand does the same two steps from its own
// captured handles.
void WallpaperPage::Pieces::showRefreshEnding(WallpaperLibrary::RefreshOutcome outcome) const {
    const auto state = phase;
    withAnimation(Animation::easeOut(0.2), [&] { state.set(std::nullopt); });
    if (page.notice) page.notice->show(outcome, 3.5);
}

void WallpaperPage::Pieces::refreshByHand() const {
    // A second press while one refresh is still loading does nothing, so two endings cannot
    // compete for the same status.
    if (phase.get() && phase.get()->loading) return;
    const auto state = phase;
    withAnimation(Animation::easeOut(0.2), [&] { state.set(Phase::load()); });
    // Asking needs a library with a base URL, and timing the ending needs a loop. If one is
    // absent, the loading phase set just above is cleared again in this same call and the notice
    // says the refresh failed.
    if (!page.library || !page.library->baseURL() || !page.loop) {
        showRefreshEnding(WallpaperLibrary::RefreshOutcome::failed());
        return;
    }
    // The callbacks below run after this method has returned, so they capture these pointers and
    // the state handle instead of the Pieces. The loop and the notice must therefore live until
    // the refresh and its delay are over.
    auto* loop = page.loop;
    auto* notice = page.notice;
    const double started = loop->now();
    page.library->refresh(true, 900, [loop, notice, state, started](WallpaperLibrary::RefreshOutcome outcome) {
        // Keeps the loading status up for at least 2.2 on the loop's clock, so that a quick answer
        // does not make it flicker. A refresh that took 0.5 waits another 1.7; one that took 3
        // would give -0.8, which max turns into no wait.
        loop->after(std::max(0.0, 2.2 - (loop->now() - started)), [notice, state, outcome] {
            withAnimation(Animation::easeOut(0.2), [&] { state.set(std::nullopt); });
            if (notice) notice->show(outcome, 3.5);
        });
    });
}

// Two rows: search, Clear, the menus and the refresh key above, the chips below. Each control goes
// through the filter state, so a change in one shows in the others at the next build.
AnyView WallpaperPage::Pieces::filterBar() const {
    const auto current = filter.get();
    const auto state = filter;
    const bool empty = current.isEmpty();
    // With no filter set, Clear is made invisible and disabled but stays in the row, so its
    // neighbours do not shift when it comes and goes.
    AnyView clear = Button(HStack(VAlign::center, 4,
                                  {Symbol("xmark").font(Font::system(8, FontWeight::bold)), Text(L("Clear"))})
                               .font(Glass::labelFont)
                               .foreground(Glass::accent)
                               .padding({.leading = 6, .trailing = 6})
                               .frame({.height = 32}),
                           [state] { state.set(WallpaperFilter{}); })
                        .style(Button::plainStyle)
                        .accessibilityLabel(L("Clear filters"))
                        .opacity(empty ? 0 : 1)
                        .disabled(empty);
    // The cancel action is claimed only while there is something to clear; otherwise it stays free
    // for whatever else on screen uses it.
    if (!empty) clear = clear.cancelAction();
    // The first string of each option is what the menu hands to its binding, so it must equal the
    // raw value of the enum it stands for. A misspelt one would not select that light.
    const std::vector<FilterMenu::Option> lights = {{"night", "Night", "moon.stars"},
                                                    {"dusk", "Dusk", "sunset"},
                                                    {"goldenHour", "Golden hour", "sun.horizon"},
                                                    {"day", "Day", "sun.max"}};
    // These keys must match rawValue(WeatherKind), and a kind added here also has to be added to
    // the list in weatherFromRaw, or choosing it would clear the weather filter.
    const std::vector<FilterMenu::Option> weathers = {
        {"rain", "Rain", "cloud.rain"}, {"snow", "Snow", "snowflake"}, {"fireflies", "Fireflies", "sparkles"}};
    const auto textBinding = Binding<std::string>([state] { return state.get().text; },
                                                  [state](std::string text) {
                                                      auto changed = state.get();
                                                      changed.text = std::move(text);
                                                      state.set(changed);
                                                  });
    auto pieces = *this;
    // The label for light doubles as a translation key. When L gives the key back unchanged, the
    // short "Light" is shown instead of the long phrase; a real translation is shown as it is.
    const AnyView row1 = HStack(VAlign::center, 8,
                                {AnyView(SearchField{textBinding}).frame({.width = 300}), Spacer(8), clear,
                                 AnyView(FilterMenu{L("Light (time of day)") == "Light (time of day)" ? "Light" : L("Light (time of day)"),
                                                    "Any light", "sun.max", lights, lightBinding(state)}),
                                 AnyView(FilterMenu{"Weather", "Any weather", "cloud", weathers, weatherBinding(state)}),
                                 AnyView(RefreshKey{.isRefreshing = phase.get() && phase.get()->loading,
                                                    .action = [pieces] { pieces.refreshByHand(); }})});
    // Offscreen, the chips keep their natural width and the clip below cuts off what runs past the
    // row. On screen they scroll sideways, with the height fixed so the scroll view does not
    // stretch down the page.
    AnyView row2 = offscreen ? chips().fixedSize().frame({.height = 32, .maxWidth = kInfinity}, Align::leading())
                             : ScrollView(Axis::horizontal, chips()).scrollIndicators(ScrollIndicators::hidden)
                                   .fixedSize(Axes::vertical)
                                   .frame(Frame::fillWidth(), Align::leading());
    row2 = row2.clipped();
    return VStack(HAlign::leading, 12, {row1, row2});
}

// All, Favorites and the collections behave as one choice: every press writes both favoritesOnly
// and collection, so no two of them are lit together. Search text, light and weather are left as
// they were.
AnyView WallpaperPage::Pieces::chips() const {
    const auto current = filter.get();
    const auto state = filter;
    std::vector<AnyView> row;
    row.push_back(FilterChip{"All", "square.grid.2x2", !current.favoritesOnly && !current.collection, [state] {
                                 auto changed = state.get();
                                 changed.favoritesOnly = false;
                                 changed.collection.reset();
                                 state.set(changed);
                             }});
    row.push_back(FilterChip{"Favorites", "star.fill", current.favoritesOnly, [state] {
                                 auto changed = state.get();
                                 changed.favoritesOnly = true;
                                 changed.collection.reset();
                                 state.set(changed);
                             }});
    // Without a library just All and Favorites are shown.
    if (page.library)
        for (const auto& collection : page.library->collections()) {
            // This collection gets no chip. Outside favourites the gallery leaves scenes out, and
            // interactiveTab lists them.
            if (collection.id == "interactive") continue;
            // The press handler keeps its own copy of the id, because the loop's reference is gone
            // by the time the chip is pressed. With no collection chosen, the comparison with the
            // empty optional is false and the chip stays unlit.
            row.push_back(AnyView(FilterChip{collection.title, symbol(collection),
                                             !current.favoritesOnly && current.collection == collection.id,
                                             [state, id = collection.id] {
                                                 auto changed = state.get();
                                                 changed.favoritesOnly = false;
                                                 changed.collection = id;
                                                 state.set(changed);
                                             }})
                              .help(L(collection.blurb)));
        }
    return HStack(VAlign::center, 8, std::move(row)).padding({.top = 1, .bottom = 1, .trailing = 28});
}

// Used by both the gallery and the interactive tab. It gathers what the tiles share, then hands
// the grid two functions, one for a tile's identity and one for its view, instead of a finished
// list of views.
AnyView WallpaperPage::Pieces::grid(Listed wallpapers, int columns, bool showsEnergy,
                                     std::function<void(const Wallpaper&)> onPress) const {
    const auto& settings = *page.wallpaper;
    // With no desk the target is worked out from an empty list of displays. If no wallpaper is the
    // target, no tile is marked as selected.
    const auto target = settings.targetWallpaperID(page.desk ? page.desk->connected() : std::vector<std::string>{});
    auto desk = page.desk;
    auto* library = page.library;
    auto* thumbnails = page.thumbnails;
    auto* weather = page.settings;
    auto wallpaperSettings = page.wallpaper;
    // What every tile reads, worked out once per build of the page; the tiles themselves are made
    // only for the rows the grid builds (those in sight and a few ahead).
    const auto favorites = std::make_shared<const std::set<std::string>>(favoriteSet(settings));
    const bool isOn = settings.isOn();
    const std::optional<std::string> selectedID = settings.selectedID();
    // Captures by copy because the grid calls it after this method has returned. Favourites,
    // target and the on state are thus those of this build, while availability and download
    // progress are read when the tile is made.
    auto tile = [=](const Wallpaper& wallpaper) {
        const bool selected = target && *target == wallpaper.id;
        std::vector<ContextMenuItem> menu;
        // Removal is offered only for a remote wallpaper whose file is present, and not for the
        // selected one, whose file may be in use. With nothing selected, any downloaded wallpaper
        // qualifies.
        if (library && wallpaper.remote && library->presence()->exists(wallpaper.source.url) == true &&
            selectedID != wallpaper.id)
            menu.push_back({.title = L("Remove Download"), .action = [library, wallpaper] { library->removeDownload(wallpaper); }});
        // Offered just while the library lists progress for this id; both menu entries carry a
        // copy of the wallpaper for use after the tile is built.
        if (library && library->progress().contains(wallpaper.id))
            menu.push_back({.title = L("Cancel Download"), .action = [library, wallpaper] { library->cancelDownload(wallpaper); }});
        AnyView view = WallpaperTile{
            .wallpaper = wallpaper,
            .isSelected = selected,
            .isOnDesktop = isOn && selected,
            .isFavorite = favorites->contains(wallpaper.id),
            .availability = library ? library->availability(wallpaper) : WallpaperAvailability::ready(),
            .onFavorite = [wallpaperSettings, wallpaper] { wallpaperSettings->toggleFavorite(wallpaper); },
            .onPreview = [desk, wallpaper] { if (desk) desk->setPreviewing(wallpaper); },
            .onRemove =
                [desk, weather] {
                    // Turning the wallpaper off needs the weather settings as well as the desk.
                    // Lacking either, the pending choice is left alone too, so the removal is not
                    // half done.
                    if (!desk || !weather) return;
                    desk->setPending(std::nullopt);
                    desk->setOn(false, *weather);
                },
            .onPress =
                [onPress, desk, weather, wallpaper] {
                    if (onPress) onPress(wallpaper);
                    else if (desk && weather) desk->apply(wallpaper, *weather);
                },
            .showsEnergy = showsEnergy,
            .library = library,
            .thumbnails = thumbnails};
        // A tile drags its wallpaper's id to the display picker's tiles.
        view = view.draggable([id = wallpaper.id] { return id; },
                              AnyView(WallpaperThumbnail{.wallpaper = wallpaper,
                                                         .maxPixels = 240,
                                                         .library = library,
                                                         .thumbnails = thumbnails})
                                  .frame({.width = 120, .height = 75})
                                  .clipShape(RoundedRectangle(6)));
        // A tile with nothing to remove or cancel gets no context menu at all, rather than an
        // empty one.
        if (!menu.empty()) view = view.contextMenu(std::move(menu));
        return view;
    };
    // One equal column per count. The count must not be negative, as the cast would turn it into a
    // huge size; the callers pass 3, 5 or 7.
    std::vector<GridColumn> gridColumns(std::size_t(columns), GridColumn{.minimum = 10, .spacing = 14});
    // Both functions below copy these shared pointers, which keeps the catalogue and positions
    // alive while the grid builds rows later. With positions {4, 9}, item 1 reads catalogue entry
    // 9. Identity comes from the wallpaper's id, not from i, so a tile stays the same one when a
    // filter moves it.
    const auto& [catalog, positions] = wallpapers;
    return LazyGrid({.columns = std::move(gridColumns), .rowSpacing = 14, .alignment = HAlign::leading},
                    LazyGridItems{.count = positions->size(),
                                  .id = [catalog, positions](std::size_t i) { return (*catalog)[(*positions)[i]].id; },
                                  .make = [catalog, positions, tile](std::size_t i) { return tile((*catalog)[(*positions)[i]]); }})
        .padding({.top = 4, .leading = 2, .bottom = 4, .trailing = 2});
}

// Stands in for the grid when the list is empty. "Show all" resets the whole filter, so search
// text, light and weather go along with the chip.
AnyView WallpaperPage::Pieces::emptyState() const {
    const auto current = filter.get();
    const auto state = filter;
    // Tells "nothing starred yet" from "starred ones exist, but none match". Only the first gets
    // the hint about starring; the second gets the general text with the star icon.
    const bool noFavorites = current.favoritesOnly && page.wallpaper->favorites().empty();
    return VStack(HAlign::center, 10,
                  {Symbol(current.favoritesOnly ? "star" : "photo.on.rectangle")
                       .font(Font::system(22, FontWeight::light))
                       .foreground(Glass::dim),
                   Text(noFavorites ? L("No favorites yet. Star a wallpaper to keep it here and on the Now page.")
                                    : L("No wallpaper matches these filters."))
                       .font(Font::system(12))
                       .foreground(Glass::dim)
                       .multilineTextAlignment(TextAlignment::center),
                   Button(L("Show all"), [state] { state.set(WallpaperFilter{}); })
                       .style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::secondary, .height = 32, .minWidth = 0})})
        .frame(Frame::fill());
}

// Choosing a display makes sense from two upwards, so with fewer, or without a desk or a picker,
// an empty view takes its place.
AnyView WallpaperPage::Pieces::pickerIfNeeded() const {
    if (!page.displayPicker || !page.desk || page.desk->connected().size() < 2) return EmptyView();
    return page.displayPicker();
}

// Returns the kept list if its whole key still matches, else filters again and replaces it. The
// reference points into the shared Shown, so a later call that works the list out anew changes
// what it refers to. The list is set on either way out.
const WallpaperPage::Pieces::Shown& WallpaperPage::Pieces::shownWallpapers() const {
    const auto& settings = *page.wallpaper;
    const auto current = filter.get();
    auto collections = page.library ? page.library->collections() : std::vector<WallpaperCollection>{};
    // The catalogue is judged by its revision number instead of being compared entry by entry.
    // Everything the filtering below reads must be part of this test, or the page would go on
    // showing an outdated list.
    if (shown->list && shown->settings == &settings && shown->catalogRevision == settings.catalogRevision() &&
        shown->filter == current && shown->favorites == settings.favorites() && shown->collections == collections)
        return *shown;
    // Favourites count scenes too; the whole gallery shows pictures only.
    const auto catalog = settings.sharedCatalog();
    const bool favoritesOnly = current.favoritesOnly;
    const auto inBase = [favoritesOnly](const Wallpaper& wallpaper) {
        return favoritesOnly || wallpaper.source.kind != WallpaperSource::Kind::scene;
    };
    // Counted before the filter. Of 100 wallpapers with 14 scenes, the total is 86 for the gallery
    // and 100 for favourites, so three favourites read "3 of 100".
    const auto baseCount = std::size_t(std::ranges::count_if(*catalog, inBase));
    // Has to come before the assignment below, which moves collections into the key.
    auto positions = std::make_shared<const std::vector<std::uint32_t>>(
        current.positions(*catalog, favoriteSet(settings), collections, inBase));
    *shown = {&settings, settings.catalogRevision(), current, settings.favorites(), std::move(collections), baseCount,
              Listed{catalog, std::move(positions)}};
    return *shown;
}

// Puts the gallery together from the top: caption, filter bar, one message slot, then the grid or
// the empty state.
AnyView WallpaperPage::Pieces::wallpapersTab() const {
    const auto current = filter.get();
    const Shown& wallpapers = shownWallpapers();
    const Listed& shownList = *wallpapers.list;
    std::string caption =
        L("Gallery · %lld of %lld", {std::int64_t(shownList.size()), std::int64_t(wallpapers.baseCount)});
    if (page.library && page.library->isOffline()) caption += " · " + L("Offline");

    const bool loading = phase.get() && phase.get()->loading;
    // The slot holds one message at most, in order of urgency: a running refresh, then an
    // unreadable desktop picture, then the hint about new wallpapers, which is shown only while no
    // filter is set.
    AnyView slot = EmptyView();
    if (loading) {
        slot = AnyView(GalleryRefreshStatus{Phase::load()}).transition(Transition::opacity());
    } else if (page.desk && page.desk->unreadable()) {
        // A picture on the desktop that cannot be read is said above the gallery it was picked in.
        slot = AnyView(*page.desk->unreadable());
    } else if (current.isEmpty()) {
        slot = HStack(VAlign::center, 7,
                      {Symbol("sparkles").font(Font::system(9, FontWeight::semibold)).foreground(Glass::accent),
                       Text(L("More wallpapers are on the way. New ones arrive here over time, no update needed."))
                           .font(Font::system(11.5))
                           .foreground(Glass::dim)
                           .lineLimit(1)})
                   .accessibilityElement(AccessibilityGrouping::combine);
    }
    const auto* weather = page.settings;
    auto desk = page.desk;
    auto customize = page.customize;
    AnyView list = shownList.empty() ? emptyState()
                                     : grid(shownList, 5, !current.favoritesOnly,
                                        [desk, weather, customize](const Wallpaper& wallpaper) {
                                            // Scenes are opened for customizing rather than
                                            // applied straight away. They reach this grid just
                                            // when favourites are shown, since the list otherwise
                                            // leaves them out.
                                            if (wallpaper.source.kind == WallpaperSource::Kind::scene) {
                                                if (customize) customize(wallpaper.id);
                                            } else if (desk && weather) {
                                                desk->apply(wallpaper, *const_cast<WeatherSettings*>(weather));
                                            }
                                        });
    if (!offscreen) {
        list = ScrollView(list)
                   .onScroll([](const ScrollEvent& event) {
                       // Scroll and pointer positions are only passed on to ScrollActivity here.
                       ScrollActivity::noteScroll(event.location);
                       return false;
                   })
                   .onContinuousHover([](const HoverPhase& hover) {
                       // The location is used only in the active phase, while the pointer is over
                       // the list.
                       if (hover.kind == HoverPhaseKind::active) ScrollActivity::notePointer(hover.location);
                   })
                   .frame(Frame::fill(), Align::top())
                   .opacity(loading ? 0.45 : 1)
                   .animation(Animation::easeInOut(0.25), loading);
    } else {
        // Offscreen the list is laid out at its own height, without scrolling, hover tracking or
        // dimming.
        list = list.frame(Frame::fillWidth(), Align::top());
    }
    const AnyView section =
        GlassPanel{GlassSection{caption, VStack(HAlign::leading, 12, {filterBar(), slot, list})}};
    return VStack(HAlign::leading, 14, {pickerIfNeeded(), section});
}

// Lists every scene in catalogue order. The gallery's filter has no effect here, so a search typed
// there does not hide scenes.
AnyView WallpaperPage::Pieces::interactiveTab() const {
    const auto catalog = page.wallpaper->sharedCatalog();
    std::vector<std::uint32_t> scenes;
    for (std::size_t position = 0; position < catalog->size(); ++position)
        if ((*catalog)[position].source.kind == WallpaperSource::Kind::scene) scenes.push_back(std::uint32_t(position));
    // Read before scenes is moved into the grid's list below.
    const std::size_t sceneCount = scenes.size();
    // The handler passed to the grid is non-empty even when customize is missing, so the grid's
    // own apply is not reached: a press then does nothing.
    auto customize = page.customize;
    const AnyView section = GlassPanel{GlassSection{
        L("Interactive") + " · " + std::to_string(sceneCount),
        VStack(HAlign::leading, 12,
               {Text(L("Wallpapers that answer the pointer: push them, throw them, play with them on the desktop."))
                    .font(Font::system(12.5))
                    .foreground(Glass::dim),
                // A picture cannot scroll: there the scenes stand seven to a row, so that every row
                // of the fourteen is in it.
                grid(Listed{catalog, std::make_shared<const std::vector<std::uint32_t>>(std::move(scenes))}, offscreen ? 7 : 3, true,
                     [customize](const Wallpaper& wallpaper) {
                    if (customize) customize(wallpaper.id);
                })})}};
    const AnyView stack = VStack(HAlign::leading, 14, {section});
    // The display picker is added outside this scroll view and so stays in place while the scenes
    // scroll. Offscreen, scenes beyond the frame are cut off.
    const AnyView body = offscreen ? stack.frame(Frame::fill(), Align::top()).clipped()
                                   : ScrollView(stack).frame(Frame::fill(), Align::top());
    return VStack(HAlign::leading, 14, {pickerIfNeeded(), body});
}

// A fixed placeholder that reads no state; its three parts are combined into one accessibility
// element.
AnyView WallpaperPage::Pieces::animatedTab() const {
    return VStack(HAlign::center, 10,
                  {Symbol("film.stack").font(Font::system(34, FontWeight::light)).foreground(Glass::dim),
                   Text(L("Coming Soon")).font(Font::system(24, FontWeight::bold)).foreground(Glass::ink),
                   Text(L("Animated wallpapers will live here.")).font(Font::system(13)).foreground(Glass::dim)})
        .frame(Frame::fill())
        .accessibilityElement(AccessibilityGrouping::combine);
}

// Needs wallpaper to be set, as it is followed without a check here and in the tabs. Library, desk
// and notice may be null. Observing the models is what rebuilds the page when favourites,
// downloads or displays change.
AnyView WallpaperPage::body(ViewContext& cx) const {
    cx.observe(*wallpaper);
    if (library) cx.observe(*library);
    if (desk) cx.observe(*desk);
    const bool offscreen = cx.environment().isOffscreen;
    // Starting from the desk's requested filter means the first build already shows the right
    // list, instead of flashing the whole gallery until onAppear runs.
    auto filter = cx.state<WallpaperFilter>(desk && desk->requestedFilter() ? *desk->requestedFilter() : WallpaperFilter{});
    auto phase = cx.state<std::optional<Phase>>(std::nullopt);
    const auto shown = cx.state<std::shared_ptr<Pieces::Shown>>(std::make_shared<Pieces::Shown>());
    const Pieces pieces{*this, filter, phase, offscreen, cx.environment().reduceMotion, shown.get()};

    AnyView content = tab == WallpaperTab::wallpapers    ? pieces.wallpapersTab()
                      : tab == WallpaperTab::interactive ? pieces.interactiveTab()
                                                         : pieces.animatedTab();
    if (tab == WallpaperTab::wallpapers) {
        // Hands a requested filter over once. It is copied into the page's state before being
        // cleared on the desk. Clearing it sets off onChange again, and the first check ends that
        // second round. Offscreen the request is left in place, so drawing a picture does not use
        // it up for the real page.
        auto takeRequested = [desk = desk, filter, offscreen] {
            if (!desk || !desk->requestedFilter()) return;
            filter.set(*desk->requestedFilter());
            if (!offscreen) desk->setRequestedFilter(std::nullopt);
        };
        content = content.onAppear([takeRequested, offscreen, library = library, notice = notice, phase] {
            takeRequested();
            // Drawing a picture starts no refresh.
            if (offscreen || !library) return;
            // Unlike refreshByHand, this refresh does not set the loading phase, and it speaks up
            // only when wallpapers were added. A failure or an unchanged gallery passes without a
            // notice.
            library->refresh(false, 60, [notice, phase](WallpaperLibrary::RefreshOutcome outcome) {
                if (outcome.kind != WallpaperLibrary::RefreshOutcome::Kind::added) return;
                withAnimation(Animation::easeOut(0.2), [&] { phase.set(std::nullopt); });
                if (notice) notice->show(outcome, 3.5);
            });
        });
        // The gallery's pictures go when it does (another tab or page, or the window closed).
        const auto pictures = thumbnails ? thumbnails->weak_from_this() : std::weak_ptr<ThumbnailCache>();
        // Holds the cache weakly, so the handler neither keeps it alive nor touches it once it is
        // gone. Without thumbnails the pointer is empty and nothing happens.
        content = content.onDisappear([pictures] {
            if (const auto cache = pictures.lock()) cache->releaseUnusedSoon();
        });
        // Catches a filter requested while the gallery is already open, when onAppear would not
        // run again.
        if (desk)
            content = content.onChange(desk->requestedFilter(),
                                       std::function<void(const std::optional<WallpaperFilter>&,
                                                          const std::optional<WallpaperFilter>&)>(
                                           [takeRequested](const auto&, const auto&) { takeRequested(); }));
    }
    // Giving each tab its own identity makes a switch replace the content, so the old tab fades
    // out and the new one fades in, stacked in the ZStack. With reduced motion no animation is
    // passed and the switch is immediate.
    return ZStack(Align::topLeading(), {content.id(std::string(rawValue(tab)))
                                            .transition(Transition::opacity())})
        .animation(cx.environment().reduceMotion ? std::nullopt : std::optional(Animation::easeInOut(0.16)), tab)
        .frame(Frame::fill(), Align::topLeading());
}

} // namespace tessaly
