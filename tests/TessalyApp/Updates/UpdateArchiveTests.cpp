#include "TessalyApp/Updates/UpdateArchive.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// A gzip tar of `count` entries: empty files "f<n>", and one file of `bigSize` zero bytes named
// "big" after them (when bigSize is above 0). A few hundred kilobytes for 100,000 entries.
fs::path archiveOf(const fs::path& folder, int count, la_int64_t bigSize = 0) {
    const auto path = folder / "update.tar.gz";
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    archive_write_add_filter_gzip(writer);
    EXPECT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
    archive_entry* entry = archive_entry_new();
    const auto add = [&](const std::string& name, la_int64_t size) {
        archive_entry_clear(entry);
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, size);
        archive_write_header(writer, entry);
        static const std::string zeros(1 << 16, '\0');
        for (la_int64_t left = size; left > 0; left -= la_int64_t(zeros.size()))
            archive_write_data(writer, zeros.data(), std::size_t(std::min<la_int64_t>(left, la_int64_t(zeros.size()))));
    };
    for (int i = 0; i < count; ++i) add("f" + std::to_string(i), 0);
    if (bigSize > 0) add("big", bigSize);
    archive_entry_free(entry);
    archive_write_close(writer);
    archive_write_free(writer);
    return path;
}

bool isEmpty(const fs::path& folder) { return fs::directory_iterator(folder) == fs::directory_iterator(); }

// An archive past a limit is refused from its headers, before a single entry is written: the
// limit breached at the very end of the archive (the last entries, the last file) included.
TEST(UpdateArchive, ArchivesPastTheirLimitsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        int entries;
        la_int64_t bigSize;
        UpdateArchive::Limits limits;
        std::string message;
    };
    const Case cases[] = {
        {"100,004 entries", 100'004, 0, {}, "more than 100000 entries"},
        {"a last file past the total size", 10, 3 << 20, {.maximumTotalSize = 2 << 20}, "more than 2097152 bytes"},
    };
    for (const auto& c : cases) {
        const testing::TemporaryDirectory scratch;
        const auto archive = archiveOf(scratch.path(), c.entries, c.bigSize);
        const auto folder = scratch / "unpacked";
        fs::create_directories(folder);
        const auto start = std::chrono::steady_clock::now();
        const auto problem = UpdateArchive::unpack(archive, folder, c.limits);
        std::printf("%s refused in %.2f s\n", c.name,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ASSERT_TRUE(problem.has_value()) << c.name;
        EXPECT_NE(problem->find(c.message), std::string::npos) << c.name << ": " << *problem;
        EXPECT_TRUE(isEmpty(folder)) << c.name << ": entries were written before the refusal";
    }

    // Right at the limits, everything is unpacked.
    const testing::TemporaryDirectory scratch;
    const auto archive = archiveOf(scratch.path(), 3, 1 << 20);
    const auto folder = scratch / "unpacked";
    fs::create_directories(folder);
    EXPECT_EQ(UpdateArchive::unpack(archive, folder, {.maximumTotalSize = 1 << 20, .maximumEntries = 4}), std::nullopt);
    EXPECT_EQ(fs::file_size(folder / "big"), std::uintmax_t{1} << 20);
    EXPECT_TRUE(fs::exists(folder / "f2"));
}

} // namespace
} // namespace tessaly
