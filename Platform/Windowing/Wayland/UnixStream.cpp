/*
 * Wraps one blocking Unix socket whose kernel time-outs, set once while connecting, bound every
 * later wait. Reads and writes loop over partial transfers and retry when a signal interrupts
 * them. Any other failure ends the call without telling how many bytes had passed, so the stream
 * may then stand in the middle of a message.
 */
#include "Platform/Windowing/Wayland/UnixStream.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

namespace tessaly::platform {

std::optional<UnixStream> UnixStream::connect(const std::string& path, double timeout) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the closing zero that the cleared address supplies: with
    // Linux's 108-byte sun_path, 107 bytes is the longest.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return std::nullopt;
    // Owns the descriptor from here, so a failed connect closes it on return.
    UnixStream stream(descriptor);
    timeval limit{};
    limit.tv_sec = time_t(timeout);
    // The fraction becomes microseconds: 0.5 gives 0 seconds and 500000 microseconds.
    limit.tv_usec = suseconds_t(std::lround((timeout - std::floor(timeout)) * 1e6));
    setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Set before connecting, because Linux applies the send time-out to connect as well.
    setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::nullopt;
    return stream;
}

UnixStream::UnixStream(UnixStream&& other) noexcept
    : mDescriptor(std::exchange(other.mDescriptor, -1)) {}

UnixStream& UnixStream::operator=(UnixStream&& other) noexcept {
    if (this != &other) {
        if (mDescriptor >= 0) ::close(mDescriptor);
        mDescriptor = std::exchange(other.mDescriptor, -1);
    }
    return *this;
}

UnixStream::~UnixStream() {
    if (mDescriptor >= 0) ::close(mDescriptor);
}

bool UnixStream::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE, which by
        // default ends the process.
        const auto written = ::send(mDescriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(std::size_t(written));
    }
    return true;
}

std::optional<std::string> UnixStream::read(std::size_t count) {
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        const auto got = ::recv(mDescriptor, bytes.data() + filled, count - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        filled += std::size_t(got);
    }
    return bytes;
}

std::optional<std::string> UnixStream::readToEnd() {
    std::string bytes;
    char chunk[8192];
    for (;;) {
        const auto got = ::recv(mDescriptor, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        bytes.append(chunk, std::size_t(got));
    }
}

bool UnixStream::discardAvailable() {
    char chunk[8192];
    for (;;) {
        const auto got = ::recv(mDescriptor, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) continue;
        // An emptied buffer means the connection still stands; other errors count as its loss.
        if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (got == 0) return false;
    }
}

} // namespace tessaly::platform
