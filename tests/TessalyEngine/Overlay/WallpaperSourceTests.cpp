#include "TessalyEngine/Overlay/WallpaperSource.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unordered_set>

namespace tessaly {
namespace {

using Kind = WallpaperSource::Kind;

TEST(WallpaperSource, ClassifiesByExtensionThenByManifest) {
    testing::TemporaryDirectory folder;
    for (const char* name : {"Aurora", "Dunes.png", "Drift.mov", "Plain"})
        std::filesystem::create_directory(folder / name);
    for (const char* name : {"Aurora", "Dunes.png", "Drift.mov"})
        std::ofstream(folder / name / "scene.json") << "{}";

    struct Case {
        std::filesystem::path url;
        std::optional<Kind> kind;
    };
    const Case cases[] = {
        {folder / "Photo.JPG", Kind::image},   // compared in lower case, need not exist
        {folder / "shot.heic", Kind::image},
        {folder / "scan.TIFF", Kind::image},
        {folder / "sea.webp", Kind::image},
        {folder / "clip.mov", Kind::video},
        {folder / "clip.M4V", Kind::video},
        {folder / "clip.mp4", Kind::video},
        {folder / "Aurora", Kind::scene},       // a folder holding "scene.json", whatever its name
        {folder / "Aurora/", Kind::scene},
        {folder / "Dunes.png", Kind::image},    // the extension wins over the manifest
        {folder / "Dunes.png/", Kind::image},
        {folder / "Drift.mov", Kind::video},
        {folder / "Plain", std::nullopt},       // a folder without the manifest
        {folder / "notes.txt", std::nullopt},
        {folder / "missing", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.string());
        const auto source = WallpaperSource::classify(c.url);
        ASSERT_EQ(source.has_value(), c.kind.has_value());
        if (!source) continue;
        EXPECT_EQ(source->kind, *c.kind);
        EXPECT_EQ(source->url, c.url);
    }
}

TEST(WallpaperSource, StillsAndIdentity) {
    const WallpaperSource scene{"/walls/Aurora", Kind::scene};
    const WallpaperSource picture{"/walls/dunes.jpg", Kind::image};
    const WallpaperSource video{"/walls/drift.mov", Kind::video};
    EXPECT_EQ(scene.stillURL(), std::filesystem::path("/walls/Aurora/thumb.jpg"));
    EXPECT_EQ(picture.stillURL(), picture.url);
    EXPECT_EQ(video.stillURL(), video.url);

    // Equal exactly when both the path and the kind are; the kind is taken as given.
    const WallpaperSource sameAsVideo{"/walls/drift.mov", Kind::video};
    const WallpaperSource pictureAtVideoPath{"/walls/drift.mov", Kind::image};
    EXPECT_EQ(video, sameAsVideo);
    EXPECT_NE(video, pictureAtVideoPath);
    const std::unordered_set<WallpaperSource> set = {scene, picture, video, sameAsVideo,
                                                     pictureAtVideoPath};
    EXPECT_EQ(set.size(), 4u);
}

// A source keeps its path as text; it still compares and hashes as the path does, so a source
// read back with a doubled separator is the one already shown.
TEST(WallpaperSource, PathsCompareAndHashAsPaths) {
    struct Case {
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {"/walls/dunes.jpg", "/walls/dunes.jpg"}, {"/walls//dunes.jpg", "/walls/dunes.jpg"},
        {"//walls/dunes.jpg", "/walls/dunes.jpg"}, {"/walls/Aurora//", "/walls/Aurora/"},
        {"/walls/Aurora/", "/walls/Aurora"},        {"/walls/./dunes.jpg", "/walls/dunes.jpg"},
        {"/walls/dunes.jpg", "/walls/dunes.jpgx"}, {"walls/dunes.jpg", "/walls/dunes.jpg"},
        {"", ""},                                   {"", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
        const std::filesystem::path left = c.left, right = c.right;
        const bool equal = left == right;
        const WallpaperSource a{left, Kind::image}, b{right, Kind::image};
        EXPECT_EQ(a == b, equal);
        EXPECT_EQ(a.url == right, equal);
        EXPECT_EQ(a.url.path(), left);
        EXPECT_EQ(a.url.string(), left.string());
        if (equal) {
            EXPECT_EQ(std::hash<WallpaperSource>{}(a), std::hash<WallpaperSource>{}(b));
        }
    }
}

} // namespace
} // namespace tessaly
