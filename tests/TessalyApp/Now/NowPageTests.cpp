/*
 * Draws the Now page off screen and checks it mostly through its accessibility tree, finding
 * elements by label and activating them. The fixture builds pages that share its settings, library
 * and players, so what a page does is read back from those objects, and navigation from values its
 * callbacks record. A living host shows a change of settings after update(), and a tree is a
 * snapshot that has to be taken again. The kept Edit state and the remembered weather are static
 * and outlive both page and test, so a test that depends on one sets it first.
 */
#include "TessalyApp/Now/NowPage.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/Now/FullScreenPreview.hpp"
#include "TessalyApp/Now/NowText.hpp"
#include "TessalyApp/Now/SceneStill.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "tests/TessalyApp/Now/NowTestSupport.hpp"
#include "tests/TessalyApp/Settings/SettingsPageFixture.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// The shipped pictures and the dice scene as a small catalogue.
std::vector<Wallpaper> shippedCatalogue() {
    const fs::path resources(TESSALY_RESOURCES_DIR);
    std::vector<Wallpaper> list;
    // The id doubles as the file name: `golden-train` becomes `Wallpapers/golden-train.jpg`. The
    // order matters too, since a test below picks a wallpaper by its place in the catalogue.
    for (const auto& [id, title] : std::vector<std::pair<std::string, std::string>>{
             {"desk-2am", "Desk at 2 AM"}, {"floating-island", "Floating Island"}, {"golden-train", "Golden Train"},
             {"vending-machines", "Vending Machines"}, {"sky-dawn", "Dawn"}, {"sky-day", "Day"}, {"sky-dusk", "Dusk"},
             {"sky-night", "Night"}})
        list.push_back({.id = id, .title = title, .source = {.url = resources / "Wallpapers" / (id + ".jpg")}});
    list.push_back({.id = "dice", .title = "Dice", .source = {.url = resources / "Scenes" / "dice", .kind = WallpaperSource::Kind::scene}});
    return list;
}

// The loop, settings and sound come from the base and so exist before the members here are
// initialised. Mind the two spellings: `centre` is the notification centre, while the inherited
// `center` is the one asked what is playing.
struct NowPageFixture : SettingsPageFixture {
    NotificationCenter centre;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(scope.loop(), centre);
    testing::TemporaryDirectory folder;
    std::shared_ptr<WallpaperLibrary> library;
    std::shared_ptr<FullScreenPreview> fullScreen = FullScreenPreview::make({.server = server, .pictureDecoder = tessaly::testing::pictureDecoder()});
    std::shared_ptr<SceneStill> still = std::make_shared<SceneStill>();
    // Has to stand before `thumbnails`, whose initialiser uses it. `library` needs it as well but
    // is made in the constructor's body, when every member exists.
    std::shared_ptr<FilePresence> presence = FilePresence::make(scope.loop());
    std::shared_ptr<ThumbnailCache> thumbnails = ThumbnailCache::make(nullptr, tessaly::testing::pictureDecoder(), presence);
    // Filled by the page's callbacks in the order of the calls, so a test can check where a press
    // led and how often.
    std::vector<SettingsSection> opened;
    int favouritesOpened = 0;

    NowPageFixture() {
        // Replaces the base's wallpaper settings. The library gets the same catalogue, so an id
        // means the same wallpaper in both.
        wallpaper = std::make_shared<WallpaperSettings>(testing::freshDefaults(), shippedCatalogue(),
                                                        [](const Wallpaper&) { return true; });
        library = WallpaperLibrary::make({.folder = folder.path() / "cache", .bundled = shippedCatalogue(), .presence = presence});
    }

