// The full documentation set of the "--snapshot" mode.
#include "TessalyApp/Snapshots/SettingsSnapshot.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Foundation/TimeZone.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassControlsCatalogue.hpp"
#include "TessalyApp/MenuBarIcon.hpp"
#include "TessalyApp/Now/NowPage.hpp"
#include "TessalyApp/Now/SceneStillSource.hpp"
#include "TessalyApp/Settings/ControlDeck.hpp"
#include "TessalyApp/SettingsWindow/SettingsPages.hpp"
#include "TessalyApp/SettingsWindow/SettingsSectionTracker.hpp"
#include "TessalyApp/SettingsWindow/SettingsView.hpp"
#include "TessalyApp/Settings/WeatherOptionsPanel.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/SettingsWindow/WindowChrome.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyApp/Sky/SkyTimeline.hpp"
#include "TessalyApp/Snapshots/OnboardingSnapshot.hpp"
#include "TessalyApp/Snapshots/SceneSnapshot.hpp"
#include "TessalyApp/Snapshots/SkySnapshot.hpp"
#include "TessalyApp/Snapshots/SnapshotDesk.hpp"
#include "TessalyApp/Snapshots/UpdateSnapshot.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperTile.hpp"
#include "TessalyEngine/Sky/ApproximateLocation.hpp"
#include "TessalyEngine/Sky/Solar.hpp"

#include <algorithm>
#include <filesystem>
#include <random>
#include <ranges>

namespace tessaly::SettingsSnapshot {

namespace {

constexpr platform::Size kStandard{1128, 820};
constexpr platform::Size kLarge{1680, 1010};
// The kinds drawn in the options and weather series. Both body() and names() loop over this array,
// so a kind added here reaches both.
constexpr WeatherKind kKinds[] = {WeatherKind::rain, WeatherKind::snow, WeatherKind::fireflies};

// A random name for the demo settings' storage, so a run does not meet values left by another.
std::string newSuiteName() {
    std::random_device device;
    // Joins two 32-bit draws into one 64-bit seed, the first in the upper half.
    std::mt19937_64 generator((std::uint64_t(device()) << 32) ^ device());
    const char* digits = "0123456789ABCDEF";
    std::string uuid;
    for (int i = 0; i < 32; ++i) {
        // Dashes before digits 8, 12, 16 and 20 give the usual groups of 8, 4, 4, 4 and 12.
        if (i == 8 || i == 12 || i == 16 || i == 20) uuid += '-';
        int nibble = int(generator() & 15);
        if (i == 12) nibble = 4;                       // version 4
        // Keeps the two low bits and sets the top one, so the digit is 8, 9, A or B: 14 becomes 8
        // | 2 = 10, written A.
        if (i == 16) nibble = 8 | (nibble & 3);        // the variant
        uuid += digits[nibble];
    }
    return "TessalySnapshot-" + uuid;
}

// One settings-window picture: which section, in which staged state.
struct Page {
    // The defaults describe a plain picture, so callers name just the fields that differ.
    SettingsSection section = SettingsSection::now;
    bool sidebarOpen = true;
    WeatherTab weatherTab = WeatherTab::controls;
    int wallpaperTab = 0;
    bool confirmingProMotion = false;
    bool confirmingUninstall = false;
    platform::Size size = kStandard;
};

// The run: its folder, the demo settings, the pages and the written paths.
struct Run {
    // Refers to the folder, desk and demo settings without owning them, so a Run must not outlive
    // the call to body().
    const std::string& folder;
    SnapshotDesk& desk;
    WeatherSettings& demo;
    // One window chrome shared by all settings-window pictures of the run.
    std::shared_ptr<WindowChrome> chrome = std::make_shared<WindowChrome>();
    SettingsPages pages;
    std::vector<std::string> paths;

    void add(std::string path) {
        // A picture drawn twice is listed once, at the place of its last drawing. settings-sky.png
        // is drawn with the other sections and again under the staged sky, so it ends up near the
        // end, where names() puts it too.
        std::erase(paths, path);
        paths.push_back(std::move(path));
    }

