/*
 * Drives LockScreenMirror over a recorded desktop, with a main loop whose clock moves only when a
 * test advances it. A request passed to show reaches the screens as picture changes, while the
 * pictures they had before are kept in the user defaults until restore puts them back. The tests
 * read the results from the recorded desktop, the saved pictures and the files in a temporary
 * folder. Frames are drawn by a producer that counts its calls, which makes throttling visible
 * without real waiting.
 */
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/System/RecordingDesktopPictures.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using Picture = LockScreenMirror::Picture;

// The members are built in this order and destroyed in reverse. The loop scope comes first because
// the mirror is handed its loop, and the folder, defaults and desktop must likewise exist before
// the constructor body creates the mirror.
struct MirrorFixture : ::testing::Test {
    platform::ManualMainLoopScope scope;
    testing::TemporaryDirectory root;
    platform::UserDefaults defaults{"mirror-tests"};
    std::shared_ptr<platform::RecordingDesktopPictures> desktop =
        std::make_shared<platform::RecordingDesktopPictures>();
    std::shared_ptr<LockScreenMirror> mirror;
    int frames = 0;

    MirrorFixture() {
        // Stored values from an earlier run would otherwise reach the new mirror, so the domain is
        // emptied before the mirror is created.
        defaults.removeDomain();
        desktop->connect("A", "/home/me/a.jpg", {{"scaling", 1}});
        desktop->connect("B", "/home/me/b.jpg");
        mirror = std::make_shared<LockScreenMirror>(defaults, desktop, root / "Lock Screen",
                                                    scope.loop());
        mirror->setOn(true);
    }
    // The counter goes up before the producer decides whether to return a bitmap, so a call that
    // yields nothing is counted too. The lambda holds this, so a returned Picture must not outlive
    // the fixture.
    Picture frame(bool draws = true) {
        return Picture::frame([this, draws]() -> std::optional<platform::Bitmap> {
            ++frames;
            if (!draws) return std::nullopt;
            return platform::Bitmap(8, 8);
        });
    }
    void advance(double seconds) { scope.loop().advance(seconds); }
};

TEST_F(MirrorFixture, NothingHappensWhileOff) {
    mirror->setOn(false);
    mirror->show(frame(), {});
    mirror->show(Picture::file("/g/beach.jpg"), {});
    advance(10);
    EXPECT_TRUE(desktop->changes.empty());
    // Zero calls after ten seconds means that the producer was neither run at once nor left queued
    // while the mirror was off.
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(mirror->isShowing());
}

// A desktop with no screen the mirror can name has nothing to set: the mirror says so in the log,
// once however often it is asked, and not while it has screens.
TEST_F(MirrorFixture, AMirrorWithNoScreenToSetSaysSoOnce) {
    platform::LogCapture capture;
    // Reads the captured lines afresh on each call and adds one for every line with the phrase, so
    // the result is a running total since the capture began.
    const auto saidNothingToDo = [&] {
        int count = 0;
        for (const auto& line : capture.lines()) count += line.find("finds no screen") != std::string::npos;
        return count;
    };
    mirror->show(Picture::file("/g/beach.jpg"), {});
    EXPECT_EQ(saidNothingToDo(), 0);

    desktop->disconnect("A");
    desktop->disconnect("B");
    // The two requests name different files, so the second is not merely a repeat of the first,
    // yet the total must stay at one.
    mirror->show(Picture::file("/g/hills.jpg"), {});
    mirror->show(Picture::file("/g/lake.jpg"), {});
    EXPECT_EQ(saidNothingToDo(), 1) << ::testing::PrintToString(capture.lines());
}

