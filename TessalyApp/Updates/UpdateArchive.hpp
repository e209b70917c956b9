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
// was unpacked, or a sentence saying what was refused or failed. An archive past a limit by its
// headers' count and sizes, or naming an entry that may not be unpacked, is refused before
// anything is written; one that turns out damaged or larger than its headers said while
// unpacking leaves a part of it in the folder (the caller removes it).
std::optional<std::string> unpack(const std::filesystem::path& archive, const std::filesystem::path& folder,
                                  const Limits& limits = {});

} // namespace UpdateArchive
} // namespace tessaly
