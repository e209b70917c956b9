#include "TessalyApp/SettingsModels/Uninstaller.hpp"

#include "Platform/System/Trash.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryDirectory;

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// A scratch home with the XDG folders in their usual places, another application's files beside
// tessaly's, and tessaly installed in the home folder under a prefix of its own.
struct ScratchHome {
    TemporaryDirectory root;
    Uninstaller::Locations locations{.home = root / "home",
                                     .data = root / "home/.local/share",
                                     .cache = root / "home/.cache",
                                     .config = root / "home/.config"};
    fs::path prefix = root / "home/Applications/tessaly-0.1";
    ScratchHome() {
        for (const auto& base : {locations.data, locations.cache, locations.config}) {
            touch(base / "tessaly/kept.bin");
            touch(base / "other-app/theirs.bin");
        }
        touch(prefix / "bin/tessaly");
        touch(prefix / "share/tessaly/Strings/en.strings");
    }
    Uninstaller::Program installed() const { return {.executable = prefix / "bin/tessaly", .installed = true}; }
};

TEST(Uninstaller, PlansOnlyTheApplicationsOwnFolders) {
    ScratchHome home;
    const auto plan = Uninstaller::plan(home.installed(), "tessaly", home.locations);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->folders, (std::vector<fs::path>{home.locations.data / "tessaly", home.locations.cache / "tessaly"}));
    EXPECT_EQ(plan->settings, home.locations.config / "tessaly");
    EXPECT_EQ(plan->trash, (std::vector<fs::path>{home.prefix}));
    EXPECT_TRUE(plan->leftBehind.empty());

    // A development build is never trashed; a shared prefix gives up only tessaly's own entries.
    EXPECT_TRUE(Uninstaller::plan({.executable = home.prefix / "bin/tessaly", .installed = false}, "tessaly",
                                  home.locations)
                    ->trash.empty());
    const fs::path local = home.locations.home / ".local";
    touch(local / "bin/tessaly");
    touch(local / "bin/someone-else");
    touch(local / "libexec/tessaly/tessaly-now-playing");
    touch(local / "share/applications/app.tessaly.Tessaly.desktop");
    touch(local / "share/applications/other.desktop");
    EXPECT_EQ(Uninstaller::plan({.executable = local / "bin/tessaly", .installed = true, .desktopID = "app.tessaly.Tessaly"},
                                "tessaly", home.locations)
                  ->trash,
              (std::vector<fs::path>{local / "bin/tessaly", local / "libexec/tessaly",
                                     local / "share/applications/app.tessaly.Tessaly.desktop"}));
    // An install outside the home folder is left to the user, with word of what to remove.
    const auto system = Uninstaller::plan({.executable = "/usr/bin/tessaly", .installed = true}, "tessaly", home.locations);
    EXPECT_TRUE(system->trash.empty());
    EXPECT_NE(system->leftBehind.find("package"), std::string::npos);
}

// An identifier that is not one plain folder name, or a relative location, could name a folder
// that holds other applications' files: such plans are refused outright.
TEST(Uninstaller, RefusesPlansThatCouldReachOtherApplications) {
    ScratchHome home;
    for (const std::string identifier : {"", ".", "..", "a/b", "../tessaly"})
        EXPECT_FALSE(Uninstaller::plan(home.installed(), identifier, home.locations)) << '"' << identifier << '"';
    auto relative = home.locations;
    relative.cache = ".cache";
    EXPECT_FALSE(Uninstaller::plan(home.installed(), "tessaly", relative));
    // A cache home inside the data folder of the same name is never deleted with it.
    auto nested = home.locations;
    nested.cache = home.locations.data / "tessaly/cache";
    const auto plan = Uninstaller::plan(home.installed(), "tessaly", nested);
    ASSERT_TRUE(plan);
    EXPECT_EQ(std::count(plan->folders.begin(), plan->folders.end(), home.locations.data / "tessaly"), 0);
}

