#include "TessalyApp/Updates/UpdateArchive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <variant>

namespace tessaly::UpdateArchive {
namespace {

namespace fs = std::filesystem;

struct ReaderFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

struct Descriptor {
    int value = -1;
    ~Descriptor() {
        if (value >= 0) ::close(value);
    }
};

std::string printableName(std::string_view text) {
    std::string out = "\"";
    for (const unsigned char c : text.substr(0, 120)) out.push_back(c < 0x20 || c == 0x7f ? '?' : char(c));
    if (text.size() > 120) out += "...";
    return out + "\"";
}

// The entry's path made safe to join to the folder: relative, no "..", no empty name; "./"
// pieces and a trailing "/" dropped. None when it cannot be.
std::optional<std::string> safePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return std::nullopt;
    std::string out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const auto piece = path.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == ".." || piece.find('\0') != std::string_view::npos) return std::nullopt;
        if (!out.empty()) out.push_back('/');
        out.append(piece);
    }
    if (out.empty()) return std::string(".");
    return out;
}

std::string archiveError(archive* reader) {
    const char* text = archive_error_string(reader);
    return text ? text : "the archive is damaged";
}

using Reader = std::unique_ptr<archive, ReaderFree>;

// A reader over the archive, or why there is none.
std::variant<Reader, std::string> openReader(const fs::path& archivePath) {
    Reader reader(archive_read_new());
    if (!reader) return std::string("The update could not be unpacked: out of memory.");
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_filter_zstd(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 16) != ARCHIVE_OK)
        return "The update could not be unpacked: " + archiveError(reader.get()) + ".";
    return reader;
}

std::string tooManyEntries(const Limits& limits) {
    return "The update was refused: it holds more than " + std::to_string(limits.maximumEntries) + " entries.";
}

std::string tooLarge(const Limits& limits) {
    return "The update was refused: unpacked it would take more than " + std::to_string(limits.maximumTotalSize) +
           " bytes.";
}

// Why an entry may not be unpacked: a path leading out of the folder, or anything but a file
// or a folder.
std::optional<std::string> entryProblem(archive_entry* entry) {
    const char* rawName = archive_entry_pathname(entry);
    const std::string name = rawName ? rawName : "";
    if (!safePath(name))
        return "The update was refused: the entry " + printableName(name) +
               " would be placed outside the install (an absolute path or \"..\").";
    const auto type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) || type == AE_IFLNK)
        return "The update was refused: the entry " + printableName(name) + " is a link.";
    if (type != AE_IFREG && type != AE_IFDIR)
        return "The update was refused: the entry " + printableName(name) + " is neither a file nor a folder.";
    return std::nullopt;
}

// A tar file has no index: its headers are read through once, skipping the contents, so an
// archive past a limit (or with an entry that may not be unpacked) is refused before anything is
// written. The count stops at the limit, the sizes are the ones the headers announce.
std::optional<std::string> listingProblem(const fs::path& archivePath, const Limits& limits) {
    auto opened = openReader(archivePath);
    if (auto* failure = std::get_if<std::string>(&opened)) return *failure;
    archive* reader = std::get<Reader>(opened).get();
    std::uint64_t total = 0;
    std::uint64_t entries = 0;
    while (true) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) return std::nullopt;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return "The update could not be unpacked: " + archiveError(reader) + ".";
        if (++entries > limits.maximumEntries) return tooManyEntries(limits);
        if (auto problem = entryProblem(entry)) return problem;
        if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry)) {
            const auto size = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
            if (size > limits.maximumTotalSize - total) return tooLarge(limits);
            total += size;
        }
        if (archive_read_data_skip(reader) != ARCHIVE_OK)
            return "The update could not be unpacked: " + archiveError(reader) + ".";
    }
}

} // namespace

std::optional<std::string> unpack(const fs::path& archivePath, const fs::path& folder, const Limits& limits) {
    if (auto problem = listingProblem(archivePath, limits)) return problem;
    // The contents are checked again as they are written: a header's size is a claim, and
    // sparse entries grow by their holes.
    auto opened = openReader(archivePath);
    if (auto* failure = std::get_if<std::string>(&opened)) return *failure;
    Reader reader = std::move(std::get<Reader>(opened));
    Descriptor root;
    root.value = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root.value < 0) return "The update could not be unpacked: " + std::string(std::strerror(errno)) + ".";

    std::uint64_t total = 0;
    std::uint64_t entries = 0;
    while (true) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            return "The update could not be unpacked: " + archiveError(reader.get()) + ".";
        if (++entries > limits.maximumEntries) return tooManyEntries(limits);
        if (auto problem = entryProblem(entry)) return problem;
        const char* rawName = archive_entry_pathname(entry);
        const auto path = safePath(rawName ? rawName : "");
        const auto type = archive_entry_filetype(entry);
        const mode_t mode = archive_entry_perm(entry) & 0755;
        if (type == AE_IFDIR) {
            if (*path == ".") continue;
            if (::mkdirat(root.value, path->c_str(), 0755) != 0 && errno != EEXIST)
                return "The update could not be unpacked: cannot make " + printableName(*path) + ": " +
                       std::strerror(errno) + ".";
            continue;
        }
        if (archive_entry_size_is_set(entry) &&
            static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0)) >
                limits.maximumTotalSize - total)
            return tooLarge(limits);
        // The folders on the way are made as they are named (an archive need not list them);
        // nothing in the folder is a link, so no path can lead out of it.
        if (const auto slash = path->rfind('/'); slash != std::string::npos) {
            std::error_code ignored;
            fs::create_directories(folder / path->substr(0, slash), ignored);
        }
        Descriptor file;
        file.value = ::openat(root.value, path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                              mode | S_IRUSR | S_IWUSR);
        if (file.value < 0)
            return "The update could not be unpacked: cannot write " + printableName(*path) + ": " + std::strerror(errno) +
                   ".";
        std::uint64_t fileSize = 0;
        while (true) {
            const void* block = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            const int read = archive_read_data_block(reader.get(), &block, &length, &offset);
            if (read == ARCHIVE_EOF) break;
            if (read != ARCHIVE_OK && read != ARCHIVE_WARN)
                return "The update could not be unpacked: " + archiveError(reader.get()) + ".";
            // Holes of a sparse entry count like the bytes they stand for.
            const auto end = static_cast<std::uint64_t>(offset) + length;
            if (end > fileSize) {
                total += end - fileSize;
                fileSize = end;
            }
            if (total > limits.maximumTotalSize)
                return tooLarge(limits);
            const auto* bytes = static_cast<const char*>(block);
            std::size_t written = 0;
            while (written < length) {
                const ssize_t count = ::pwrite(file.value, bytes + written, length - written,
                                               static_cast<off_t>(offset + written));
                if (count < 0 && errno == EINTR) continue;
                if (count <= 0)
                    return "The update could not be unpacked: cannot write " + printableName(*path) + ": " +
                           std::strerror(errno) + ".";
                written += static_cast<std::size_t>(count);
            }
        }
        // A sparse entry may end in a hole: the file takes its announced size.
        if (archive_entry_size_is_set(entry)) {
            const auto declared = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
            if (declared > fileSize) {
                total += declared - fileSize;
                fileSize = declared;
                if (total > limits.maximumTotalSize)
                    return tooLarge(limits);
            }
        }
        if (::ftruncate(file.value, static_cast<off_t>(fileSize)) != 0 || ::fchmod(file.value, mode) != 0)
            return "The update could not be unpacked: cannot write " + printableName(*path) + ": " + std::strerror(errno) +
                   ".";
    }
    return std::nullopt;
}

} // namespace tessaly::UpdateArchive