TEST_F(MirrorFixture, PicturesAreSavedOnceAndPutBack) {
    mirror->show(Picture::file("/g/beach.jpg"), {{"B", Picture::file("/g/hills.jpg")}});
    EXPECT_EQ(desktop->picture("A"), fs::path("/g/beach.jpg"));
    EXPECT_EQ(desktop->picture("B"), fs::path("/g/hills.jpg"));
    const auto saved = mirror->savedPictures();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved.at("A"),
              (LockScreenMirror::Saved{.url = "/home/me/a.jpg", .options = {{"scaling", 1}}}));

    // The same request again does nothing, even for a newly attached screen.
    desktop->connect("C", "/home/me/c.jpg");
    // The count is taken after C is attached, so only changes caused by the repeated request could
    // raise it.
    const auto changes = desktop->changes.size();
    mirror->show(Picture::file("/g/beach.jpg"), {{"B", Picture::file("/g/hills.jpg")}});
    EXPECT_EQ(desktop->changes.size(), changes);

    // The user picks another picture meanwhile: the one from before the mirror comes back.
    desktop->screens["A"].picture = "/home/me/new.jpg";
    mirror->restore();
    EXPECT_EQ(desktop->picture("A"), fs::path("/home/me/a.jpg"));
    EXPECT_EQ(desktop->options("A"), (platform::DesktopPictureOptions{{"scaling", 1}}));
    EXPECT_EQ(desktop->picture("B"), fs::path("/home/me/b.jpg"));
    EXPECT_FALSE(defaults.object(LockScreenMirror::savedKey));
    EXPECT_FALSE(mirror->isShowing());
}

TEST_F(MirrorFixture, FramesAreWrittenAtMostOnceEveryFiveSeconds) {
    mirror->show(frame(), {});
    ASSERT_TRUE(mirror->shown());
    const auto first = *mirror->shown();
    EXPECT_TRUE(mirror->isOurs(first));
    EXPECT_TRUE(fs::exists(first));

    advance(1);
    mirror->show(frame(), {});
    mirror->show(frame(), {});
    mirror->show(frame(), {{"B", Picture::file("/g/hills.jpg")}});
    EXPECT_EQ(frames, 1);
    // The clock now stands at 1 + 3.9 = 4.9 s after the first frame, just short of the limit. The
    // next 0.1 s reaches 5 s and releases one write for the three waiting requests. Only the last
    // of them names hills.jpg for B, so finding it there shows which one won.
    advance(3.9);
    EXPECT_EQ(frames, 1);
    advance(0.1);
    EXPECT_EQ(frames, 2) << "only the newest request is written";
    EXPECT_FALSE(fs::exists(first)) << "the old frame goes once the new one is shown";
    EXPECT_EQ(desktop->picture("B"), fs::path("/g/hills.jpg"));

    // A producer without a picture changes nothing, and the next batch waits 5 s.
    const auto shown = mirror->shown();
    // Five seconds after the second frame the empty producer may run at once, which makes the
    // count 3. The request after it must wait although nothing was drawn, and runs 5 s later as
    // call 4.
    advance(5);
    mirror->show(frame(false), {});
    EXPECT_EQ(mirror->shown(), shown);
    mirror->show(frame(), {});
    EXPECT_EQ(frames, 3);
    advance(5);
    EXPECT_EQ(frames, 4);

    mirror->restore();
    EXPECT_TRUE(fs::is_empty(root / "Lock Screen"));
    // Twice the waiting time passes, so a write still scheduled after restore would show up as a
    // fifth call.
    advance(10);
    EXPECT_EQ(frames, 4);
}

TEST_F(MirrorFixture, ARefusedOrDisconnectedScreenKeepsItsSavedPicture) {
    mirror->show(Picture::file("/g/beach.jpg"), {});
    desktop->screens["A"].refuses = true;
    desktop->disconnect("B");
    mirror->restore();
    // A refused the change and B was absent, so both entries must survive for a later restore to
    // use.
    EXPECT_EQ(mirror->savedPictures().size(), 2u);
    EXPECT_TRUE(mirror->isShowing());
    desktop->screens["A"].refuses = false;
    // B returns still showing the mirror's picture, as a real screen might, and its saved entry
    // must win over that.
    desktop->connect("B", "/g/beach.jpg");
    mirror->restore();
    EXPECT_TRUE(mirror->savedPictures().empty());
    EXPECT_EQ(desktop->picture("A"), fs::path("/home/me/a.jpg"));
    EXPECT_EQ(desktop->picture("B"), fs::path("/home/me/b.jpg"));
}

