#include "Platform/Foundation/AtomicFile.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

using namespace tessaly::platform;
using tessaly::testing::TemporaryDirectory;

namespace {

int entriesIn(const std::filesystem::path& folder) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

} // namespace

TEST(AtomicFile, WritesReplacesAndReadsWholeFilesLeavingNoTemporaryFiles) {
    TemporaryDirectory folder;
    const auto path = folder / "record.json";
    std::string large(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t index = 0; index < large.size(); ++index) large[index] = static_cast<char>(index * 31);

    AtomicFile::write(path, "first");
    EXPECT_EQ(AtomicFile::read(path), "first");
    AtomicFile::write(path, large);
    EXPECT_EQ(AtomicFile::read(path), large);
    AtomicFile::write(path, "");
    EXPECT_EQ(AtomicFile::read(path), "");
    EXPECT_EQ(entriesIn(folder.path()), 1);
}

TEST(AtomicFile, AppliesTheRequestedPermissions) {
    TemporaryDirectory folder;
    const auto path = folder / "private.plist";
    using std::filesystem::perms;
    AtomicFile::write(path, "x", {.permissions = perms::owner_read | perms::owner_write});
    EXPECT_EQ(std::filesystem::status(path).permissions() & perms::all,
              perms::owner_read | perms::owner_write);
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
    EXPECT_THROW((void)AtomicFile::read(folder.path()), FileError);

    // A folder in the way of the target: the rename fails and the temporary file is cleaned up.
    std::filesystem::create_directory(folder / "taken");
    std::filesystem::create_directory(folder / "taken" / "inside");
    EXPECT_THROW(AtomicFile::write(folder / "taken", "contents"), FileError);
    EXPECT_EQ(entriesIn(folder.path()), 1);
}