    void write(const platform::AnyView& view, const std::string& name, const Staging& staging = {}) {
        // The look is taken from the file name alone. A caller whose view shows `demo` must also
        // have set the demo's appearance to match, or the two disagree.
        const bool dark = name.ends_with("-dark.png");
        add(SettingsSnapshot::write(view, folder + "/" + name, dark, staging));
    }

    // A settings-window picture; one the build has no page for is left out (the mode's list
    // reports it).
    void settings(const Page& page, const std::string& name) {
        if (!pages.makers.contains(page.section)) return;
        // The General page hands its confirmation switches out; the picture turns one on once laid out.
        auto confirm = std::make_shared<std::optional<platform::Binding<bool>>>();
        // A copy, so the wrapped General page below serves this picture and the run's own pages
        // stay unwrapped.
        auto staged = pages;
        if (page.confirmingProMotion || page.confirmingUninstall) {
            // The original maker is copied out before its slot is overwritten; without that the
            // wrapper would call itself.
            const auto general = staged.makers[SettingsSection::general];
            const bool proMotion = page.confirmingProMotion;
            // When the page is built the wrapper stores the wanted switch in `confirm`, then
            // builds the page as usual. The maker and the staging step both hold the shared
            // pointer, so the slot lives as long as either needs it.
            staged.makers[SettingsSection::general] = [general, confirm, proMotion](const SettingsPageContext& context) {
                *confirm = proMotion ? context.confirmingProMotion : context.confirmingUninstall;
                return general(context);
            };
        }
        // A new tracker for each picture, while the chrome and the demo settings are shared.
        const SettingsView view{.settings = &demo,
                                .chrome = chrome,
                                .tracker = std::make_shared<SettingsSectionTracker>(),
                                .controls = nullptr,
                                .pages = staged,
                                .section = page.section,
                                .sidebarOpen = page.sidebarOpen,
                                .weatherTab = page.weatherTab,
                                .wallpaperTab = page.wallpaperTab,
                                .renderSize = page.size};
        Staging staging;
        if (page.confirmingProMotion || page.confirmingUninstall)
            staging = [confirm] {
                // The slot is still empty if the General page was not built, and then nothing is
                // switched on.
                if (*confirm) (*confirm)->set(true);
            };
        // Without a confirmation to show, `staging` is still empty here, the same as the default
        // of write().
        write(platform::AnyView(view), name, staging);
    }

    void settings(SettingsSection section, const std::string& name) { settings(Page{.section = section}, name); }

