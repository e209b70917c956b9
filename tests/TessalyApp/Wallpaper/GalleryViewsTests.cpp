#include "TessalyApp/Wallpaper/WallpaperPage.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/GallerySyncNotice.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperPreviewDialog.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperTile.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyApp/Wallpaper/GalleryServer.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace tessaly {
namespace {

using namespace platform;
using Outcome = WallpaperLibrary::RefreshOutcome;
using Phase = GalleryRefreshStatus::Phase;

TEST(GalleryTexts, StatusLinesTileTextsAndPictureWidths) {
    EXPECT_EQ(GalleryRefreshStatus::line(Phase::load(), 5), "Looking for new wallpapers…");
    EXPECT_EQ(GalleryRefreshStatus::line(Phase::load(), 7), "Reading the catalog…");
    EXPECT_EQ(GalleryRefreshStatus::line(Phase::done(Outcome::added(3)), 0), "New wallpapers: 3");
    EXPECT_EQ(GalleryRefreshStatus::line(Phase::done(Outcome::upToDate()), 2), "All synced");

    using A = WallpaperAvailability;
    EXPECT_EQ(WallpaperTile::availabilityText(A::downloading(0.999)), "Downloading, 99%");
    EXPECT_EQ(WallpaperTile::availabilityText(A::remote(std::nullopt)), "Downloads when picked");
    EXPECT_EQ(WallpaperTile::availabilityText(A::remote(2'400'000)), "Downloads when picked, 2.4 MB");
    EXPECT_EQ(WallpaperTile::availabilityText(A::failed("Cancelled.")), "Download failed. Cancelled.");
    EXPECT_EQ(WallpaperTile::availabilityText(A::ready()), std::nullopt);

    struct Case {
        Size available;
        double width;
    };
    // 1128 x 820 gives 860 from both bounds; larger areas grow by the smaller bound; an area
    // narrower than the panel keeps the panel inside it.
    for (const auto& [available, width] : {Case{{1128, 820}, 860}, Case{{1680, 1010}, 1164}, Case{{2000, 1000}, 1148},
                                           Case{{880, 760}, 792}})
        EXPECT_EQ(WallpaperPreviewDialog::pictureWidth(available), width) << available.width << " x " << available.height;
}

TEST(GallerySyncNoticeTest, ALaterShowRestartsTheCountdown) {
    MainLoop loop(MainLoop::ClockKind::manual);
    auto notice = std::make_shared<GallerySyncNotice>(&loop);
    int changes = 0;
    auto watch = notice->objectWillChange.sink([&] { ++changes; });
    notice->show(Outcome::upToDate(), 3.5);
    loop.advance(2);
    notice->show(Outcome::upToDate(), 3.5);
    EXPECT_EQ(changes, 2);
    loop.advance(3.4);
    EXPECT_EQ(notice->outcome(), Outcome::upToDate());
    loop.advance(0.2);
    EXPECT_EQ(notice->outcome(), std::nullopt);
}

// The gallery over the built-in catalogue and a loopback server with two remote wallpapers, one
// of them downloading, rendered at the settings window's smallest and a large size, light and
// dark. The pictures go to $TESSALY_GALLERY_RENDERS when it is set.
class GalleryRenderTest : public ::testing::Test {
protected:
    GalleryRenderTest() {
        const auto own = WallpaperCatalog::bundled();
        server.set("/catalog.json", {.body = R"({"collections": [{"id": "cozy-weather", "title": "Cozy Weather", "blurb": "Rain on the glass."}],
            "wallpapers": [
              {"id": "harbour", "file": "harbour.jpg", "title": "Harbour Lights", "collection": "cozy-weather", "light": "dusk", "size": 4000000, "thumb": "t/h.jpg"},
              {"id": "attic", "file": "attic.jpg", "title": "Attic Room", "collection": "cozy-weather", "light": "night", "size": 3000000}]})"});
        server.set("/t/h.jpg", {.body = platform::AtomicFile::read(*WallpaperCatalog::folder() / "thumbs/sky-dusk.jpg")});
        server.set("/harbour.jpg", {.body = std::string(4'000'000, 'x'), .piece = 200'000, .pause = 0.05});
        library = WallpaperLibrary::make({.baseURL = server.base(), .folder = folder / "cache", .bundled = own,
                                          .bundledCollections = WallpaperCatalog::collections(), .loop = &loop,
                                          .http = {.certificateAuthorities = server.certificate()},
                                          .presence = presence});
        bool done = false;
        library->refresh(false, 60, [&](auto) { done = true; });
        loop.runUntil([&] { return done; }, 20);
        // The remote thumbnail arrives through the library, as a tile that comes on screen asks for it.
        const int arrived = library->thumbnailsArrived();
        library->fetchThumbnail(*library->wallpaper("harbour"));
        loop.runUntil([&] { return library->thumbnailsArrived() > arrived; }, 20);
        wallpaper = std::make_shared<WallpaperSettings>(defaults, library->wallpapers(), WallpaperSettings::whenFileExists(presence));
        desk = std::make_shared<WallpaperDesk>(wallpaper, library, [] { return std::vector<std::string>{"main"}; });
        notice = std::make_shared<GallerySyncNotice>(&loop);
    }

    AnyView page(AnyView overlay = EmptyView()) {
        const AnyView content = WallpaperPage{.settings = &weather, .wallpaper = wallpaper, .library = library.get(),
                                              .thumbnails = thumbnails.get(), .desk = desk, .notice = notice.get(),
                                              .loop = &loop};
        return ZStack({content.padding(20), overlay}).background(Glass::page);
    }

    void render(const std::string& name, const std::function<AnyView(Size)>& make) {
        const char* out = std::getenv("TESSALY_GALLERY_RENDERS");
        for (const Size size : {Size{1128, 820}, Size{1680, 1010}})
            for (const auto appearance : {ColorScheme::light, ColorScheme::dark}) {
                weather.setDarkAppearance(appearance == ColorScheme::dark);
                const auto image = renderImage(make(size), {.size = size, .appearance = appearance});
                EXPECT_EQ(image.width(), int(size.width)) << name;
                if (out)
                    writeImageFile(std::filesystem::path(out) / (name + "-" + std::to_string(int(size.width)) +
                                                                 (appearance == ColorScheme::dark ? "-dark" : "") + ".png"),
                                   image, ImageFormat::png);
            }
    }

    MainLoop loop;
    std::shared_ptr<FilePresence> presence = FilePresence::make(loop);
    testing::GalleryServer server;
    testing::TemporaryDirectory folder;
    UserDefaults defaults{"gallery-render-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    WeatherSettings weather{defaults};
    std::shared_ptr<WallpaperLibrary> library;
    std::shared_ptr<ThumbnailCache> thumbnails = ThumbnailCache::make(nullptr, tessaly::testing::pictureDecoder(), presence);
    std::shared_ptr<WallpaperSettings> wallpaper;
    std::shared_ptr<WallpaperDesk> desk;
    std::shared_ptr<GallerySyncNotice> notice;
};

// A collection's chip shows the collection's blurb as a tooltip when the pointer rests on it.
TEST_F(GalleryRenderTest, CollectionChipsShowTheirBlurb) {
    ViewHost host(page(), Environment{}, loop);
    host.setSize({1128, 820});
    host.update();
    // The tree is made anew on each call: the chip's frame is taken while it stands.
    const auto tree = host.accessibilityTree();
    const auto* chip = tree.find("Cozy Weather");
    ASSERT_TRUE(chip);
    const auto frame = chip->frame;
    host.pointerMoved({frame.midX(), frame.midY()});
    loop.runUntil([&] { return host.tooltip().has_value(); }, 5);
    EXPECT_EQ(host.tooltip(), "Rain on the glass.");
}

TEST_F(GalleryRenderTest, GalleryPagesAndPreview) {
    wallpaper->toggleFavorite(*library->wallpaper("sky-dusk"));
    desk->apply(*library->wallpaper("desk-2am"), weather);
    render("gallery", [&](Size) { return page(); });

    desk->setRequestedFilter(WallpaperFilter{.light = Wallpaper::Light::night, .text = "city"});
    render("gallery-filtered", [&](Size) { return page(); });
    desk->setRequestedFilter(WallpaperFilter{.collection = "skies", .text = "nothing like this"});
    render("gallery-empty", [&](Size) { return page(); });
    desk->setRequestedFilter(std::nullopt);

    desk->apply(*library->wallpaper("harbour"), weather);
    ASSERT_TRUE(loop.runUntil([&] { return library->progress().contains("harbour") && library->progress().at("harbour") > 0.3; }, 20));
    EXPECT_EQ(library->availability(*library->wallpaper("harbour")).kind, WallpaperAvailability::Kind::downloading);
    render("gallery-downloading", [&](Size) { return page(); });
    render("gallery-preview", [&](Size size) {
        return page(WallpaperPreviewDialog{.item = *library->wallpaper("harbour"), .settings = &weather, .desk = desk,
                                           .wallpaper = wallpaper, .library = library.get(),
                                           .thumbnails = thumbnails.get(), .available = size});
    });
    render("gallery-preview-own", [&](Size size) {
        return page(WallpaperPreviewDialog{.item = *library->wallpaper("desk-2am"), .settings = &weather, .desk = desk,
                                           .wallpaper = wallpaper, .library = library.get(),
                                           .thumbnails = thumbnails.get(), .available = size});
    });
    library->cancelDownload(*library->wallpaper("harbour"));
    loop.runUntil([&] { return library->progress().empty(); }, 20);
}

// A tile dragged over the page carries its wallpaper's id to a drop target (as the display picker
// is) with its thumbnail, 120 x 75 points, under the pointer.
TEST_F(GalleryRenderTest, ATileDragsItsWallpaperIdWithItsThumbnail) {
    std::vector<std::string> dropped;
    const AnyView target = Rectangle()
                               .fill(Color::rgb(0.2f, 0.5f, 0.9f))
                               .frame({.width = 200, .height = 120})
                               .onDropText([&](const std::string& text, Point) {
                                   dropped.push_back(text);
                                   return true;
                               })
                               .frame(Frame::fill(), Align::bottomTrailing());
    ViewHost host(page(target), {.displayScale = 1}, loop);
    host.setSize({1128, 820});
    const auto tile = host.frameOf("sky-dusk");
    ASSERT_TRUE(tile);
    const Point start{tile->midX(), tile->midY()};
    const auto selected = wallpaper->selectedID();
    host.pointerDown(start);
    host.pointerMoved({start.x + 30, start.y + 20});
    EXPECT_EQ(host.draggedText(), "sky-dusk");
    const Point over{1000, 740};
    host.pointerMoved(over);
    std::optional<Rect> preview;
    for (const auto& record : host.displayList().records)
        if (const auto* image = std::get_if<ImageRecord>(&record)) preview = image->destination;
    ASSERT_TRUE(preview);
    EXPECT_NEAR(preview->width, 120, 0.5);
    EXPECT_NEAR(preview->height, 75, 0.5);
    EXPECT_NEAR(preview->midX(), over.x, 0.5);
    if (const char* out = std::getenv("TESSALY_GALLERY_RENDERS")) {
        Bitmap picture(1128, 820);
        Canvas canvas(picture);
        host.draw(canvas);
        writeImageFile(std::filesystem::path(out) / "gallery-dragging.png", picture, ImageFormat::png);
    }
    host.pointerUp(over);
    EXPECT_EQ(dropped, (std::vector<std::string>{"sky-dusk"}));
    EXPECT_EQ(wallpaper->selectedID(), selected) << "a drag is not a press on the tile";
}


// The gallery page over a catalogue of remote wallpapers "w0", "w1", … on a loopback server, at
// the settings window's smallest size.
// The catalogue lands as the gallery opens (the page is built in the same turn as the library
// takes it, before the wallpaper settings have followed): the open page shows the new count at
// once, not only after another page was shown.
TEST(GalleryCatalogue, ACatalogueThatLandsAsTheGalleryOpensShowsOnTheOpenPage) {
    MainLoop loop;
    testing::GalleryServer server;
    testing::TemporaryDirectory folder;
    UserDefaults defaults{"gallery-catalogue-lands"};
    WeatherSettings weather{defaults};
    nlohmann::json catalogue = {{"collections", {{{"id", "harbours"}, {"title", "Harbours"}, {"blurb", "b"}}}},
                                {"wallpapers", nlohmann::json::array()}};
    for (int i = 0; i < 30; ++i)
        catalogue["wallpapers"].push_back({{"id", "h" + std::to_string(i)}, {"file", "h" + std::to_string(i) + ".jpg"},
                                           {"title", "Harbour " + std::to_string(i)}, {"collection", "harbours"},
                                           {"light", "dusk"}});
    server.set("/catalog.json", {.body = catalogue.dump(), .held = true});
    auto library = WallpaperLibrary::make({.baseURL = server.base(), .folder = folder / "cache",
                                           .bundled = WallpaperCatalog::bundled(),
                                           .bundledCollections = WallpaperCatalog::collections(), .loop = &loop,
                                           .http = {.certificateAuthorities = server.certificate()},
                                           .presence = FilePresence::make(loop)});
    const auto wallpaper = WallpaperSettings::make(loop, *library, defaults);
    const auto desk = std::make_shared<WallpaperDesk>(wallpaper, library, [] { return std::vector<std::string>{"main"}; });
    const auto pictures = [&] {
        return std::ranges::count_if(library->wallpapers(),
                                     [](const Wallpaper& w) { return w.source.kind != WallpaperSource::Kind::scene; });
    };
    const auto before = pictures();

    std::unique_ptr<ViewHost> host;
    const auto caption = [&] {
        host->update();
        const auto tree = host->accessibilityTree();
        for (const auto* element : tree.flattened())
            if (element->label.starts_with("Gallery · ")) return element->label;
        return std::string("no caption");
    };
    bool landed = false;
    library->refresh(false, 60, [&](Outcome) {
        landed = true;
        host = std::make_unique<ViewHost>(AnyView(WallpaperPage{.settings = &weather, .wallpaper = wallpaper,
                                                                .library = library.get(), .desk = desk, .loop = &loop}),
                                          Environment{}, loop);
        host->setSize({1128, 820});
        host->update();
    });
    server.release();
    ASSERT_TRUE(loop.runUntil([&] { return landed; }, 20));
    const auto after = pictures();
    ASSERT_EQ(after, before + 30);
    const auto expected = "Gallery · " + std::to_string(after) + " of " + std::to_string(after);
    EXPECT_TRUE(loop.runUntil([&] { return caption() == expected; }, 2)) << caption();
    EXPECT_EQ(wallpaper->catalog().size(), library->wallpapers().size());
    EXPECT_EQ(&wallpaper->catalog(), &library->wallpapers()) << "the settings share the library's list";
}

struct RemoteGallery {
    RemoteGallery(int count, MainLoop::ClockKind clock, const std::string& name) : loop(clock), defaults{name} {
        std::vector<Wallpaper> catalog;
        for (int i = 0; i < count; ++i) {
            const auto id = "w" + std::to_string(i);
            catalog.push_back({.id = id,
                               .title = "Wallpaper " + std::to_string(i),
                               .collection = "c",
                               .light = Wallpaper::Light::night,
                               .source = {.url = folder / "files" / (id + ".jpg")},
                               .remote = Wallpaper::Remote{server.base() + id + ".jpg",
                                                           server.base() + "t/" + id + ".jpg"}});
        }
        library = WallpaperLibrary::make({.baseURL = server.base(), .folder = folder / "cache", .loop = &loop,
                                          .http = {.certificateAuthorities = server.certificate()},
                                          .presence = presence});
        thumbnails = ThumbnailCache::make(&loop, tessaly::testing::pictureDecoder(), presence);
        wallpaper = std::make_shared<WallpaperSettings>(defaults, catalog, WallpaperSettings::whenFileExists(presence));
        desk = std::make_shared<WallpaperDesk>(wallpaper, library, [] { return std::vector<std::string>{"main"}; });
        host = std::make_unique<ViewHost>(AnyView(WallpaperPage{.settings = &weather, .wallpaper = wallpaper,
                                                                .library = library.get(), .thumbnails = thumbnails.get(),
                                                                .desk = desk, .loop = &loop})
                                              .padding(20),
                                          Environment{.displayScale = 1}, loop);
        host->setSize({1128, 820});
        host->update();
    }
    // How often the server was asked for each wallpaper's thumbnail, by its number.
    std::map<int, int> asked() {
        std::map<int, int> numbers;
        for (const auto& target : server.requests())
            if (target.rfind("/t/w", 0) == 0) ++numbers[std::stoi(target.substr(4))];
        return numbers;
    }
    void scroll(double delta) { host->scroll({.location = {560, 500}, .deltaY = delta}); }

    MainLoop loop;
    std::shared_ptr<FilePresence> presence = FilePresence::make(loop);
    testing::GalleryServer server;
    testing::TemporaryDirectory folder;
    UserDefaults defaults;
    WeatherSettings weather{defaults};
    std::shared_ptr<WallpaperLibrary> library;
    std::shared_ptr<ThumbnailCache> thumbnails;
    std::shared_ptr<WallpaperSettings> wallpaper;
    std::shared_ptr<WallpaperDesk> desk;
    std::unique_ptr<ViewHost> host;
};

// A catalogue of ten thousand remote wallpapers: the page asks the server for the thumbnails of
// the tiles within the grid's reach only, and for those of the last rows once scrolled there.
TEST(GalleryLargeCatalogue, AsksForTheThumbnailsOfTheTilesInReachOnly) {
    constexpr int kCount = 10'000;
    RemoteGallery gallery(kCount, MainLoop::ClockKind::real, "gallery-large-catalogue");
    auto& loop = gallery.loop;
    // The tiles in sight ask together once they have settled; the first one's turn may come last.
    ASSERT_TRUE(loop.runUntil([&] { return gallery.asked().contains(0); }, 20));
    loop.runFor(0.5);
    const auto first = gallery.asked();
    EXPECT_LE(first.size(), 100u);
    EXPECT_LT(first.rbegin()->first, 100) << "a thumbnail of a tile far down the list was asked for";
    EXPECT_TRUE(first.contains(0));

    gallery.scroll(-1e8);
    gallery.host->update();
    EXPECT_TRUE(loop.runUntil([&] { return gallery.asked().contains(kCount - 1); }, 20));
    loop.runFor(0.3);
    EXPECT_LE(gallery.asked().size(), 200u);
}

// A thumbnail that arrives is drawn in the tile that shows it without the library announcing a
// change: the page, and with it every other tile in reach, is not built again for it.
TEST(GalleryLargeCatalogue, AnArrivingThumbnailReachesItsTileAlone) {
    RemoteGallery gallery(40, MainLoop::ClockKind::real, "gallery-thumbnail-arrival");
    gallery.server.set("/t/w0.jpg",
                       {.body = platform::AtomicFile::read(*WallpaperCatalog::folder() / "thumbs/sky-dusk.jpg"), .held = true});
    // The page's refresh of the catalogue has ended and the thumbnail is on its way.
    ASSERT_TRUE(gallery.loop.runUntil(
        [&] { return !gallery.library->isRefreshing() && gallery.server.count("/t/w0.jpg") == 1; }, 20));
    int libraryChanges = 0;
    const auto watching = gallery.library->objectWillChange.sink([&] { ++libraryChanges; });
    gallery.server.release();
    const auto picturesDrawn = [&] {
        gallery.host->update();
        int count = 0;
        for (const auto& record : gallery.host->displayList().records)
            if (const auto* image = std::get_if<ImageRecord>(&record); image && image->destination.width > 100) ++count;
        return count;
    };
    ASSERT_TRUE(gallery.loop.runUntil([&] { return picturesDrawn() == 1; }, 20));
    EXPECT_EQ(gallery.library->thumbnailsArrived(), 1);
    EXPECT_EQ(libraryChanges, 0);
}

// The tiles a fling stops on ask once for their thumbnails, however long they stay, and only they:
// they are few, and near one another far down the list.
void expectAskedWhereItStopped(const std::map<int, int>& stopped) {
    ASSERT_FALSE(stopped.empty());
    EXPECT_LE(stopped.size(), 100u);
    EXPECT_GT(stopped.begin()->first, 300) << "a tile near the top was asked for";
    EXPECT_LT(stopped.rbegin()->first - stopped.begin()->first, 100) << "tiles far apart were asked for";
    for (const auto& [number, times] : stopped) EXPECT_EQ(times, 1) << "w" << number;
}

// On the main loop's clock: the tiles a fling passes, each within the grid's reach for less than
// the settling moment, ask for nothing; the tiles it stops on ask once, however long they stay.
TEST(GalleryLargeCatalogue, AFlingAsksForTheThumbnailsOfTheTilesItStopsOnOnly) {
    RemoteGallery gallery(2'000, MainLoop::ClockKind::manual, "gallery-fling");
    auto& loop = gallery.loop;
    const auto pass = [&](double seconds) {
        loop.advance(seconds);
        gallery.host->update();
        loop.runFor(0.05);
    };
    pass(WallpaperThumbnail::kSettleSeconds / 2);
    // The fling: a long step every frame, through hundreds of rows.
    for (int frame = 0; frame < 30; ++frame) {
        gallery.scroll(-1200);
        pass(1.0 / 60);
    }
    loop.runFor(0.3);
    EXPECT_TRUE(gallery.asked().empty()) << "a tile the fling passed asked for its thumbnail";

    // It stops: the tiles in reach ask once they have stayed for the moment, and only once.
    pass(WallpaperThumbnail::kSettleSeconds);
    ASSERT_TRUE(loop.runUntil([&] { return !gallery.asked().empty(); }, 20));
    for (int frame = 0; frame < 20; ++frame) pass(0.1);
    expectAskedWhereItStopped(gallery.asked());
}

// A loaded machine, on the real clock: each frame of the fling takes longer than the settling
// moment, so when the loop comes round the tiles the last frame drew have all waited it out, and
// the frame's scroll is handled after that. They still ask for nothing on the way.
TEST(GalleryLargeCatalogue, AFlingOfFramesSlowerThanTheSettlingMomentAsksForNothingOnTheWay) {
    RemoteGallery gallery(2'000, MainLoop::ClockKind::real, "gallery-slow-fling");
    auto& loop = gallery.loop;
    const auto slowFrame = std::chrono::duration<double>(WallpaperThumbnail::kSettleSeconds + 0.05);
    for (int frame = 0; frame < 12; ++frame) {
        std::this_thread::sleep_for(slowFrame);
        loop.runPending();
        gallery.scroll(-3000);
        gallery.host->update();
    }
    // Long enough for a request under way to reach the server, too short for the last tiles to settle.
    loop.runFor(WallpaperThumbnail::kSettleSeconds / 2);
    EXPECT_TRUE(gallery.asked().empty()) << "a tile the fling passed asked for its thumbnail";

    ASSERT_TRUE(loop.runUntil([&] { return !gallery.asked().empty(); }, 20));
    loop.runFor(1.0);
    expectAskedWhereItStopped(gallery.asked());
}

// A tile's caption lines stand at the same heights whatever the title's script (a taller face
// for CJK letters does not push the second line down), and a short right-to-left title stands at
// the right of the caption, a left-to-right one at the left.
TEST(WallpaperTileCaptions, LinesLineUpInEveryScript) {
    MainLoop loop{MainLoop::ClockKind::manual};
    const struct {
        const char* title;
        bool fromTheRight;
    } titles[] = {{"Harbour at dusk", false}, {"夕暮れの港と灯台", false}, {"항구의 저녁", false},
                  {"ميناء عند الغروب", true}, {"נמל בערב", true}};
    std::optional<double> secondLineY, height;
    for (const auto& [title, fromTheRight] : titles) {
        auto wallpaper = WallpaperCatalog::bundled().front();
        wallpaper.title = title;
        ViewHost host(AnyView(WallpaperTile{.wallpaper = wallpaper, .showsEnergy = false}).frame({.width = 240}).padding(20),
                      {.displayScale = 1}, loop);
        host.setSize(host.sizeThatFits({}));
        host.update();
        const auto drawn = [&](const std::string& text) -> const TextRecord* {
            for (const auto& record : host.displayList().records)
                if (const auto* run = std::get_if<TextRecord>(&record); run && run->text == text) return run;
            return nullptr;
        };
        const TextRecord* titleRun = drawn(title);
        const TextRecord* second = drawn(WallpaperTile::kindLine(wallpaper));
        ASSERT_TRUE(titleRun && second) << title;
        if (!secondLineY) secondLineY = second->origin.y, height = host.sizeThatFits({}).height;
        EXPECT_DOUBLE_EQ(second->origin.y, *secondLineY) << title;
        EXPECT_DOUBLE_EQ(host.sizeThatFits({}).height, *height) << title;
        if (fromTheRight)
            EXPECT_NEAR(titleRun->origin.x + titleRun->layout->size().width, 20 + 240, 0.5) << title;
        else
            EXPECT_NEAR(titleRun->origin.x, 20, 0.5) << title;
    }
}

// Each key of a hovered tile does its own job where it is drawn: a press on Preview, Apply or
// Remove, or the star, never reaches the tile's own press (which puts the wallpaper on the
// desktop), and a press on the picture away from the keys does.
TEST(WallpaperTileKeys, EachKeyDoesItsOwnJobWhereItIsDrawn) {
    MainLoop loop{MainLoop::ClockKind::manual};
    const auto wallpaper = WallpaperCatalog::bundled().front();
    for (const bool onDesktop : {false, true}) {
        std::vector<std::string> calls;
        const auto record = [&calls](std::string what) { return [&calls, what] { calls.push_back(what); }; };
        const WallpaperTile tile{.wallpaper = wallpaper,
                                 .isOnDesktop = onDesktop,
                                 .onFavorite = record("favorite"),
                                 .onPreview = record("preview"),
                                 .onRemove = record("remove"),
                                 .onPress = record("press")};
        ViewHost host(AnyView(tile).frame({.width = 240}).padding(20), {.displayScale = 1}, loop);
        host.setSize(host.sizeThatFits({}));
        // The pointer rests on the tile: its keys come up (and the tile grows a little).
        host.pointerMoved({140, 60});
        loop.advance(0.5);
        host.update();
        // Where each key's title is drawn; the star stands in the tile's top trailing corner.
        const auto drawnAt = [&](const std::string& text) -> std::optional<Point> {
            for (const auto& record : host.displayList().records)
                if (const auto* run = std::get_if<TextRecord>(&record); run && run->text == text) {
                    const Size size = run->layout->size();
                    return Point{run->origin.x + size.width / 2, run->origin.y + size.height / 2};
                }
            return std::nullopt;
        };
        std::vector<std::pair<std::string, std::string>> keys = {{L("Preview"), "preview"}};
        keys.emplace_back(onDesktop ? L("Remove") : L("Apply"), onDesktop ? "remove" : "press");
        std::vector<std::pair<Point, std::string>> places;
        for (const auto& [title, expected] : keys) {
            const auto at = drawnAt(title);
            ASSERT_TRUE(at) << title << " is not drawn";
            places.emplace_back(*at, expected);
        }
        places.emplace_back(Point{20 + 240 - 5 - 11, 20 + 5 + 11}, "favorite");
        for (const auto& [at, expected] : places) {
            calls.clear();
            host.pointerMoved(at);
            host.pointerDown(at);
            host.pointerUp(at);
            EXPECT_EQ(calls, (std::vector<std::string>{expected})) << expected << (onDesktop ? " (on the desktop)" : "");
        }
        // The picture itself, away from the keys.
        calls.clear();
        const Point picture{140, 60};
        host.pointerMoved(picture);
        host.pointerDown(picture);
        host.pointerUp(picture);
        EXPECT_EQ(calls, (std::vector<std::string>{"press"}));
    }
}

} // namespace
} // namespace tessaly
