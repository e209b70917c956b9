#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaly::platform {

// A connected Unix stream socket (a compositor's IPC), closed when dropped. Every read and write
// gives up after `timeout` seconds, so a compositor that stops answering cannot hold its reader
// for longer. Move-only; used by one thread at a time.
class UnixStream {
public:
    // None when nothing listens at `path`.
    [[nodiscard]] static std::optional<UnixStream> connect(const std::string& path,
                                                           double timeout = 1.0);

    UnixStream(UnixStream&& other) noexcept;
    UnixStream& operator=(UnixStream&& other) noexcept;
    UnixStream(const UnixStream&) = delete;
    UnixStream& operator=(const UnixStream&) = delete;
    ~UnixStream();

    int descriptor() const { return mDescriptor; }
    // False when the peer is gone or the time ran out.
    [[nodiscard]] bool writeAll(std::string_view bytes);
    // Exactly `count` bytes; none when the peer closed first or the time ran out.
    [[nodiscard]] std::optional<std::string> read(std::size_t count);
    // Everything until the peer closes; none when the time ran out first.
    [[nodiscard]] std::optional<std::string> readToEnd();
    // Reads and drops what has arrived, without waiting; false once the peer has closed.
    [[nodiscard]] bool discardAvailable();

private:
    explicit UnixStream(int descriptor) : mDescriptor(descriptor) {}
    int mDescriptor = -1;
};

} // namespace tessaly::platform