    // Every call gives a new page over the same shared state. The callbacks capture the fixture
    // and the library is passed as a bare pointer, so the fixture must outlive its pages.
    NowPage page(SceneStillSource stills = {}) {
        return NowPage{.settings = settings,
                       .wallpaper = wallpaper,
                       .library = library.get(),
                       .sound = sound,
                       .center = center,
                       .fullScreen = fullScreen,
                       .open = [this](SettingsSection section) { opened.push_back(section); },
                       .openFavorites = [this] { ++favouritesOpened; },
                       .host = {.server = server},
                       .sources = {.server = server, .still = still, .thumbnails = thumbnails},
                       .stills = std::move(stills)};
    }
    // The page's accessibility tree, drawn off screen at the first page size.
    auto treeOf(const NowPage& page) {
        ViewHost host(AnyView(page), Environment{.isOffscreen = true}, scope.loop());
        // The size comes before update(), which lays the page out for it.
        host.setSize(pageSizes()[0].size);
        host.update();
        return host.accessibilityTree();
    }
};

// Where the desktop shows only the picture, or nothing, the page's heading says so instead of
// "On your desktop".
TEST(NowPage, SaysWhatTheDesktopCannotShow) {
    NowPageFixture fixture;
    using Reach = NowText::DesktopReach;
    for (const auto& [reach, heading] : std::vector<std::pair<Reach, std::string>>{
             {Reach::everything, "Now on the desktop"},
             {Reach::picture, "Only the picture shows here"},
             {Reach::nothing, "This desktop cannot show it"}}) {
        auto page = fixture.page();
        page.reach = reach;
        const auto tree = fixture.treeOf(page);
        EXPECT_TRUE(tree.find(heading)) << heading;
        // In the first case the heading is this very text, so its absence can be asked for in the
        // other two alone.
        if (reach != Reach::everything) {
            EXPECT_FALSE(tree.find("Now on the desktop")) << heading;
        }
    }
}

// The hero's title names the live sky while it shows in place of a wallpaper, as the sidebar's
// card does; where scenes cannot follow the pointer a line says so, and only there.
TEST(NowPage, HeroSaysTheSkyAndWhetherScenesFollowThePointer) {
    NowPageFixture fixture;
    struct Case {
        bool skyOn, followsPointer;
        std::string title;
    };
    const std::string pointerLine = "Scenes play without the pointer here, so the desktop stays clickable.";
    // With the sky off and no wallpaper chosen in this test, the hero falls back to the general
    // "Your wallpaper".
    for (const auto& [skyOn, followsPointer, title] :
         std::vector<Case>{{true, true, "Live sky"}, {false, false, "Your wallpaper"}}) {
        fixture.settings.setSkyOn(skyOn);
        auto page = fixture.page();
        page.scenesFollowPointer = followsPointer;
        const auto tree = fixture.treeOf(page);
        const auto* hero = tree.find("Now on the desktop");
        ASSERT_TRUE(hero);
        // The comma belongs to the check: it makes sure that the title ends there and is not the
        // start of a longer one.
        EXPECT_TRUE(hero->value.starts_with(title + ", ")) << hero->value;
        // Comparing the two truth values covers both directions: the line must be there when
        // scenes ignore the pointer and missing when they follow it.
        EXPECT_EQ(hero->value.find(pointerLine) != std::string::npos, !followsPointer) << hero->value;
    }
}

