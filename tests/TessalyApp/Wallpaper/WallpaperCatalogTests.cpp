#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"

#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyEngine/Scenes/Picture/FoggedGlassScene.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace tessaly {
namespace {

using WallpaperCatalog::File;

std::string entry(std::string fields) {
    return R"({"collections": [{"id": "c", "title": "C", "blurb": "b"}], "wallpapers": [{)" + fields + "}]}";
}

TEST(WallpaperCatalogFile, ReadsEntriesAndRefusesTheWholeFileForAnyFault) {
    const auto file = File::decode(entry(
        R"("file": "a/b.c.jpg", "title": "T", "collection": "c", "light": "goldenHour", "presets": ["one  two", "", "three"], "extra": 1)"));
    ASSERT_EQ(file.wallpapers.size(), 1u);
    EXPECT_EQ(file.wallpapers[0].resolvedID(), "b.c");
    EXPECT_EQ(file.wallpapers[0].presetIDs(), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(file.wallpapers[0].light, Wallpaper::Light::goldenHour);
    EXPECT_TRUE(File::decode(R"({"collections": [], "wallpapers": []})").wallpapers.empty());

    const char* unreadable[] = {
        R"({"collections": [], "wallpapers": [{"file": "a.jpg", "title": "T", "collection": "c", "light": "Day"}]})",
        R"({"collections": [{"id": "c", "title": "C"}], "wallpapers": []})",
        R"({"wallpapers": []})",
        R"({"collections": []})",
        R"({"collections": [], "wallpapers": [{"file": "a.jpg", "title": 3, "collection": "c", "light": "day"}]})",
        R"({"collections": [], "wallpapers": [{"file": "a.jpg", "title": "T", "collection": "c", "light": "day", "size": "9"}]})",
        "not json",
    };
    for (const char* text : unreadable) EXPECT_THROW(File::decode(text), WallpaperCatalog::FormatError) << text;
}

// Bytes this process has read through system calls so far.
std::int64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// A cached catalogue is read only when it is a regular file within the limit: a FIFO in its place
// (whose plain opening would wait for a writer for good), a folder, a missing file, and a file
// larger than the limit are refused, the large one without its bytes being read.
TEST(WallpaperCatalogFile, ACachedFileIsReadOnlyWhenRegularAndWithinTheLimit) {
    testing::TemporaryDirectory folder;
    const std::string text = entry(R"("file": "a.jpg", "title": "T", "collection": "c", "light": "day")");
    std::ofstream(folder / "catalog.json") << text;
    const auto size = std::int64_t(text.size());
    ASSERT_TRUE(File::read(folder / "catalog.json"));
    EXPECT_TRUE(File::read(folder / "catalog.json", size)) << "a file of the limit's size is read";
    EXPECT_FALSE(File::read(folder / "catalog.json", size - 1)) << "one byte past the limit";

    ASSERT_EQ(::mkfifo((folder / "fifo.json").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder.json");
    {
        // 100 MB that take no disk: a catalogue's text followed by a hole.
        std::ofstream(folder / "large.json") << text;
        std::filesystem::resize_file(folder / "large.json", 100'000'000);
    }
    for (const char* name : {"fifo.json", "folder.json", "missing.json", "large.json"}) {
        const auto before = bytesRead();
        EXPECT_FALSE(File::read(folder / name)) << name;
        if (before >= 0) {
            EXPECT_LT(bytesRead() - before, 1 << 20) << name << ": its bytes were read";
        }
    }
}

Wallpaper item(std::string id, std::string collection = "c", Wallpaper::Light light = Wallpaper::Light::day,
               std::vector<std::string> presets = {}, bool remote = false) {
    Wallpaper w{.id = id, .title = id, .collection = collection, .light = light, .presets = std::move(presets),
                .source = {.url = "/w/" + id + ".jpg"}};
    if (remote) w.remote = Wallpaper::Remote{"https://s.example/" + id + ".jpg"};
    return w;
}

std::vector<std::string> ids(const std::vector<Wallpaper>& list) {
    std::vector<std::string> out;
    for (const auto& w : list) out.push_back(w.id);
    return out;
}

TEST(WallpaperCatalogMerge, RemoteFirstOwnFilesWinAndUnusedCollectionsGo) {
    const std::vector<Wallpaper> bundled = {item("own", "mine"), item("shared", "mine"), item("own", "dup")};
    const std::vector<WallpaperCollection> bundledCollections = {{"mine", "Mine", ""}, {"unused", "U", ""}};
    auto remoteShared = item("shared", "theirs", Wallpaper::Light::night, {}, true);
    remoteShared.title = "Remote title";
    const std::vector<Wallpaper> remote = {item("r", "theirs", Wallpaper::Light::day, {}, true), remoteShared,
                                           item("r", "other", Wallpaper::Light::day, {}, true)};
    const auto merged = WallpaperCatalog::merge(bundled, bundledCollections, remote, {{"theirs", "Theirs", ""}, {"mine", "X", ""}});
    EXPECT_EQ(ids(merged.wallpapers), (std::vector<std::string>{"r", "shared", "own"}));
    EXPECT_EQ(merged.wallpapers[1].title, "Remote title");
    EXPECT_EQ(merged.wallpapers[1].source, bundled[1].source);
    EXPECT_FALSE(merged.wallpapers[1].remote);
    ASSERT_EQ(merged.collections.size(), 2u);
    EXPECT_EQ(merged.collections[0].id, "theirs");
    EXPECT_EQ(merged.collections[1].title, "X");

    const auto alone = WallpaperCatalog::merge(bundled, bundledCollections, {}, {});
    EXPECT_EQ(ids(alone.wallpapers), (std::vector<std::string>{"own", "shared"}));
    EXPECT_EQ(alone.collections, (std::vector<WallpaperCollection>{{"mine", "Mine", ""}}));
}

TEST(WallpaperCatalogMatch, LightsFallBackAndPreferTheCurrentCollection) {
    using enum Wallpaper::Light;
    const auto current = item("cur", "home", day);
    const std::vector<Wallpaper> list = {item("n-other", "away", night), item("n-home", "home", night),
                                         item("d-away", "away", dusk)};
    EXPECT_EQ(WallpaperCatalog::match(night, current, list)->id, "n-home");
    EXPECT_EQ(WallpaperCatalog::match(night, std::nullopt, list)->id, "n-other");
    EXPECT_EQ(WallpaperCatalog::match(night, current, {list[2]})->id, "d-away");
    EXPECT_EQ(WallpaperCatalog::match(night, item("cur", "home", dusk), {item("g", "home", goldenHour)})->id, "cur");

    const std::vector<Wallpaper> presets = {item("x", "c", day, {"p", "rain"}), item("y", "c", day, {"rain"}),
                                            item("z", "c", day, {"rain"})};
    EXPECT_EQ(WallpaperCatalog::match("rain", presets[0], presets)->id, "x");
    EXPECT_EQ(WallpaperCatalog::match("rain", std::nullopt, presets)->id, "y");
    EXPECT_FALSE(WallpaperCatalog::match("snow", presets[0], presets));
}

TEST(WallpaperFilterTest, SearchesTitleCollectionLightAndWeather) {
    const std::vector<WallpaperCollection> collections = {{"c", "City", ""}};
    const std::vector<Wallpaper> list = {item("Train", "c", Wallpaper::Light::goldenHour),
                                         item("Storm", "x", Wallpaper::Light::night, {"thunderstorm"}),
                                         item("Field", "x", Wallpaper::Light::day, {"first-snow", "nothing"})};
    struct Case {
        WallpaperFilter filter;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {{.text = "rain"}, {"Train", "Storm"}},
        {{.text = "golden hour"}, {"Train"}},
        {{.text = "goldenhour"}, {}},
        {{.text = "   "}, {"Train", "Storm", "Field"}},
        {{.text = "CITY"}, {"Train"}},
        {{.weather = WeatherKind::snow}, {"Field"}},
        {{.favoritesOnly = true}, {"Storm"}},
        {{.collection = "x", .light = Wallpaper::Light::day}, {"Field"}},
    };
    for (const auto& [filter, kept] : cases)
        EXPECT_EQ(ids(filter.apply(list, {"Storm"}, collections)), kept) << "text \"" << filter.text << "\"";
    EXPECT_TRUE(item("q", "c", Wallpaper::Light::day, {"unknown"}).weathers().empty());
}

// Words in any script find titles and collection names whatever their case, and whether either
// writes an accent as part of its letter (NFC) or as a mark after it (NFD).
TEST(WallpaperFilterTest, SearchFoldsCaseAndFormInEveryScript) {
    const std::vector<WallpaperCollection> collections = {{"m", "Города мира", ""}, {"v", "Vi\u1EC7t Nam", ""}};
    const std::vector<Wallpaper> list = {item("Снег над Москвой", "m"), item("Βροχή στην Αθήνα", "x"),
                                         item("Ha\u0300 N\u00F4\u0323i", "x") /* decomposed */,
                                         item("H\u00E0 N\u1ED9i mưa", "v") /* composed */, item("Straße", "x")};
    struct Case {
        const char* words;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"снег", {"Снег над Москвой"}},
        {"москв", {"Снег над Москвой"}},
        {"ГОРОДА", {"Снег над Москвой"}},
        {"αθήνα", {"Βροχή στην Αθήνα"}},
        {"βροχή ΑΘΉΝΑ", {"Βροχή στην Αθήνα"}},
        {"h\u00E0 n\u1ED9i", {"Ha\u0300 N\u00F4\u0323i", "H\u00E0 N\u1ED9i mưa"}},
        {"ha\u0300 no\u0323\u0302i", {"Ha\u0300 N\u00F4\u0323i", "H\u00E0 N\u1ED9i mưa"}},
        {"VIỆT", {"H\u00E0 N\u1ED9i mưa"}},
        {"STRASSE", {"Straße"}},
        {"снеж", {}},
    };
    for (const auto& [words, kept] : cases)
        EXPECT_EQ(ids(WallpaperFilter{.text = words}.apply(list, {}, collections)), kept) << "text \"" << words << "\"";
}

TEST(WallpaperCatalogLists, BuiltInEntriesNeedTheirFilesRemoteOnesNeedPicturesOrVideos) {
    testing::TemporaryDirectory folder;
    std::ofstream(folder / "here.jpg") << "x";
    const auto file = File::decode(R"({"collections": [], "wallpapers": [
        {"file": "here.jpg", "title": "H", "collection": "c", "light": "day"},
        {"file": "missing.jpg", "title": "M", "collection": "c", "light": "day"},
        {"id": "v", "file": "clip.MP4", "title": "V", "collection": "c", "light": "day"},
        {"id": "doc", "file": "notes.txt", "title": "D", "collection": "c", "light": "day"}]})");
    EXPECT_EQ(ids(WallpaperCatalog::list(file, folder.path())), (std::vector<std::string>{"here"}));
    const auto remote = WallpaperCatalog::remoteList(file, "https://s.example/w/", "/cache");
    EXPECT_EQ(ids(remote), (std::vector<std::string>{"here", "missing", "v"}));
    EXPECT_EQ(remote[2].source.kind, WallpaperSource::Kind::video);
    EXPECT_EQ(remote[2].source.url, "/cache/v.mp4");
}

// The built-in catalogue made at build time lists every file it names, and the pictures that the
// picture scenes offer by id resolve to files of it.
TEST(WallpaperCatalogBuiltIn, ListsItsPicturesAndResolvesTheScenesPictures) {
    const auto& file = WallpaperCatalog::bundledFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(WallpaperCatalog::pictures().size(), file->wallpapers.size());
    const auto resolve =
        SceneCatalog::pictureResolver({}, {}, [] { return WallpaperCatalog::pictures(); });
    for (const auto& [id, title] : FoggedGlassScene::pictures()) {
        if (id == "desktop") continue;
        const auto found = resolve(id);
        ASSERT_TRUE(found) << id;
        EXPECT_TRUE(std::filesystem::is_regular_file(*found)) << id;
    }
    EXPECT_FALSE(resolve("night-rain")); // a video is no picture for a scene
}

} // namespace
} // namespace tessaly