struct Recorder {
    bool restores = true;
    std::vector<std::string> steps;
    std::vector<std::function<void()>> atExit;
    fs::path trash;
    Uninstaller::Services services() {
        return {.restoreDesktop = [this] {
                    steps.push_back("restore");
                    return restores;
                },
                .removeLoginItem = [this] { steps.push_back("login"); },
                .trash = [this](const fs::path& item) {
                    steps.push_back("trash");
                    return platform::Trash::moveToTrash(item, trash).has_value();
                },
                .atExit = [this](std::function<void()> task) { atExit.push_back(std::move(task)); },
                .quit = [this] { steps.push_back("quit"); }};
    }
};

TEST(Uninstaller, RemovesItsFilesTrashesTheProgramAndDropsTheSettingsAtQuit) {
    ScratchHome home;
    Recorder recorder{.trash = home.locations.data / "Trash"};
    const auto plan = Uninstaller::plan(home.installed(), "tessaly", home.locations);
    const auto outcome = Uninstaller::run(*plan, recorder.services());
    EXPECT_TRUE(outcome.succeeded) << outcome.message;
    EXPECT_EQ(recorder.steps, (std::vector<std::string>{"restore", "login", "trash", "quit"}));
    EXPECT_FALSE(fs::exists(home.locations.data / "tessaly"));
    EXPECT_FALSE(fs::exists(home.locations.cache / "tessaly"));
    EXPECT_FALSE(fs::exists(home.prefix));
    EXPECT_TRUE(fs::exists(recorder.trash / "files/tessaly-0.1/bin/tessaly"));
    EXPECT_TRUE(fs::exists(recorder.trash / "info/tessaly-0.1.trashinfo"));
    // Other applications keep everything.
    for (const auto& base : {home.locations.data, home.locations.cache, home.locations.config})
        EXPECT_TRUE(fs::exists(base / "other-app/theirs.bin"));
    // The settings stay until the quit-time task runs.
    EXPECT_TRUE(fs::exists(home.locations.config / "tessaly/kept.bin"));
    ASSERT_EQ(recorder.atExit.size(), 1u);
    recorder.atExit.front()();
    EXPECT_FALSE(fs::exists(home.locations.config / "tessaly"));
    EXPECT_TRUE(fs::exists(home.locations.config / "other-app/theirs.bin"));
}

// When the user's own desktop cannot be put back, nothing is removed (the backup of their
// choice lives in the data folder), the application keeps running and the dialog says why.
TEST(Uninstaller, ADesktopThatCannotBePutBackStopsEverything) {
    ScratchHome home;
    Recorder recorder{.restores = false, .trash = home.locations.data / "Trash"};
    const auto outcome = Uninstaller::run(*Uninstaller::plan(home.installed(), "tessaly", home.locations), recorder.services());
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.message.empty());
    EXPECT_EQ(recorder.steps, (std::vector<std::string>{"restore"}));
    EXPECT_TRUE(fs::exists(home.locations.data / "tessaly/kept.bin"));
    EXPECT_TRUE(fs::exists(home.prefix));
    EXPECT_TRUE(recorder.atExit.empty());
}

// A folder that cannot be removed is reported and the application does not quit; folders that
// are already gone are no failure.
TEST(Uninstaller, ReportsWhatCouldNotBeRemovedInsteadOfQuitting) {
    ScratchHome home;
    fs::remove_all(home.locations.cache / "tessaly");
    // The trash sits on a path that cannot be made: moving the program there fails.
    touch(home.root / "not-a-folder");
    Recorder recorder{.trash = home.root / "not-a-folder/Trash"};
    const auto outcome = Uninstaller::run(*Uninstaller::plan(home.installed(), "tessaly", home.locations), recorder.services());
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_NE(outcome.message.find(home.prefix.string()), std::string::npos);
    EXPECT_EQ(std::count(recorder.steps.begin(), recorder.steps.end(), "quit"), 0);
    EXPECT_FALSE(fs::exists(home.locations.data / "tessaly"));
    EXPECT_TRUE(fs::exists(home.prefix));
}

} // namespace
} // namespace tessaly