TEST(NowPage, RendersAtBothSizesWithNoneAFewAndManyFavourites) {
    NowPageFixture fixture;
    fixture.settings.setRainOn(true);
    fixture.wallpaper->choose(fixture.wallpaper->catalog()[1]);
    fixture.wallpaper->setOn(true);
    // "few" holds an id that the catalogue lacks, so the page must cope with a favourite whose
    // wallpaper is gone. "many" names all nine entries.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"none", {}},
        {"few", {"golden-train", "sky-dusk", "not-in-the-catalogue"}},
        {"many", {"desk-2am", "floating-island", "golden-train", "vending-machines", "sky-dawn", "sky-day", "sky-dusk", "sky-night", "dice"}}};
    for (const auto& [name, favourites] : cases) {
        fixture.wallpaper->setFavorites(favourites);
        for (const auto& size : pageSizes()) {
            // Set before the page is built, so the "few" pictures are drawn in the editing state
            // and the others are not.
            NowPage::editingKept = name == "few";
            const auto [light, dark] = renderPage(AnyView(fixture.page()), size.size, "now-" + name + "-" + size.name);
            // Two pixels for each point, with 48 points added to the page's width: a page 800 wide
            // would give 2 * 848 = 1696.
            EXPECT_EQ(light.width(), int(2 * (size.size.width + 48)));
            // A tile still waiting for its picture (the scene's) must not upset the rest of the drawing.
            const auto corner = light.pixel(light.width() - 4, light.height() - 4), origin = light.pixel(4, 4);
            EXPECT_EQ(corner.r, origin.r) << name << " " << size.name;
            EXPECT_EQ(corner.b, origin.b) << name << " " << size.name;
        }
        // A host that stays alive here, unlike the one in treeOf(), because elements of its tree
        // are activated and not just read.
        ViewHost host(AnyView(fixture.page()), Environment{.isOffscreen = true}, fixture.scope.loop());
        host.setSize(pageSizes()[0].size);
        host.update();
        const auto tree = host.accessibilityTree();
        if (favourites.empty()) {
            ASSERT_TRUE(tree.find("Open gallery"));
            tree.find("Open gallery")->activate();
        } else {
            ASSERT_TRUE(tree.find("Show all")) << name;
            tree.find("Show all")->activate();
        }
    }
    NowPage::editingKept = false;
    // One press per case, after the loop over sizes: "none" opens the gallery once, "few" and
    // "many" open the favourites, which makes two.
    EXPECT_EQ(fixture.opened, std::vector<SettingsSection>{SettingsSection::wallpaper});
    EXPECT_EQ(fixture.favouritesOpened, 2);
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

// The cards' actions are called on the page itself, with no host. The page is made once at the
// start and still acts on the current settings, because it shares them with the fixture.
TEST(NowPage, TheSwitchCardsRememberTheWeatherHandTheSkyOverAndPlayAStation) {
    NowPageFixture f;
    const auto page = f.page();
    // Static, so an earlier test may have left kinds in it.
    NowPage::weatherBefore.clear();

    // Weather: off remembers exactly the kinds that were on, and on brings them back.
    f.settings.setRainOn(true);
    f.settings.setSnowOn(false);
    f.settings.setFirefliesOn(true);
    page.setWeather(false);
    EXPECT_EQ(NowPage::weatherBefore, (std::vector<WeatherKind>{WeatherKind::rain, WeatherKind::fireflies}));
    EXPECT_FALSE(f.settings.rainOn() || f.settings.snowOn() || f.settings.firefliesOn());
    f.settings.setSnowOn(true); // switched on and off elsewhere meanwhile
    f.settings.setSnowOn(false);
    // Snow was on for a moment after the weather went off. It must stay off now, since what
    // returns is the list taken at that moment and not anything switched later.
    page.setWeather(true);
    EXPECT_TRUE(f.settings.rainOn() && f.settings.firefliesOn());
    EXPECT_FALSE(f.settings.snowOn());

    // Wallpaper: on hands the live sky over; off leaves it off.
    f.settings.setSkyOn(true);
    page.setWallpaper(true);
    EXPECT_TRUE(f.wallpaper->isOn());
    EXPECT_FALSE(f.settings.skyOn());
    page.setWallpaper(false);
    EXPECT_FALSE(f.wallpaper->isOn());
    EXPECT_FALSE(f.settings.skyOn());

    // Music: nothing selected plays the first built-in station; off stops it and the card falls
    // back to the selected one.
    ASSERT_FALSE(Station::builtIn().empty());
    const auto first = Station::builtIn().front();
    EXPECT_EQ(NowPage::musicDetail(f.sound, f.center.get()), first.title);
    page.setMusic(true);
    EXPECT_EQ(f.music->played, std::vector<std::string>{first.id});
    EXPECT_EQ(f.sound.selectedStation(), first.id);
    // While a station plays, its title follows the weather text, after a middle dot and a note
    // sign.
    EXPECT_EQ(NowPage::heroLine(f.settings, f.center.get()), NowText::weather(f.settings) + " \u00B7 \u266A " + first.title);
    page.setMusic(false);
    EXPECT_FALSE(f.center->playing());
    // Stopping keeps the selection, so the card still has a title to show.
    EXPECT_EQ(NowPage::musicDetail(f.sound, f.center.get()), first.title);

    // Shuffling among favourites needs at least two of them; with none or one the tooltip is the
    // same and does not speak of favourites.
    EXPECT_NE(NowPage::shuffleTooltip(1), NowPage::shuffleTooltip(2));
    EXPECT_EQ(NowPage::shuffleTooltip(0), NowPage::shuffleTooltip(1));
    EXPECT_NE(NowPage::shuffleTooltip(2).find("from your favorites"), std::string::npos);
}