    // The width applies to the content and the padding comes on top, so 812 gives a picture 812 +
    // 2 * 24 = 860 wide.
    platform::AnyView onPage(platform::AnyView content, double width) const {
        return content.frame({.width = width}).padding(24).background(Glass::page);
    }
    // Particle and frame counts are fixed numbers and the pause switch is constant, so the deck
    // looks the same with no engine running; the rest comes from `demo`.
    platform::AnyView deck() const {
        return onPage(platform::AnyView(ControlDeck{.settings = demo,
                                                    .paused = platform::Binding<bool>::constant(false),
                                                    .particles = 1240,
                                                    .framesPerSecond = 120}),
                      812);
    }
    // The same deck as in deck(), with the options panel 16 below it. Both read `demo`, so the
    // weather selected there before the call decides what is shown.
    platform::AnyView options() const {
        return onPage(platform::VStack(platform::HAlign::center, 16,
                                       {platform::AnyView(ControlDeck{.settings = demo,
                                                                      .paused = platform::Binding<bool>::constant(false),
                                                                      .particles = 1240,
                                                                      .framesPerSecond = 120}),
                                        platform::AnyView(WeatherOptionsPanel{.settings = demo})}),
                      812);
    }
    // The first tile is shown as selected and on the desktop, the second as neither. The test is
    // by id, so passing one wallpaper twice marks both.
    platform::AnyView tiles(const Wallpaper& first, const Wallpaper& second) const {
        std::vector<platform::AnyView> row;
        for (const auto* wallpaper : {&first, &second}) {
            const bool chosen = wallpaper->id == first.id;
            row.push_back(platform::AnyView(WallpaperTile{.wallpaper = *wallpaper,
                                                          .isSelected = chosen,
                                                          .isOnDesktop = chosen,
                                                          .isFavorite = false,
                                                          .availability = WallpaperAvailability{},
                                                          .onFavorite = [] {},
                                                          .onPreview = [] {},
                                                          .onRemove = [] {},
                                                          .onPress = [] {},
                                                          .snapshotHover = true,
                                                          .showsEnergy = true,
                                                          .library = desk.app.environment->library.get(),
                                                          .thumbnails = desk.app.environment->thumbnails.get()})
                              .frame({.width = 200}));
        }
        return platform::HStack(platform::VAlign::top, 14, std::move(row)).padding(24).background(Glass::page);
    }
};

// A toggle undoes itself: calling this twice with the same list brings the favourites back,
// provided nothing else changed them in between. Items that are favourites already must be left
// out, or the first call would remove them.
void toggleAll(WallpaperSettings& wallpaper, const std::vector<Wallpaper>& list) {
    for (const auto& item : list) wallpaper.toggleFavorite(item);
}

bool isFavorite(const WallpaperSettings& wallpaper, const Wallpaper& item) {
    return std::ranges::find(wallpaper.favorites(), item.id) != wallpaper.favorites().end();
}

// Draws the whole set in the order of names(). The demo settings, the wallpaper settings and the
// gallery desk keep their state from one picture to the next, so moving a line can change the
// pictures after it.
std::vector<std::string> body(const std::string& folder, SnapshotDesk& desk, WeatherSettings& demo) {
    demo.setSnowOn(true);
    demo.setLightningLevel(LightningLevel::medium);
    demo.setGlassDropsOn(true);
    demo.setSnowmanMode(SnowmanMode::byHand);
    demo.setFirefliesOn(true);
    demo.setWind(-0.32);
    // Makes missing parents too. This must come before the first write, and the scene and
    // onboarding sets expect the folder to exist.
    std::filesystem::create_directories(folder);
    // The Now page's preview and the customiser's stage show the scene stills kept in the folder.
    desk.app.setPictureStills(SceneStillSource::folder(folder));

    Run run{.folder = folder, .desk = desk, .demo = demo, .pages = desk.pages()};
    auto& wallpaper = *desk.wallpaper;
    auto& galleryDesk = *desk.app.environment->desk;

    for (const bool dark : {false, true})
        run.write(platform::AnyView(GlassControlsCatalogue{}), std::string("glass-controls") + (dark ? "-dark" : "") + ".png");
    run.write(run.deck(), "settings-deck.png");
    for (const auto section : allSettingsSections)
        run.settings(section, "settings-" + std::string(rawValue(section)) + ".png");
    // The names that follow start with "large/", so this folder has to be there before they are
    // written.
    std::filesystem::create_directories(folder + "/large");
    for (const auto section : allSettingsSections)
        run.settings({.section = section, .size = kLarge}, "large/settings-" + std::string(rawValue(section)) + ".png");
    run.settings({.section = SettingsSection::weather, .weatherTab = WeatherTab::presets, .size = kLarge},
                 "large/settings-weather-presets.png");
    run.settings({.section = SettingsSection::weather, .sidebarOpen = false}, "settings-weather-collapsed.png");

    // Favourites: up to four pictures and two scenes of the catalogue that are not favourites yet.
    std::vector<Wallpaper> staged, scenes;
    for (const auto& item : wallpaper.catalog()) {
        // A reference to one of the two lists, whose address then picks the limit on the next
        // line: two scenes or four pictures.
        auto& list = item.source.kind == WallpaperSource::Kind::scene ? scenes : staged;
        if (list.size() < (&list == &scenes ? 2u : 4u)) list.push_back(item);
    }
    // Pictures first, then scenes, six at most. Those that are favourites already are filtered out
    // next, so with one of the six marked before, five are added.
    staged.insert(staged.end(), scenes.begin(), scenes.end());
    std::vector<Wallpaper> added;
    for (const auto& item : staged)
        if (!isFavorite(wallpaper, item)) added.push_back(item);
    // Kept so that the switch can be put back once the wallpaper pictures are done.
    const bool wasOn = wallpaper.isOn();
    toggleAll(wallpaper, added);
    wallpaper.setOn(true);

    run.settings(SettingsSection::now, "settings-now-favorites.png");
    // The request stays on the desk for the light and the dark picture, until it is cleared below.
    galleryDesk.setRequestedFilter(WallpaperFilter{.favoritesOnly = true});
    run.settings(SettingsSection::wallpaper, "settings-wallpaper-favorites.png");
    demo.setDarkAppearance(true);
    run.settings(SettingsSection::wallpaper, "settings-wallpaper-favorites-dark.png");
    // Cleared so that later Wallpaper pictures show the gallery without the favourites filter.
    galleryDesk.setRequestedFilter(std::nullopt);
    run.settings(SettingsSection::now, "settings-now-favorites-dark.png");

    demo.setDarkAppearance(false);
    NowPage::editingKept = true; // the Now page opens with Edit on
    run.settings(SettingsSection::now, "settings-now-edit.png");
    demo.setDarkAppearance(true);
    run.settings(SettingsSection::now, "settings-now-edit-dark.png");
    demo.setDarkAppearance(false);
    // The flag is shared by every Now page, so left on it would open the later Now pictures in
    // Edit as well.
    NowPage::editingKept = false;

    // Collected after `added` was toggled on, so those are skipped here. If four of the first 24
    // are favourites by now, 20 are added for one picture.
    std::vector<Wallpaper> many;
    for (const auto& item : wallpaper.catalog() | std::views::take(24))
        if (!isFavorite(wallpaper, item)) many.push_back(item);
    toggleAll(wallpaper, many);
    run.settings(SettingsSection::now, "settings-now-favorites-many.png");
    // Takes off exactly this second batch; the favourites in `added` stay for the pictures that
    // follow.
    toggleAll(wallpaper, many);

    run.settings(SettingsSection::wallpaper, "settings-wallpaper-on.png");
    // With no wallpaper selected, three pictures are left out. names() lists them according to
    // `hasSelected`, so its caller has to pass the matching answer.
    if (const auto selected = wallpaper.selected()) {
        galleryDesk.setPreviewing(*selected);
        run.settings(SettingsSection::wallpaper, "settings-wallpaper-preview.png");
        demo.setDarkAppearance(true);
        run.settings(SettingsSection::wallpaper, "settings-wallpaper-preview-dark.png");
        demo.setDarkAppearance(false);
        // Ends the preview, or the Wallpaper pictures below would still be asked to show it.
        galleryDesk.setPreviewing(std::nullopt);
        const auto& catalog = wallpaper.catalog();
        // The first catalogue entry with another id. In a catalogue without one, the selected
        // wallpaper fills both tiles.
        const auto other = std::ranges::find_if(catalog, [&](const Wallpaper& item) { return item.id != selected->id; });
        run.write(run.tiles(*selected, other == catalog.end() ? *selected : *other), "wallpaper-tiles-hover.png");
    }

    demo.setDarkAppearance(true);
    run.settings(SettingsSection::wallpaper, "settings-wallpaper-dark.png");
    // Tab 1 is the interactive one and tab 2, in the next line, the animated one; 0 is the default
    // in Page.
    run.settings({.section = SettingsSection::wallpaper, .wallpaperTab = 1}, "settings-wallpaper-interactive-dark.png");
    run.settings({.section = SettingsSection::wallpaper, .wallpaperTab = 2}, "settings-wallpaper-animated-dark.png");
    run.settings({.section = SettingsSection::wallpaper, .size = kLarge}, "settings-wallpaper-large-dark.png");
    run.settings(SettingsSection::now, "settings-now-dark.png");

    demo.setDarkAppearance(false);
    // The second toggle of the same list removes the staged favourites, and the switch returns to
    // its earlier value.
    toggleAll(wallpaper, added);
    wallpaper.setOn(wasOn);

    if (const auto icon = MenuBarIcon::previewPNG()) {
        const std::string path = folder + "/menubar-icon.png";
        // The length is passed along because PNG data contains zero bytes, which would cut a plain
        // C string short.
        platform::AtomicFile::write(path, std::string_view(reinterpret_cast<const char*>(icon->data()), icon->size()));
        run.add(path);
    }

    // Three kinds in two looks, six pictures. The file name and the demo's appearance come from
    // the same `dark`, so they agree.
    for (const auto kind : kKinds) {
        demo.setSelectedWeather(kind);
        for (const bool dark : {false, true}) {
            demo.setDarkAppearance(dark);
            run.write(run.options(), "settings-options-" + std::string(rawValue(kind)) + (dark ? "-dark" : "") + ".png");
        }
    }
    for (const auto kind : kKinds) {
        demo.setSelectedWeather(kind);
        for (const bool dark : {false, true}) {
            demo.setDarkAppearance(dark);
            run.settings(SettingsSection::weather, "settings-weather-" + std::string(rawValue(kind)) + (dark ? "-dark" : "") + ".png");
        }
    }
    demo.setDarkAppearance(true);
    // Still shows the last kind of the loop above, fireflies; rain is selected again just after
    // it.
    run.settings({.section = SettingsSection::weather, .sidebarOpen = false}, "settings-weather-collapsed-dark.png");
    demo.setSelectedWeather(WeatherKind::rain);
    for (const bool dark : {false, true}) {
        demo.setDarkAppearance(dark);
        run.settings({.section = SettingsSection::weather, .weatherTab = WeatherTab::presets},
                     std::string("settings-weather-presets") + (dark ? "-dark" : "") + ".png");
    }
    demo.setDarkAppearance(true);
    run.settings(SettingsSection::general, "settings-general-dark.png");
    run.settings(SettingsSection::lockScreen, "settings-lockScreen-dark.png");
    run.settings(SettingsSection::sound, "settings-sound-dark.png");
    // Both looks of a General page with a confirmation open. The switch belongs to the page built
    // for one picture, so it is turned on anew each time.
    for (const bool dark : {false, true}) {
        demo.setDarkAppearance(dark);
        run.settings({.section = SettingsSection::general, .confirmingProMotion = true},
                     std::string("settings-general-120hz") + (dark ? "-dark" : "") + ".png");
    }
    for (const bool dark : {false, true}) {
        demo.setDarkAppearance(dark);
        run.settings({.section = SettingsSection::general, .confirmingUninstall = true},
                     std::string("settings-general-uninstall") + (dark ? "-dark" : "") + ".png");
    }

    demo.setDarkAppearance(false);
    // These paths pass through add() like the rest, so the run's list stays free of repeats and in
    // drawing order.
    for (auto& path : SceneSnapshot::render(folder)) run.add(std::move(path));

    demo.setDarkAppearance(true);
    run.write(run.deck(), "settings-deck-dark.png");
    run.settings(SettingsSection::weather, "settings-weather-dark.png");

    // The sky ten minutes before the sunset of the run's day where the time zone places the user.
    demo.setSkyOn(true);
    // Rain and snow go off after the last Weather picture, which still shows them. The onboarding
    // pictures further down are drawn with these settings too.
    demo.setRainOn(false);
    demo.setSnowOn(false);
    desk.sky->setCoordinate(ApproximateLocation::current(platform::TimeZone::current(), desk.date));
    // Read after the coordinate is set, because the sunset below is worked out from the timeline's
    // own latitude and longitude.
    const auto timeline = desk.sky->timeline();
    // The middle of the timeline's day is the moment asked about, well away from the neighbouring
    // days. Where there is no sunset to return, the preview is skipped and the sky stays as it
    // was.
    if (const auto sun = Solar::times((timeline.dayStart + timeline.dayEnd) / 2, timeline.coordinate.latitude,
                                      timeline.coordinate.longitude))
        desk.sky->preview(sun->sunset - 600);
    for (const bool dark : {false, true}) {
        demo.setDarkAppearance(dark);
        run.settings(SettingsSection::sky, std::string("settings-sky") + (dark ? "-dark" : "") + ".png");
    }

    for (auto& path : SkySnapshot::render(folder, desk.server->animationContext())) run.add(std::move(path));
    for (auto& path : UpdateSnapshot::render(folder)) run.add(std::move(path));
    // Receives the demo settings, and switches their appearance back to light when it is done.
    for (auto& path : OnboardingSnapshot::render({.settings = demo,
                                                  .wallpaper = wallpaper,
                                                  .sound = *desk.sound,
                                                  .library = desk.app.environment->library.get(),
                                                  .thumbnails = desk.app.environment->thumbnails.get(),
                                                  .server = desk.server},
                                                 folder))
        run.add(std::move(path));
    return run.paths;
}

} // namespace

// The expected files, built without drawing anything and kept by hand in the order of body(); a
// picture added, moved or renamed there needs the same change here.
std::vector<std::string> names(bool hasSelected) {
    std::vector<std::string> list = {"glass-controls.png", "glass-controls-dark.png", "settings-deck.png"};
    // Runs through all sections at the standard size, then through them again under "large/".
    for (const char* prefix : {"", "large/"})
        for (const auto section : allSettingsSections)
            list.push_back(prefix + std::string("settings-") + std::string(rawValue(section)) + ".png");
    list.insert(list.end(), {"large/settings-weather-presets.png", "settings-weather-collapsed.png",
                             "settings-now-favorites.png", "settings-wallpaper-favorites.png",
                             "settings-wallpaper-favorites-dark.png", "settings-now-favorites-dark.png",
                             "settings-now-edit.png", "settings-now-edit-dark.png", "settings-now-favorites-many.png",
                             "settings-wallpaper-on.png"});
    if (hasSelected)
        list.insert(list.end(), {"settings-wallpaper-preview.png", "settings-wallpaper-preview-dark.png",
                                 "wallpaper-tiles-hover.png"});
    list.insert(list.end(), {"settings-wallpaper-dark.png", "settings-wallpaper-interactive-dark.png",
                             "settings-wallpaper-animated-dark.png", "settings-wallpaper-large-dark.png",
                             "settings-now-dark.png", "menubar-icon.png"});
    // Group, then kind, then look, as in body(): settings-options-rain.png,
    // settings-options-rain-dark.png, settings-options-snow.png and so on, before the first
    // weather name.
    for (const char* group : {"options", "weather"})
        for (const auto kind : kKinds)
            for (const char* look : {"", "-dark"})
                list.push_back("settings-" + std::string(group) + "-" + std::string(rawValue(kind)) + look + ".png");
    list.insert(list.end(), {"settings-weather-collapsed-dark.png", "settings-weather-presets.png",
                             "settings-weather-presets-dark.png", "settings-general-dark.png",
                             "settings-lockScreen-dark.png", "settings-sound-dark.png", "settings-general-120hz.png",
                             "settings-general-120hz-dark.png", "settings-general-uninstall.png",
                             "settings-general-uninstall-dark.png"});
    for (auto& name : SceneSnapshot::names()) list.push_back(std::move(name));
    list.insert(list.end(), {"settings-deck-dark.png", "settings-weather-dark.png"});
    // The Sky section's light picture is drawn again once the sky is staged; it is listed there.
    std::erase(list, "settings-sky.png");
    // The erase compares whole names, so large/settings-sky.png keeps its earlier place.
    list.insert(list.end(), {"settings-sky.png", "settings-sky-dark.png"});
    for (auto& name : SkySnapshot::names()) list.push_back(std::move(name));
    for (auto& name : UpdateSnapshot::names()) list.push_back(std::move(name));
    for (auto& name : OnboardingSnapshot::names()) list.push_back(std::move(name));
    return list;
}

std::vector<std::string> render(const std::string& folder, SnapshotDesk& desk) {
    // The demo weather settings live in a suite of their own, removed however the run ends.
    const platform::UserDefaults suite(newSuiteName());
    // Declared before `demo`, so it is destroyed after it: the stored domain goes once the
    // settings object using it is gone, also when body() throws.
    struct Remove {
        platform::UserDefaults suite;
        ~Remove() { suite.removeDomain(); }
    } remove{suite};
    WeatherSettings demo(suite);
    return body(folder, desk, demo);
}

} // namespace tessaly::SettingsSnapshot
