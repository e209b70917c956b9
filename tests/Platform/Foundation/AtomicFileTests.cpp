/*
 * Runs AtomicFile against real folders: each test makes its own TemporaryDirectory, writes through
 * AtomicFile::write, and judges the outcome by the bytes read back, the permission bits or what
 * else lies in the folder. Leftover temporary files are a recurring concern, so a count of one
 * entry means the target alone remains. The sweep tests get their leftovers either by forging
 * names, ages and locks, or from forked children that are killed. Failures must arrive as
 * FileError.
 */
#include "Platform/Foundation/AtomicFile.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace tessaly::platform;
using tessaly::testing::TemporaryDirectory;

namespace {

// Hidden names count too, since directory_iterator skips only "." and "..", so a dot-prefixed
// temporary file shows up here. Subfolders count as one entry and are not entered.
int entriesIn(const std::filesystem::path& folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

} // namespace

TEST(AtomicFile, WritesReplacesAndReadsWholeFilesLeavingNoTemporaryFiles) {
    TemporaryDirectory folder;
    const auto path = folder / "record.json";
    // The odd 17 bytes keep the size off any block boundary, so a transfer in pieces ends with a
    // short one.
    std::string large(3 * 1024 * 1024 + 17, '\0');
    // As 31 is odd, the bytes run through all 256 values before repeating, zero bytes included.
    for (std::size_t index = 0; index < large.size(); ++index) large[index] = static_cast<char>(index * 31);

    AtomicFile::write(path, "first");
    EXPECT_EQ(AtomicFile::read(path), "first");
    AtomicFile::write(path, large);
    EXPECT_EQ(AtomicFile::read(path), large);
    AtomicFile::write(path, "");
    EXPECT_EQ(AtomicFile::read(path), "");
    EXPECT_EQ(entriesIn(folder.path()), 1);
}

// Writers killed between making their temporary file and renaming it left one file each behind;
// the next write of the same file sweeps those, and only those.
TEST(AtomicFile, AWriteSweepsTheTemporaryFilesOfKilledWriters) {
    TemporaryDirectory folder;
    const auto path = folder / "tessaly.plist";
    const auto make = [&](const std::string& name, bool old) {
        const auto file = folder / name;
        std::ofstream(file) << "partial";
        if (old) {
            // 1000 seconds after the epoch is in 1970, old enough for the sweep. The stream above
            // is already closed, so no later write renews the time.
            const timespec times[2] = {{.tv_sec = 1000, .tv_nsec = 0}, {.tv_sec = 1000, .tv_nsec = 0}};
            ::utimensat(AT_FDCWD, file.c_str(), times, 0);
        }
        return file;
    };
    const auto killed1 = make(".tessaly.plist.tmp-a1B2c3", true);
    const auto killed2 = make(".tessaly.plist.tmp-ZZZZZZ", true);
    const auto justMade = make(".tessaly.plist.tmp-new000", false);
    const auto writing = make(".tessaly.plist.tmp-live00", true);
    const auto otherFile = make(".other.plist.tmp-a1B2c3", true);
    const auto otherName = make(".tessaly.plist.tmp-longer-suffix", true);
    // A live writer holds the lock on its temporary file.
    const int held = ::open(writing.c_str(), O_RDONLY | O_CLOEXEC);
    // flock belongs to the open file description, so the lock also holds against a sweep in this
    // same process that opens the file anew.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    AtomicFile::write(path, "settings");
    EXPECT_EQ(AtomicFile::read(path), "settings");
    EXPECT_FALSE(std::filesystem::exists(killed1));
    EXPECT_FALSE(std::filesystem::exists(killed2));
    // Each survivor misses one condition: too recent, locked, another target's name, or more than
    // six characters after "tmp-".
    for (const auto& kept : {justMade, writing, otherFile, otherName})
        EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
    ::close(held);
}

// The same with real writers killed mid-write (in a child process, at random moments).
TEST(AtomicFile, TemporaryFilesDoNotPileUpAfterKills) {
    TemporaryDirectory folder;
    const auto path = folder / "tessaly.plist";
    const std::string large(256 * 1024, 'x');
    // The delay before the kill grows from 2 ms to 11.5 ms, so the rounds stop the writer at
    // different points.
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must never leave this loop, or it would run the remaining tests as a second
        // process.
        if (child == 0) {
            for (;;)
                AtomicFile::write(path, large);
        }
        ::usleep(2000 + 500 * round);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    // Age whatever the kills left behind past the sweep's grace period.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const timespec times[2] = {{.tv_sec = 1000, .tv_nsec = 0}, {.tv_sec = 1000, .tv_nsec = 0}};
        ::utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
    }
    AtomicFile::write(path, "settings");
    EXPECT_EQ(entriesIn(folder.path()), 1);
}

TEST(AtomicFile, AppliesTheRequestedPermissions) {
    TemporaryDirectory folder;
    const auto path = folder / "private.plist";
    using std::filesystem::perms;
    AtomicFile::write(path, "x", {.permissions = perms::owner_read | perms::owner_write});
    EXPECT_EQ(std::filesystem::status(path).permissions() & perms::all,
              perms::owner_read | perms::owner_write);
    // Permissions are not inherited from the replaced file: without options the 0600 file becomes
    // 0644.
    AtomicFile::write(path, "y");
    EXPECT_EQ(std::filesystem::status(path).permissions() & perms::all,
              perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}

TEST(AtomicFile, FailuresCarryThePathAndTheSystemError) {
    TemporaryDirectory folder;
    const auto missing = folder / "no-such-folder" / "file.txt";
    try {
        AtomicFile::write(missing, "contents");
        FAIL() << "writing into a missing folder succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code, std::errc::no_such_file_or_directory);
        // The target itself must be named; a path ending in ".file.txt.tmp-..." would not match.
        EXPECT_NE(std::string(error.what()).find(missing.string()), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find(std::strerror(ENOENT)), std::string::npos)
            << error.what();
    }
    try {
        (void)AtomicFile::read(folder / "absent");
        FAIL() << "reading a missing file succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code, std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path, folder / "absent");
    }
    // Linux lets a folder be opened read-only, so checking the open alone would not catch this.
    EXPECT_THROW((void)AtomicFile::read(folder.path()), FileError);

    // A folder in the way of the target: the rename fails and the temporary file is cleaned up.
    std::filesystem::create_directory(folder / "taken");
    std::filesystem::create_directory(folder / "taken" / "inside");
    EXPECT_THROW(AtomicFile::write(folder / "taken", "contents"), FileError);
    // Only "taken" counts; "inside" lies a level deeper.
    EXPECT_EQ(entriesIn(folder.path()), 1);
}
