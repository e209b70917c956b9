#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace tessaly::platform {

// A file opened for reading that is known to be a regular file, with its size and modification
// time as they were when it was opened. It owns its descriptor.
//
// The file is opened without blocking and inspected before anything reads it: a FIFO nobody
// writes, a device, a socket or a folder in a file's place is refused at once instead of holding
// the thread for good. A regular file's descriptor then reads as usual (blocking, since some
// network and user-space file systems honour O_NONBLOCK on regular files and answer EAGAIN); it is
// closed on exec and never becomes a controlling terminal.
class RegularFile {
public:
    enum class Failure {
        none,
        cannotOpen,    // open() failed: errorNumber() tells why
        cannotInspect, // fstat() or fcntl() failed: errorNumber() tells why
        notRegular,    // errorNumber() is EISDIR for a folder, else EINVAL
    };

    static RegularFile open(const std::filesystem::path& path);
    // `name` in the open folder `folder`, without following a symbolic link (which is refused).
    static RegularFile openInFolder(int folder, const std::filesystem::path& name);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    explicit operator bool() const { return mFailure == Failure::none; }
    Failure failure() const { return mFailure; }
    int errorNumber() const { return mErrorNumber; }
    // "cannot open <path>: <reason>", "cannot read <path>: <reason>" or "<path> is not a regular
    // file"; empty when the file is open.
    std::string problem(const std::filesystem::path& path) const;

    // -1 unless the file is open.
    int descriptor() const { return mDescriptor; }
    std::int64_t size() const { return mSize; }
    std::time_t modified() const { return mModified; }

private:
    RegularFile() = default;
    static RegularFile openWith(int folder, const char* name, int extraFlags);
    void close();

    int mDescriptor = -1;
    Failure mFailure = Failure::none;
    int mErrorNumber = 0;
    std::int64_t mSize = 0;
    std::time_t mModified = 0;
};

} // namespace tessaly::platform
