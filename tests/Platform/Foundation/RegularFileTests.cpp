/*
 * Checks that RegularFile opens regular files for reading, refuses everything else with a stated
 * reason, and owns its descriptor. The first test runs a table of paths through both ways of
 * opening, by full path and by name within an open folder, and compares the failure, error number
 * and message, or the opened file's properties. The second follows one descriptor through a move,
 * an assignment and destruction.
 */
#include "Platform/Foundation/RegularFile.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

using namespace tessaly::platform;
using tessaly::testing::TemporaryDirectory;

// Every case returns at once: a FIFO without a writer would otherwise hold the test until ctest's
// time limit ends it.
TEST(RegularFile, OpensRegularFilesOnlyAndRefusesOthersWithoutBlocking) {
    const TemporaryDirectory folder;
    { std::ofstream(folder / "notes.txt") << "seven b"; }
    std::filesystem::create_directory(folder / "folder");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(folder / "notes.txt", folder / "link");
    struct Case {
        std::filesystem::path path;
        bool inFolder; // opened by name in the open folder, where links are not followed
        RegularFile::Failure failure;
        int errorNumber;
    };
    // The link appears twice on purpose: open follows it to notes.txt, while openInFolder must
    // fail with ELOOP. A folder is told apart from other irregular files by EISDIR in place of
    // EINVAL.
    const Case cases[] = {
        {folder / "notes.txt", false, RegularFile::Failure::none, 0},
        {"notes.txt", true, RegularFile::Failure::none, 0},
        {folder / "link", false, RegularFile::Failure::none, 0},
        {"link", true, RegularFile::Failure::cannotOpen, ELOOP},
        {folder / "fifo", false, RegularFile::Failure::notRegular, EINVAL},
        {"fifo", true, RegularFile::Failure::notRegular, EINVAL},
        {folder / "folder", false, RegularFile::Failure::notRegular, EISDIR},
        {folder / "missing", false, RegularFile::Failure::cannotOpen, ENOENT},
        {"/dev/null", false, RegularFile::Failure::notRegular, EINVAL},
    };
    const int folderDescriptor = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Stops here on failure, since the cases opened by name would otherwise be given -1 as their
    // folder.
    ASSERT_GE(folderDescriptor, 0);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path.string());
        const RegularFile file = test.inFolder
                                     ? RegularFile::openInFolder(folderDescriptor, test.path)
                                     : RegularFile::open(test.path);
        EXPECT_EQ(file.failure(), test.failure);
        EXPECT_EQ(file.errorNumber(), test.errorNumber);
        if (test.failure != RegularFile::Failure::none) {
            EXPECT_FALSE(file);
            EXPECT_EQ(file.descriptor(), -1);
            // Only the start of the message is compared: what follows "cannot open ...: " is left
            // open.
            const std::string expected = test.failure == RegularFile::Failure::notRegular
                                             ? test.path.string() + " is not a regular file"
                                             : "cannot open " + test.path.string() + ": ";
            EXPECT_EQ(file.problem(test.path).substr(0, expected.size()), expected);
            continue;
        }
        ASSERT_TRUE(file);
        EXPECT_EQ(file.problem(test.path), "");
        struct stat status {};
        // Asks about notes.txt by its full path, because test.path may be a bare name that means
        // nothing outside the folder. The successful cases all lead to this same file, so one size
        // and time serve for them.
        ASSERT_EQ(::stat((folder / "notes.txt").c_str(), &status), 0);
        EXPECT_EQ(file.size(), 7);
        EXPECT_EQ(file.modified(), status.st_mtime);
        // Reads block as usual, the descriptor stays out of started programs, and it reads the
        // file.
        const int flags = ::fcntl(file.descriptor(), F_GETFL);
        EXPECT_EQ(flags & O_NONBLOCK, 0);
        // The access mode is a field, not a single flag, so it is masked out and compared whole.
        EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
        EXPECT_NE(::fcntl(file.descriptor(), F_GETFD) & FD_CLOEXEC, 0);
        // Larger than the file and zeroed: the read must stop at 7 bytes, and the zeros after them
        // end the string for the comparison below.
        char text[16] = {};
        EXPECT_EQ(::read(file.descriptor(), text, sizeof text), 7);
        EXPECT_STREQ(text, "seven b");
    }
    ::close(folderDescriptor);
}

TEST(RegularFile, ClosesItsDescriptorOnceWhenMovedAndDestroyed) {
    const TemporaryDirectory folder;
    { std::ofstream(folder / "notes.txt") << "x"; }
    int descriptor = -1;
    {
        RegularFile first = RegularFile::open(folder / "notes.txt");
        descriptor = first.descriptor();
        ASSERT_GE(descriptor, 0);
        RegularFile second = std::move(first);
        EXPECT_EQ(first.descriptor(), -1);
        EXPECT_EQ(second.descriptor(), descriptor);
        // Assigning to the moved-from object must leave the descriptor alone, as second owns it
        // now. The path is missing on purpose: a successful open could reuse the number if it had
        // been closed wrongly, and the check below would still pass.
        first = RegularFile::open(folder / "missing");
        EXPECT_NE(::fcntl(descriptor, F_GETFD), -1);
    }
    // Both objects are gone, so the number must no longer name an open descriptor. Nothing may be
    // opened between the end of the block and this check, or the number could be in use again.
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
}
