/*
 * Runs LockScreenExchangeWriter against a temporary folder and reads back what it publishes.
 * Showing something puts a numbered still in the folder, then replaces current.json, and only
 * after that notifies and removes files no longer named there. The next revision comes from the
 * record on disk, so it survives a new writer. Files are copied, while frames come from a callback
 * and are limited in time, which the tests step through on a manual loop.
 */
#include "TessalyApp/LockScreen/LockScreenExchangeWriter.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <set>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.starts_with(prefix);
}
namespace Exchange = LockScreenExchange;
using Writer = LockScreenExchangeWriter;

// Tests compare the whole set of names, so a file left behind fails them just as a missing one
// does.
std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> result;
    for (const auto& entry : fs::directory_iterator(folder))
        result.insert(entry.path().filename());
    return result;
}

platform::Bitmap picture() {
    return platform::Bitmap(64, 64);
}

// The exchange folder is deliberately not created here: the writer makes it when it first
// publishes. Sources lie beside it in root, so they never show up among the published names.
struct WriterFixture : ::testing::Test {
    platform::ManualMainLoopScope scope;
    testing::TemporaryDirectory root;
    fs::path folder = root / "exchange";
    int notified = 0;
    std::shared_ptr<Writer> writer = Writer::make(folder, scope.loop(), [this] { ++notified; });

    // Writing the same name again replaces the contents but returns the same path, which is how a
    // changed source is imitated.
    fs::path source(const std::string& name, const std::string& contents = "picture") {
        platform::AtomicFile::write(root / name, contents);
        return root / name;
    }
    std::optional<Exchange::Current> record() const { return Exchange::read(folder); }
    void advance(double seconds) { scope.loop().advance(seconds); }
};

TEST_F(WriterFixture, ShowingAFileCopiesItOnce) {
    const auto file = source("Beach.JPG");
    writer->show(file, "Beach");
    ASSERT_EQ(record(),
              (Exchange::Current{.revision = 1, .picture = "still-1.jpg", .title = "Beach"}));
    EXPECT_EQ(platform::AtomicFile::read(folder / "still-1.jpg"), "picture");
    EXPECT_EQ(notified, 1);

    // A source already shown is known by its path. Its new contents are not noticed, so there is
    // no copy, no revision and no notification.
    source("Beach.JPG", "changed");
    writer->show(file, "Beach");
    EXPECT_EQ(record()->revision, 1);
    EXPECT_EQ(notified, 1);

    // The extension is kept in lower case, .JPG becoming .jpg, and a name without one gets .img.
    // The still of revision 1 is removed once the record names the new one.
    writer->show(source("noextension"), "Plain");
    EXPECT_EQ(record()->picture, "still-2.img");
    EXPECT_EQ(names(folder), (std::set<std::string>{"current.json", "still-2.img"}));
}

TEST_F(WriterFixture, RevisionsContinueFromTheRecordOnDisk) {
    fs::create_directories(folder);
    platform::AtomicFile::write(folder / "current.json", R"({"revision":41})");
    writer->show(source("a.png"), "A");
    EXPECT_EQ(record()->revision, 42);
    // An unreadable record counts as none: numbering starts again at 1 although this same writer
    // has just published 42.
    platform::AtomicFile::write(folder / "current.json", "damaged");
    writer->show(source("b.png"), "B");
    EXPECT_EQ(record()->revision, 1);
}

TEST_F(WriterFixture, AStaleStillOfTheNextRevisionIsReplaced) {
    fs::create_directories(folder);
    // With no record the next revision is 1, so its name is already taken; the old file must
    // neither block the copy nor be published.
    platform::AtomicFile::write(folder / "still-1.png", "stale");
    writer->show(source("a.png", "fresh"), "A");
    EXPECT_EQ(record()->picture, "still-1.png");
    EXPECT_EQ(platform::AtomicFile::read(folder / "still-1.png"), "fresh");
}

TEST_F(WriterFixture, AFailedRecordWriteCleansNothingUpAndIsTriedAgain) {
    const auto first = source("a.png");
    writer->show(first, "A");
    // A folder where the record belongs makes the atomic replacement fail.
    fs::remove(folder / "current.json");
    fs::create_directories(folder / "current.json" / "blocker");
    writer->show(source("b.png"), "B");
    // The failed write is not announced and the shown source stays the first one. If it had moved
    // on to b.png, the next call would take that for shown and skip it.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(writer->shownSource(), first.string());
    EXPECT_TRUE(fs::exists(folder / "still-1.png")) << "the old still must survive";

    fs::remove_all(folder / "current.json");
    writer->show(source("b.png"), "B");
    // The blocked record is gone, so numbering starts at 1 and B takes over the name still-1.png.
    EXPECT_EQ(record(), (Exchange::Current{.revision = 1, .picture = "still-1.png", .title = "B"}));
    EXPECT_EQ(writer->shownSource(), (root / "b.png").string());
}

