#include "TessalyApp/Wallpaper/UnreadablePictureNote.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/UI/Accessibility.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperPage.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tessaly {
namespace {

using Reason = UnreadablePictureNote::Reason;
using Case = platform::ImageError::Case;
using Unreadable = WallpaperView::Unreadable;

struct UnreadableNoteFixture : ::testing::Test {
    testing::TemporaryDirectory folder;
    platform::UserDefaults defaults{"unreadable-picture-note-tests"};
    std::shared_ptr<WallpaperSettings> wallpaper;
    std::shared_ptr<FilePresence> presence = FilePresence::make(platform::MainLoop::shared());

    UnreadableNoteFixture() {
        defaults.removeDomain();
        std::ofstream(folder / "good.png") << "stands for a picture that reads";
        std::ofstream(folder / "notes.png") << "shopping: bread, milk\n";
        const auto item = [&](const char* id, const char* file, WallpaperSource::Kind kind) {
            return Wallpaper{.id = id, .title = std::string("Title of ") + id, .source = {folder / file, kind}};
        };
        wallpaper = std::make_shared<WallpaperSettings>(
            defaults,
            std::vector<Wallpaper>{item("good", "good.png", WallpaperSource::Kind::image),
                                   item("notes", "notes.png", WallpaperSource::Kind::image),
                                   item("gone", "gone.png", WallpaperSource::Kind::image),
                                   item("clip", "clip.mp4", WallpaperSource::Kind::video)},
            [](const Wallpaper&) { return true; });
    }
};

// The note names the first picture on the desktop that is missing or that the wallpaper windows
// could not read, the shared one before a display's own; videos and readable pictures give none.
TEST_F(UnreadableNoteFixture, NamesTheFirstPictureOnTheDesktopThatCannotBeRead) {
    struct Row {
        const char* name;
        bool on;
        const char* selected;
        WallpaperSettings::ByDisplay own;
        std::vector<Unreadable> unreadable;
        std::optional<UnreadablePictureNote> note;
    };
    const auto file = [&](const char* name) { return folder / name; };
    const Row rows[] = {
        {"off", false, "gone", {}, {}, std::nullopt},
        {"all read", true, "good", {}, {}, std::nullopt},
        {"shared missing", true, "gone", {}, {}, UnreadablePictureNote{"Title of gone", Reason::missing, true}},
        {"shared not a picture",
         true,
         "notes",
         {},
         {{file("notes.png"), Case::unsupportedFormat, "no format", false}},
         UnreadablePictureNote{"Title of notes", Reason::notAPicture, false}},
        {"video missing", true, "clip", {}, {}, std::nullopt},
        {"a display's own damaged",
         true,
         "good",
         {{"B", "notes"}},
         {{file("notes.png"), Case::corruptData, "bad chunk", true}},
         UnreadablePictureNote{"Title of notes", Reason::damaged, true}},
        {"a display's own missing",
         true,
         "good",
         {{"B", "gone"}},
         {{file("gone.png"), Case::unreadableFile, "no such file", true}},
         UnreadablePictureNote{"Title of gone", Reason::missing, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        wallpaper->setOn(row.on);
        wallpaper->setSelectedID(std::string(row.selected));
        wallpaper->setByDisplay(row.own);
        EXPECT_EQ(UnreadablePictureNote::of(*wallpaper, *presence, row.unreadable), row.note);
    }

    for (const auto& [which, reason] : {std::pair{Case::unreadableFile, Reason::cannotOpen},
                                        std::pair{Case::unsupportedFormat, Reason::notAPicture},
                                        std::pair{Case::corruptData, Reason::damaged},
                                        std::pair{Case::tooLarge, Reason::tooLarge}})
        EXPECT_EQ(UnreadablePictureNote::reasonOf(which), reason);
    EXPECT_EQ((UnreadablePictureNote{"Harbour Lights", Reason::notAPicture, true}.text()),
              "\u201CHarbour Lights\u201D cannot be shown: its file is not a picture tessaly reads. The desktop "
              "shows its own picture instead.");
    EXPECT_EQ((UnreadablePictureNote{"Attic", Reason::missing, false}.text()),
              "\u201C" "Attic\u201D cannot be shown: its file is missing. Its screen stays black.");
}

// The Wallpaper page says the note above its gallery while the desk holds one, in place of its
// usual line, and the usual line comes back when the picture reads again.
TEST_F(UnreadableNoteFixture, TheWallpaperPageSaysItAboveTheGallery) {
    platform::ManualMainLoopScope scope;
    WeatherSettings weather{defaults};
    const auto desk = std::make_shared<WallpaperDesk>(wallpaper, nullptr, [] { return std::vector<std::string>{"A"}; });
    platform::ViewHost host(platform::AnyView(WallpaperPage{.settings = &weather, .wallpaper = wallpaper, .desk = desk}),
                            {}, scope.loop());
    host.setSize({860, 700});
    const auto labels = [&] {
        host.update();
        const auto tree = host.accessibilityTree();
        std::string all;
        for (const auto* element : tree.flattened()) all += element->label + "\n";
        return all;
    };
    const auto usual = "More wallpapers are on the way";
    const auto note = UnreadablePictureNote{"Title of notes", Reason::notAPicture, true};
    EXPECT_NE(labels().find(usual), std::string::npos);
    desk->setUnreadable(note);
    auto shown = labels();
    EXPECT_NE(shown.find(note.text()), std::string::npos) << shown;
    EXPECT_EQ(shown.find(usual), std::string::npos);
    desk->setUnreadable(std::nullopt);
    shown = labels();
    EXPECT_EQ(shown.find("cannot be shown"), std::string::npos);
    EXPECT_NE(shown.find(usual), std::string::npos);
}

} // namespace
} // namespace tessaly
