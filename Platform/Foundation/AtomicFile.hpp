#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaly::platform {

// A file operation that failed: which operation, on which path, and the system's error.
struct FileError : std::runtime_error {
    std::string operation;        // "open", "write", "rename", ...
    std::filesystem::path path;
    std::error_code code;         // compare with std::errc, e.g. no_such_file_or_directory

    FileError(std::string operation, std::filesystem::path path, int errorNumber);
};

struct AtomicWriteOptions {
    // Permissions of the written file (the process umask is not applied).
    std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read;
};

// Whole-file reads and all-or-nothing writes. A reader of a file written here sees either the old
// contents or the new ones, never a mix, even when the writer is killed or the machine stops
// half-way. Any thread; two writers of one path in parallel leave one of the two files whole.
namespace AtomicFile {

// The whole contents of a regular file. Throws FileError (code no_such_file_or_directory when it
// is missing, is_a_directory for a folder, invalid_argument for a FIFO, socket or device, which
// is never waited on).
std::string read(const std::filesystem::path& path);
// The same, refused (code file_too_large) past `limit` bytes, before any is read when the file
// says it is larger, else once more than `limit` have come.
std::string read(const std::filesystem::path& path, std::uint64_t limit);

// Writes `contents` to a temporary file in the same folder, flushes it to disk, renames it over
// `path` and flushes the folder. The folder must exist. Throws FileError; on failure the old file
// is untouched and no temporary file is left behind. Temporary files of `path` that writers
// killed mid-write left behind are removed after a successful write.
void write(const std::filesystem::path& path, std::string_view contents,
           const AtomicWriteOptions& options = {});

} // namespace AtomicFile

} // namespace tessaly::platform