TEST_F(WriterFixture, ClearingPublishesOnlyWhenSomethingIsShown) {
    // With no record there is nothing to take back, and even the folder is not created.
    writer->clear();
    EXPECT_EQ(notified, 0);
    EXPECT_FALSE(fs::exists(folder));

    // After a restart: a fresh writer learns from the record on disk.
    writer->show(source("a.png"), "A");
    writer->showOnDisplays(
        {{"37D8832A-2D66-02CA-B9F7-8F30A301B230", LockScreenPicture::file(source("d.png"))}});
    // Imitates a staged scene folder that no record names; clearing has to sweep it away as well.
    fs::create_directories(folder / "scene-files-x-1");
    auto restarted = Writer::make(folder, scope.loop(), [this] { ++notified; });
    const int before = notified;
    restarted->clear();
    EXPECT_EQ(notified, before + 1);
    // Revision 1 was the picture and 2 the display map, so the clearing is 3. The emptied record
    // stays on disk to carry the number on.
    EXPECT_EQ(record(), (Exchange::Current{.revision = 3}));
    EXPECT_EQ(names(folder), (std::set<std::string>{"current.json"}));
    restarted->clear();
    EXPECT_EQ(notified, before + 1);
}

// Adds an assets folder with one subfolder per scene id. Only "fog" exists, so any other id makes
// a scene that cannot be staged.
struct SceneFixture : WriterFixture {
    fs::path assets = root / "Scenes";
    SceneFixture() {
        fs::create_directories(assets / "fog");
        platform::AtomicFile::write(assets / "fog" / "texture.png", "texture");
    }
    Writer::SceneRequest request(const std::string& id = "fog") {
        return {.id = id,
                .options = {{"density", "0.5"}},
                .assets = assets,
                .pictures = {{"desktop", source("desk top.JPG", "desk")}},
                .mode = "automatic",
                .pauseOnBattery = true};
    }
    int calls = 0;
    // Counts when the writer calls the returned function, not when it is made, so calls tells how
    // many frames were really asked for. With draws false it answers that there is no picture yet.
    Writer::Frame frame(bool draws = true) {
        return [this, draws]() -> std::optional<platform::Bitmap> {
            ++calls;
            if (!draws) return std::nullopt;
            return picture();
        };
    }
};

TEST_F(SceneFixture, AScenesFilesArePublishedBesideItsStill) {
    writer->show(frame(), "Fog", request());
    const auto shown = record();
    ASSERT_TRUE(shown && shown->scene);
    EXPECT_EQ(shown->picture, "still-1.heic");
    EXPECT_TRUE(startsWith(shown->scene->assets, "scene-files-fog-"));
    EXPECT_TRUE(fs::exists(folder / shown->scene->assets / "fog" / "texture.png"));
    ASSERT_EQ(shown->scene->pictures.size(), 1u);
    const auto& desktop = shown->scene->pictures.at("desktop");
    // The 4 is the length of the contents "desk"; the name is built from the key "desktop", not
    // from the source's file name with its space.
    EXPECT_TRUE(startsWith(desktop, "picture-desktop-4-")) << desktop;
    EXPECT_TRUE(desktop.ends_with(".jpg"));
    EXPECT_EQ(shown->scene->options, request().options);
    EXPECT_EQ(writer->shownSource(), "frame");

    // A scene whose folder cannot be staged points at its assets folder instead.
    writer->show(frame(), "Gone", request("missing"));
    EXPECT_EQ(record()->scene->assets, fs::absolute(assets).string());
    // The fog files staged before are removed, since the new record points outside the exchange
    // folder.
    for (const auto& name : names(folder))
        EXPECT_FALSE(startsWith(name, "scene-files-")) << name;

    // A picture file ends the scene: its staged files go.
    writer->show(source("a.png"), "A");
    // The still's number is taken from the record, because the scene calls before may have used
    // more than one revision.
    EXPECT_EQ(names(folder),
              (std::set<std::string>{"current.json",
                                     "still-" + std::to_string(record()->revision) + ".png"}));
}

