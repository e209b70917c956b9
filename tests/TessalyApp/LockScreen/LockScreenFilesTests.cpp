// Where the lock-screen routes keep their files: under HOME's XDG folders, never in the home the
// password database records (which earlier versions used and which is read once, never changed).
#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/System/RecordingDesktopPictures.hpp"
#include "Platform/System/SystemWallpaperHost.hpp"
#include "TessalyApp/LockScreen/LockScreenExchangeWriter.hpp"
#include "TessalyApp/LockScreen/LockScreenMirror.hpp"
#include "TessalyApp/LockScreen/SystemWallpaperElector.hpp"
#include "TessalyWallpaperShared/LockScreenExchange.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace tessaly {
namespace {

namespace fs = std::filesystem;
namespace Exchange = LockScreenExchange;

// Every entry under a folder with its contents (folders as "/"), to see that nothing changed.
std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto name = fs::relative(entry.path(), folder).string();
        entries[name] = entry.is_directory() ? "/" : platform::AtomicFile::read(entry.path());
    }
    return entries;
}

// HOME and the XDG folders in one temporary folder, the password database's home in another.
struct FilesFixture : ::testing::Test {
    testing::TemporaryDirectory root;
    fs::path home = root / "home";
    fs::path passwdHome = root / "passwd-home";
    fs::path oldExchange = passwdHome / "Library/Application Support/tessaly/Lock Screen Exchange";
    std::map<std::string, std::string> saved;

    FilesFixture() {
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            if (const char* value = std::getenv(name)) saved[name] = value;
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        fs::create_directories(oldExchange);
        platform::AtomicFile::write(oldExchange / "current.json",
                                    Exchange::encode(Exchange::Current{.revision = 7, .picture = "still-7.jpg"}));
        platform::AtomicFile::write(oldExchange / "still-7.jpg", "picture");
        platform::Paths::overrideRealHome(passwdHome);
    }
    ~FilesFixture() override {
        platform::Paths::overrideRealHome(std::nullopt);
        for (const auto& [name, value] : saved)
            setenv(name.c_str(), value.c_str(), 1);
    }
};

TEST_F(FilesFixture, TheRoutesKeepTheirFilesUnderTheXdgFoldersAndReadTheOldFolderOnce) {
    const auto before = tree(passwdHome);
    platform::ManualMainLoopScope scope;
    platform::DistributedNotificationCenter notifications(root / "notify", scope.loop());

    EXPECT_EQ(Exchange::folder(), home / "data/tessaly/Lock Screen Exchange");
    auto writer = LockScreenExchangeWriter::makeStandard(scope.loop(), notifications);
    // The old record was read once into the new folder, and the next revision follows it.
    EXPECT_EQ(Exchange::read(Exchange::folder())->revision, 7);
    EXPECT_EQ(platform::AtomicFile::read(Exchange::folder() / "still-7.jpg"), "picture");
    platform::AtomicFile::write(root / "Beach.jpg", "beach");
    writer->show(root / "Beach.jpg", "Beach");
    EXPECT_EQ(Exchange::read(Exchange::folder())->revision, 8);
    // Once: a new folder is never overwritten from the old one.
    EXPECT_FALSE(Exchange::migrate(oldExchange, Exchange::folder()));
    EXPECT_EQ(Exchange::read(Exchange::folder())->revision, 8);

    auto mirror = LockScreenMirror::makeStandard(std::make_shared<platform::RecordingDesktopPictures>(),
                                                 scope.loop());
    EXPECT_EQ(mirror->folder(), home / "data/tessaly/Lock Screen");
    auto elector = SystemWallpaperElector::makeStandard(scope.loop(), mirror);
    // A Linux desktop keeps no system wallpaper store: there is none to read or write.
    EXPECT_TRUE(elector->storeFile().empty());
    EXPECT_FALSE(elector->elect(0));
    EXPECT_FALSE(elector->restore(0));

    EXPECT_EQ(tree(passwdHome), before) << "the password database's home stays untouched";
    for (const auto& entry : fs::directory_iterator(home))
        EXPECT_TRUE(entry.path().filename() == "data" || entry.path().filename() == "config")
            << entry.path() << " is not an XDG folder";
}

TEST(LockScreenExchangeMigration, CopiesPlainFilesOnlyAndNeedsAnOldFolder) {
    testing::TemporaryDirectory root;
    EXPECT_FALSE(Exchange::migrate(root / "none", root / "new"));
    EXPECT_FALSE(fs::exists(root / "new"));
    fs::create_directories(root / "old/inner");
    platform::AtomicFile::write(root / "old/current.json", "{}");
    platform::AtomicFile::write(root / "secret", "secret");
    fs::create_symlink(root / "secret", root / "old/link.jpg");
    EXPECT_TRUE(Exchange::migrate(root / "old", root / "new"));
    EXPECT_EQ(tree(root / "new"), (std::map<std::string, std::string>{{"current.json", "{}"}}));
}

} // namespace
} // namespace tessaly