TEST(NowPage, TheStripFollowsTheFavouritesAPressPutsOneOnAndEditSurvivesANewPage) {
    NowPageFixture f;
    NowPage::editingKept = false;
    f.wallpaper->setFavorites({"golden-train"});
    // This one host lives through the changes below, which shows that an open page follows the
    // favourites and need not be rebuilt.
    ViewHost host(AnyView(f.page()), Environment{.isOffscreen = true}, f.scope.loop());
    host.setSize(pageSizes()[0].size);
    host.update();
    ASSERT_TRUE(host.accessibilityTree().find("Golden Train"));
    f.wallpaper->toggleFavorite(f.wallpaper->favoriteWallpapers().front()); // the tile's star
    host.update();
    EXPECT_TRUE(f.wallpaper->favorites().empty());
    // A snapshot of the page at this point; the Edit switch is pressed through it further down.
    const auto tree = host.accessibilityTree();
    EXPECT_TRUE(tree.find("Open gallery")) << "the empty places come back with the last favourite gone";
    EXPECT_FALSE(tree.find("Show all"));

    // The latest starred leads the strip, where a picture of the page shows it.
    f.wallpaper->setFavorites({"desk-2am", "floating-island", "golden-train", "vending-machines", "sky-dawn", "sky-day",
                               "sky-dusk", "sky-night", "dice"});
    host.update();
    {
        std::vector<std::string> order;
        const auto strip = host.accessibilityTree();
        // The elements come in tree order. Desk at 2 AM was starred first and Dice last, so Dice
        // in front means newest first. Just the front is checked, as the strip need not show all
        // nine.
        for (const auto* element : strip.flattened())
            for (const char* title : {"Dice", "Desk at 2 AM"})
                if (element->label == title) order.push_back(title);
        ASSERT_FALSE(order.empty());
        EXPECT_EQ(order.front(), "Dice");
    }

    // Pressing a favourite puts it on the desktop (its file is on disk) and hands the sky over.
    f.wallpaper->setFavorites({"sky-dusk"});
    f.settings.setSkyOn(true);
    f.page().press(f.wallpaper->favoriteWallpapers().front());
    // Gives work that the press left on the loop a chance to finish before the selection is read.
    f.scope.loop().runPending();
    EXPECT_EQ(f.wallpaper->selectedID(), "sky-dusk");
    EXPECT_TRUE(f.wallpaper->isOn());
    EXPECT_FALSE(f.settings.skyOn());

    // The Edit switch is kept for the next page.
    const auto editSwitch = [](const AccessibilityElement& tree) -> const AccessibilityElement* {
        for (const auto* element : tree.flattened())
            if (element->label == "Edit" && element->activate) return element;
        return nullptr;
    };
    ASSERT_TRUE(editSwitch(tree));
    editSwitch(tree)->activate();
    EXPECT_TRUE(NowPage::editingKept);
    // A new page in a new host: the Edit state can have reached it only through the static flag.
    ViewHost again(AnyView(f.page()), Environment{.isOffscreen = true}, f.scope.loop());
    again.setSize(pageSizes()[0].size);
    again.update();
    const auto shown = again.accessibilityTree();
    ASSERT_TRUE(editSwitch(shown));
    EXPECT_EQ(editSwitch(shown)->value, "On");
    // Back to the resting state, so that later tests do not start in editing.
    NowPage::editingKept = false;
}

} // namespace
} // namespace tessaly
