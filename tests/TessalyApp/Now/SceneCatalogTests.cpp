/*
 * Checks the scene catalogue against a scratch folder tree that is written anew for each test. It
 * covers which subfolders become scenes and wallpapers, which files are handed out as assets of a
 * scene, and which picture file an id resolves to. Each test builds its catalogue over the
 * fixture's folders with fresh defaults. The picture test adds a virtual window server shared by
 * the mirror and the resolver, so a desktop picture set on the server is the one both work from.
 */
#include "TessalyApp/Now/SceneCatalog.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/WindowServerDesktopPictures.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyApp/Now/NowTestSupport.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Makes missing parents as well, because the first scene is written before the Scenes folder
// itself exists.
void writeScene(const fs::path& folder, const std::string& json) {
    fs::create_directories(folder);
    platform::AtomicFile::write(folder / "scene.json", json);
}

class SceneCatalogTest : public ::testing::Test {
protected:
    // The scenes are written out of name order, so a sorted listing cannot come about by chance.
    // Three entries have to be skipped: d-broken has no id, e-empty has no scene.json and f-file
    // is not a folder. Folders a-dice and dice carry the same id, which tells a lookup by id from
    // one by folder name.
    void SetUp() override {
        writeScene(scenes / "b-web", R"({"id": "web-garden", "title": "Web Garden"})");
        writeScene(scenes / "a-dice", R"({"id": "dice", "title": "Not the dice title", "options": []})");
        writeScene(scenes / "c-twin", R"({"id": "web-garden", "title": "Second Garden"})");
        writeScene(scenes / "d-broken", R"({"title": "No id"})");
        fs::create_directories(scenes / "e-empty");
        platform::AtomicFile::write(scenes / "f-file", "not a folder");
        writeScene(scenes / "dice", R"({"id": "dice", "title": "Dice"})");
        platform::AtomicFile::write(scenes / "dice" / "pips.png", "x");
    }

    testing::TemporaryDirectory root;
    // Built from root, so it has to stay declared after it.
    fs::path scenes = root / "Scenes";
};

TEST_F(SceneCatalogTest, ListsReadableScenesInFolderOrderWithNativeDescriptors) {
    const SceneCatalog catalog(scenes, testing::freshDefaults());
    std::vector<std::string> listed;
    // Folder and id are joined because ids repeat here; the id alone would not show which twin was
    // listed first.
    for (const auto& scene : catalog.all()) listed.push_back(scene.folder.filename().string() + ":" + scene.manifest.id);
    EXPECT_EQ(listed, (std::vector<std::string>{"a-dice:dice", "b-web:web-garden", "c-twin:web-garden", "dice:dice"}));

    // The native scene's own descriptor stands in for whatever the file says.
    EXPECT_EQ(catalog.all()[0].manifest, NativeScenes::typeFor("dice")->descriptor());
    // A repeated id finds the folder that sorts first.
    ASSERT_TRUE(catalog.manifest("web-garden"));
    EXPECT_EQ(catalog.manifest("web-garden")->title, "Web Garden");
    EXPECT_FALSE(catalog.manifest("nothing"));

    // Twins are kept in the wallpaper list too, one wallpaper for each scene. The count is
    // asserted first because the loop indexes both lists in step.
    ASSERT_EQ(catalog.bundled().size(), 4u);
    for (std::size_t i = 0; i < catalog.bundled().size(); ++i) {
        const auto& wallpaper = catalog.bundled()[i];
        EXPECT_EQ(wallpaper.id, catalog.all()[i].manifest.id);
        EXPECT_EQ(wallpaper.collection, "interactive");
        EXPECT_EQ(wallpaper.light, Wallpaper::Light::night);
        EXPECT_TRUE(wallpaper.presets.empty());
        EXPECT_EQ(wallpaper.source, (WallpaperSource{.url = catalog.all()[i].folder, .kind = WallpaperSource::Kind::scene}));
    }

    // No folder at all and a folder that does not exist both give an empty catalogue, not an
    // error.
    EXPECT_TRUE(SceneCatalog(std::nullopt, testing::freshDefaults()).all().empty());
    EXPECT_TRUE(SceneCatalog(root / "missing", testing::freshDefaults()).all().empty());
}