TEST_F(SceneFixture, StillsAreLimitedToOneEveryFiveSeconds) {
    writer->show(frame(), "first", request());
    // A new scene gets a second still soon after its first, which makes two calls by now.
    advance(5.5); // the follow-up of the new scene
    const auto afterFollowUp = record()->revision;
    EXPECT_EQ(calls, 2);

    writer->show(frame(), "second", request());
    advance(1);
    writer->show(frame(), "third", request());
    EXPECT_EQ(calls, 2) << "held back, not encoded";
    // The second scene came at 5.5 s and the third at 6.5 s. Nothing is drawn up to 10.4 s; by
    // 10.6 s one still is made, with the title of the later call.
    advance(3.9);
    EXPECT_EQ(calls, 2);
    advance(0.2);
    EXPECT_EQ(calls, 3) << "one still for both held calls";
    EXPECT_EQ(record()->title, "third");
    EXPECT_EQ(record()->revision, afterFollowUp + 1);
    // The follow-up belongs to a new scene id only, so the same scene draws nothing more by
    // itself.
    advance(20);
    EXPECT_EQ(calls, 3);
}

TEST_F(SceneFixture, AFrameSourceWithoutPictureIsRetriedAFewTimes) {
    writer->show(frame(false), "blank", request());
    advance(30);
    // The first call and 25 retries make 26. The last failure is not counted because no retry
    // follows it, and without a picture no record is ever written.
    EXPECT_EQ(calls, 26);
    EXPECT_FALSE(record());
    EXPECT_EQ(writer->framelessTries(), 25);
    writer->show(frame(false), "other", request("other"));
    EXPECT_EQ(writer->framelessTries(), 1) << "a new scene id starts counting again";
}

TEST_F(SceneFixture, ANewOptionOfTheShownSceneIsPublishedAtOnce) {
    writer->show(frame(), "Fog", request());
    advance(1);
    auto changed = request();
    changed.options["density"] = "0.9";
    // Only 1 s has passed, so no new still may be drawn. The record is written again with the old
    // one, which means a still's number can lag behind the revision.
    writer->show(frame(), "Fog", changed);
    EXPECT_EQ(record()->scene->options.at("density"), "0.9");
    EXPECT_EQ(record()->picture, "still-1.heic") << "the old still until the next one";
    EXPECT_EQ(calls, 1);
}

TEST_F(WriterFixture, DisplayPicturesArePublishedWhenTheirSetChanges) {
    const std::string key = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    writer->showOnDisplays({{key, LockScreenPicture::file(source("d.png"))}});
    EXPECT_FALSE(record()) << "no record yet: the map waits";
    writer->show(source("a.png"), "A");
    auto shown = record();
    ASSERT_TRUE(shown->displays);
    const auto name = shown->displays->at(key);
    EXPECT_TRUE(startsWith(name, "display-37D8832A-")) << name;
    EXPECT_TRUE(fs::exists(folder / name));

    const int before = notified;
    // The map holds the same path as before, so nothing is written or announced.
    writer->showOnDisplays({{key, LockScreenPicture::file(root / "d.png")}});
    EXPECT_EQ(notified, before);

    // An empty map removes the displays entry and its file but leaves the main picture as it was.
    writer->showOnDisplays({});
    EXPECT_EQ(notified, before + 1);
    EXPECT_FALSE(record()->displays);
    EXPECT_FALSE(fs::exists(folder / name));
    EXPECT_EQ(record()->picture, shown->picture);

    // A frame display is refreshed at most every 5 s; a missing picture keeps the old file.
    int frames = 0;
    auto producer = LockScreenPicture::frame([&]() -> std::optional<platform::Bitmap> {
        ++frames;
        return picture();
    });
    writer->showOnDisplays({{key, producer}});
    // The second call comes at the same moment and reuses the first frame, so the producer has run
    // once.
    writer->showOnDisplays({{key, producer}});
    EXPECT_EQ(frames, 1);
    advance(5);
    // After 5 s a new frame is due, but this producer has none. The display keeps its entry
    // instead of losing its picture.
    writer->showOnDisplays(
        {{key, LockScreenPicture::frame([] { return std::optional<platform::Bitmap>(); })}});
    EXPECT_TRUE(record()->displays);
}

} // namespace
} // namespace tessaly
