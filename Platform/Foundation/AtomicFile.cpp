#include "Platform/Foundation/AtomicFile.hpp"

#include "Platform/Foundation/RegularFile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace tessaly::platform {

FileError::FileError(std::string operation, std::filesystem::path path, int errorNumber)
    : std::runtime_error("could not " + operation + " " + path.string() + ": " +
                         std::generic_category().message(errorNumber)),
      operation(std::move(operation)), path(std::move(path)),
      code(errorNumber, std::generic_category()) {}

namespace {

// Owns one file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : mFd(fd) {}
    ~Descriptor() {
        if (mFd >= 0) ::close(mFd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return mFd; }
    // Closes now and reports the result, which can carry a delayed write error.
    int close() {
        int result = ::close(mFd);
        mFd = -1;
        return result;
    }

private:
    int mFd;
};

// Removes the temporary file unless the write got as far as renaming it.
class TemporaryName {
public:
    explicit TemporaryName(std::string path) : mPath(std::move(path)) {}
    ~TemporaryName() {
        if (!mPath.empty()) ::unlink(mPath.c_str());
    }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    const std::string& path() const { return mPath; }
    void release() { mPath.clear(); }

private:
    std::string mPath;
};

void writeAll(int fd, std::string_view contents, const std::filesystem::path& path) {
    while (!contents.empty()) {
        ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw FileError("write", path, errno);
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
}

void syncFolder(const std::filesystem::path& folder) {
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) throw FileError("open folder", folder, errno);
    // Some file systems cannot sync a folder (EINVAL); the rename is then as durable as they allow.
    if (::fsync(fd.get()) != 0 && errno != EINVAL) throw FileError("sync folder", folder, errno);
}

std::string temporaryPrefix(const std::filesystem::path& path) {
    return "." + path.filename().string() + ".tmp-";
}

// Removes the temporary files a killed writer of `path` left behind. A writer holds an exclusive
// lock on its temporary file until it is renamed, and the kernel drops the lock when the writer
// dies: a file of our name that can be locked and has not changed for a few seconds (a writer
// locks its file right after making it) belongs to nobody. Failures are ignored: this is tidying.
void sweepStaleTemporaries(const std::filesystem::path& folder, const std::filesystem::path& path) {
    constexpr std::time_t minimumAge = 5;
    const std::string prefix = temporaryPrefix(path);
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) return;
    const int folderFd = ::dirfd(directory);
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        const RegularFile file = RegularFile::openInFolder(folderFd, entry->d_name);
        if (!file || now - file.modified() < minimumAge || ::flock(file.descriptor(), LOCK_EX | LOCK_NB) != 0)
            continue;
        ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(directory);
}

} // namespace

std::string AtomicFile::read(const std::filesystem::path& path) {
    return read(path, std::numeric_limits<std::uint64_t>::max());
}

std::string AtomicFile::read(const std::filesystem::path& path, std::uint64_t limit) {
    // A FIFO, socket or device in a file's place is refused (EINVAL; a folder EISDIR) at once.
    const RegularFile file = RegularFile::open(path);
    if (!file)
        throw FileError(file.failure() == RegularFile::Failure::cannotOpen ? "open" : "read", path,
                        file.errorNumber());
    if (file.size() > 0 && static_cast<std::uint64_t>(file.size()) > limit) throw FileError("read", path, EFBIG);
    std::string contents;
    if (file.size() > 0) contents.reserve(static_cast<std::size_t>(file.size()));
    char buffer[64 * 1024];
    for (;;) {
        ssize_t count = ::read(file.descriptor(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw FileError("read", path, errno);
        }
        if (count == 0) break;
        // A file that grows while it is read stops at the limit too.
        if (static_cast<std::uint64_t>(count) > limit - std::min<std::uint64_t>(limit, contents.size()))
            throw FileError("read", path, EFBIG);
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    return contents;
}

void AtomicFile::write(const std::filesystem::path& path, std::string_view contents,
                       const AtomicWriteOptions& options) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string pattern = (folder / (temporaryPrefix(path) + "XXXXXX")).string();
    Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) throw FileError("create a temporary file for", path, errno);
    TemporaryName temporary(pattern);
    // Held until the file is renamed; tells a sweeping writer that this one is alive.
    ::flock(fd.get(), LOCK_EX);

    if (::fchmod(fd.get(), static_cast<mode_t>(options.permissions)) != 0)
        throw FileError("set the permissions of", path, errno);
    writeAll(fd.get(), contents, path);
    if (::fsync(fd.get()) != 0) throw FileError("sync", path, errno);
    if (fd.close() != 0) throw FileError("close", path, errno);
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) throw FileError("rename", path, errno);
    temporary.release();
    syncFolder(folder);
    sweepStaleTemporaries(folder, path);
}

} // namespace tessaly::platform
