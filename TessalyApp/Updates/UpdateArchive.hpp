#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tessaly {

// Unpacking a signed update archive (a tar file, gzip-, xz- or zstd-compressed) into a new folder.
// A signature says who made the archive, not that it is harmless to unpack, so every entry is
// checked: only regular files and folders (no symbolic or hard links, devices or FIFOs), only
// relative paths without ".." (nothing lands outside the folder), and limits on the total size
// and the number of entries. Files keep their permission bits, less group and other write.
// Any thread.
namespace UpdateArchive {

struct Limits {
    std::uint64_t maximumTotalSize = std::uint64_t{2} << 30; // bytes of all files together
    std::uint64_t maximumEntries = 100'000;
};

// Unpacks `archive` into `folder` (which must exist and be empty). Returns none when every entry
// was unpacked, or a sentence saying what was refused or failed (the folder then holds a part of
// the archive; the caller removes it).
std::optional<std::string> unpack(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                  const Limits& limits = {});

} // namespace UpdateArchive
} // namespace tessaly
