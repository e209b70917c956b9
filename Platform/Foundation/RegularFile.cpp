/*
 * Opens a file, checks through the descriptor that it is a regular one, and records its size and
 * modification time. Both public open functions go through openWith(), which returns an object in
 * every case: either open, or closed with the failure and error number that problem() turns into
 * text. Ownership of the descriptor passes along with moves.
 */
#include "Platform/Foundation/RegularFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tessaly::platform {

RegularFile RegularFile::open(const std::filesystem::path& path) {
    return openWith(AT_FDCWD, path.c_str(), 0);
}

RegularFile RegularFile::openInFolder(int folder, const std::filesystem::path& name) {
    // A symbolic link as the last component makes openat() fail, which is reported as cannotOpen.
    return openWith(folder, name.c_str(), O_NOFOLLOW);
}

RegularFile RegularFile::openWith(int folder, const char* name, int extraFlags) {
    RegularFile file;
    // errno arrives as an argument, so it is saved before close() can overwrite it.
    const auto fail = [&file](Failure failure, int errorNumber) {
        file.close();
        file.mFailure = failure;
        file.mErrorNumber = errorNumber;
        return std::move(file);
    };
    file.mDescriptor =
        ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | extraFlags);
    if (file.mDescriptor < 0) return fail(Failure::cannotOpen, errno);
    struct stat status {};
    // Inspecting the descriptor instead of the path describes the file actually opened, even if
    // the name has since been given to another.
    if (::fstat(file.mDescriptor, &status) != 0) return fail(Failure::cannotInspect, errno);
    if (!S_ISREG(status.st_mode))
        return fail(Failure::notRegular, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    const int flags = ::fcntl(file.mDescriptor, F_GETFL);
    // Clears only O_NONBLOCK and keeps the other status flags.
    if (flags < 0 || ::fcntl(file.mDescriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(Failure::cannotInspect, errno);
    file.mSize = std::int64_t(status.st_size);
    file.mModified = status.st_mtime;
    return file;
}

// Leaves -1 in `other`, so that its destructor does not close the descriptor that moved here.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : mDescriptor(std::exchange(other.mDescriptor, -1)), mFailure(other.mFailure),
      mErrorNumber(other.mErrorNumber), mSize(other.mSize), mModified(other.mModified) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    // Without this test, assigning an object to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        close();
        mDescriptor = std::exchange(other.mDescriptor, -1);
        mFailure = other.mFailure;
        mErrorNumber = other.mErrorNumber;
        mSize = other.mSize;
        mModified = other.mModified;
    }
    return *this;
}

RegularFile::~RegularFile() {
    close();
}

void RegularFile::close() {
    if (mDescriptor >= 0) ::close(mDescriptor);
    // Makes a second call harmless: a failed open closes here and the destructor calls close()
    // again.
    mDescriptor = -1;
}

std::string RegularFile::problem(const std::filesystem::path& path) const {
    switch (mFailure) {
    case Failure::none:
        return {};
    case Failure::cannotOpen:
        return "cannot open " + path.string() + ": " + std::strerror(mErrorNumber);
    case Failure::cannotInspect:
        return "cannot read " + path.string() + ": " + std::strerror(mErrorNumber);
    case Failure::notRegular:
        return path.string() + " is not a regular file";
    }
    return {};
}

} // namespace tessaly::platform