TEST_F(MirrorFixture, OnlyTheMirrorsOwnFilesAreDeleted) {
    testing::TemporaryDirectory user;
    const auto own = user / "beach.jpg";
    std::ofstream(own) << "mine";
    mirror->show(Picture::file(own), {});
    mirror->show(Picture::file("/g/other.jpg"), {});
    mirror->restore();
    EXPECT_TRUE(fs::exists(own));

    const auto folder = root / "Lock Screen";
    struct Case {
        std::optional<fs::path> path;
        bool ours;
    };
    // Ownership goes by path components after ".." is resolved, not by a text prefix: "Lock Screen
    // Other/x.png" begins with the same letters but is a sibling, and "../x.png" leaves the
    // folder. The folder itself does not count as one of its files.
    for (const auto& c :
         {Case{folder, false}, Case{folder / "x.png", true}, Case{folder / "a/b/x.png", true},
          Case{root / "Lock Screen Other/x.png", false}, Case{folder / "../x.png", false},
          Case{std::nullopt, false}})
        EXPECT_EQ(mirror->isOurs(c.path), c.ours) << (c.path ? c.path->string() : "none");
}

TEST_F(MirrorFixture, AScreenShowingAnOldFrameIsNotSaved) {
    const auto old = root / "Lock Screen" / "tessaly-1-1.png";
    // Saving this path as A's own picture would make a later restore put back a frame of the
    // mirror instead of something the user chose.
    desktop->connect("A", old);
    mirror->show(Picture::file("/g/beach.jpg"), {});
    EXPECT_FALSE(mirror->savedPictures().contains("A"));
    EXPECT_TRUE(mirror->savedPictures().contains("B"));
}

TEST_F(MirrorFixture, SwitchingOffRestoresBeforeAnnouncing) {
    mirror->show(Picture::file("/g/beach.jpg"), {});
    bool restoredFirst = false;
    // The flag starts false, so the test also fails when no announcement arrives, not only when it
    // arrives before the pictures are back.
    auto subscription = mirror->changes.sink([&] { restoredFirst = !mirror->isShowing(); });
    mirror->setOn(false);
    EXPECT_TRUE(restoredFirst);
    EXPECT_EQ(desktop->handBacks, 1) << "the desktop gives back what the saved pictures cannot say";
    EXPECT_FALSE(defaults.boolForKey(LockScreenMirror::onKey));
    EXPECT_TRUE(mirror->canRestoreExactly());
    desktop->connect("C", "slideshow");
    EXPECT_FALSE(mirror->canRestoreExactly());
}

// What an earlier run saved for an output KWin left unnamed (its key a single space, as outputs
// without a name were keyed then) goes back to that output, now known by its place, at the start.
TEST_F(MirrorFixture, ALeftoverOfAnUnnamedOutputGoesBackToIt) {
    desktop->disconnect("A");
    desktop->disconnect("B");
    desktop->connect("output at 0,0", root / "Lock Screen" / "tessaly-1-1.png");
    // The entry is planted directly under the old key, and the output already shows a frame from
    // the mirror's folder. Handing it back must both set the picture and drop the entry.
    mirror->setSavedPictures({{" ", {.url = "/home/me/unnamed.jpg"}}});
    mirror->handBackLeftovers();
    ASSERT_FALSE(desktop->changes.empty());
    EXPECT_EQ(desktop->changes.back(), (platform::RecordingDesktopPictures::Change{"output at 0,0", "/home/me/unnamed.jpg", {}}));
    EXPECT_TRUE(mirror->savedPictures().empty());
}

} // namespace
} // namespace tessaly