TEST_F(SceneCatalogTest, AssetsStayInsideTheSceneFolderNamedAfterTheId) {
    const SceneCatalog catalog(scenes, testing::freshDefaults());
    // The id dice belongs to two folders. The asset comes from the one whose name is the id,
    // although a-dice sorts first.
    EXPECT_EQ(catalog.asset("dice", "pips.png"), scenes / "dice" / "pips.png");
    EXPECT_EQ(catalog.asset("dice", "scene.json"), scenes / "dice" / "scene.json");
    // This file really exists, so the paths below that lead to it are refused for where they
    // point, not for a missing file. The absolute one matters because joining an absolute path
    // with the slash operator drops the folder on its left.
    platform::AtomicFile::write(root / "secret.txt", "x");
    for (const auto& [scene, file] : std::vector<std::pair<std::string, std::string>>{
             {"dice", "missing.png"},
             {"web-garden", "scene.json"}, // its folder is not named after its id
             {"dice", "../a-dice/scene.json"},
             {"dice", "../../secret.txt"},
             {"..", "secret.txt"},
             {"dice/..", "a-dice/scene.json"},
             {"dice", (root / "secret.txt").string()},
             {"", "pips.png"},
             {"dice", ""}})
        EXPECT_FALSE(catalog.asset(scene, file)) << scene << " / " << file;
}

TEST_F(SceneCatalogTest, PicturesResolveThroughTheMirrorToTheMainScreensOwnPicture) {
    platform::ManualMainLoopScope scope;
    platform::NotificationCenter centre;
    auto server = platform::VirtualWindowServer::make(scope.loop(), centre);
    server->setScreens({testing::screen(1, {0, 0, 1600, 1000}, "Left"),
                        testing::screen(2, {1600, 0, 1920, 1080}, "Right")});
    // Writes a real image file, since an entry whose file is absent does not resolve, as gone.png
    // shows.
    const auto picture = [&](const std::string& name) {
        const auto file = root / name;
        platform::Bitmap bitmap(4, 4);
        bitmap.fill({10, 20, 30, 255});
        platform::writeImageFile(file, bitmap, platform::ImageFormat::png);
        return file;
    };
    const auto desk = picture("desk.png");
    const auto own = picture("own.png");
    const auto other = picture("other.png");
    std::vector<Wallpaper> builtIn{
        {.id = "desk-2am", .title = "Desk", .source = {.url = desk}},
        {.id = "clip", .title = "Clip", .source = {.url = root / "clip.mp4", .kind = WallpaperSource::Kind::video}},
        {.id = "dice", .title = "Dice", .source = {.url = scenes / "dice", .kind = WallpaperSource::Kind::scene}},
        {.id = "gone", .title = "Gone", .source = {.url = root / "gone.png"}},
        {.id = "gone", .title = "Later", .source = {.url = desk}}};

    auto mirror = std::make_shared<LockScreenMirror>(testing::freshDefaults(),
                                                     std::make_shared<platform::WindowServerDesktopPictures>(server),
                                                     root / "Lock Screen", scope.loop());
    // The list is passed as a callback, not as a value: the erase at the end of the test changes
    // what this same resolver answers.
    const auto resolve = SceneCatalog::pictureResolver(server, mirror, [&] { return builtIn; });

    // Built-in pictures only; the first item of an id decides.
    EXPECT_EQ(resolve("desk-2am"), desk);
    EXPECT_FALSE(resolve("clip"));
    EXPECT_FALSE(resolve("dice"));
    // The second item with this id points at desk.png, which exists, but it is not tried once the
    // first has failed.
    EXPECT_FALSE(resolve("gone"));
    EXPECT_FALSE(resolve("nothing"));

    // No desktop picture: the built-in desk picture.
    EXPECT_EQ(resolve("desktop"), desk);
    const auto main = server->screens()[0];
    ASSERT_TRUE(server->setDesktopImageURL(own.string(), main));
    EXPECT_EQ(resolve("desktop"), own);

    // The mirror's frame on the main screen: its own saved picture, not another screen's.
    fs::create_directories(root / "Lock Screen");
    // The frame lies in the folder the mirror was built with, which has to exist before the
    // picture is written.
    const auto frame = picture("Lock Screen/frame.png");
    ASSERT_TRUE(server->setDesktopImageURL(frame.string(), main));
    mirror->setSavedPictures({{server->screens()[1].uuid, {.url = other}}, {main.uuid, {.url = own}}});
    EXPECT_EQ(resolve("desktop"), own);
    // Only the right screen has a saved picture now. Its other.png is not borrowed for the main
    // screen, and the frame itself is not returned either.
    mirror->setSavedPictures({{server->screens()[1].uuid, {.url = other}}});
    EXPECT_EQ(resolve("desktop"), desk);

    // Without "desk-2am" as a picture there is nothing to fall back to.
    builtIn.erase(builtIn.begin());
    EXPECT_FALSE(resolve("desktop"));
}

} // namespace
} // namespace tessaly
