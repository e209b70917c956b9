#pragma once

#include "Platform/Foundation/ObserverToken.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessaly::platform {

class MainLoop;

// The notification folder is unsafe (not ours, open to others, not a folder) or a socket could
// not be made.
struct DistributedNotificationError : std::runtime_error {
    std::filesystem::path folder;
    DistributedNotificationError(std::filesystem::path folder, const std::string& message);
};

// Notifications by name only, between the processes of one user, with no daemon. Every process
// that observes binds one Unix datagram socket in a private folder (mode 0700, owned by the
// user); posting sends the name to every socket there. A socket whose process has gone is
// removed by the next post. Messages from another user are dropped, whatever reaches the socket.
// Names carry no payload and may coalesce: an observer re-reads whatever state the name stands
// for.
//
// A post also reaches observers in the posting process itself. Observers are called on the main
// loop, in the order they were added. Adding, removing and posting may happen on any thread.
class DistributedNotificationCenter {
    struct Impl;

public:
    using Block = std::function<void(const std::string& name)>;

    // Keeps an observer registered for as long as it lives. Destroying it, or assigning another
    // token to it, removes the observer; a delivery already queued on the main loop then skips it.
    using ObserverToken = platform::ObserverToken;

    static constexpr std::size_t kMaximumNameLength = 1024;

    // `folder` holds the sockets (made when missing). Callbacks run on `loop`, which must outlive
    // the centre. A process makes one on defaultFolder() in main() and hands it down.
    DistributedNotificationCenter(std::filesystem::path folder, MainLoop& loop);
    ~DistributedNotificationCenter();
    DistributedNotificationCenter(const DistributedNotificationCenter&) = delete;
    DistributedNotificationCenter& operator=(const DistributedNotificationCenter&) = delete;

    // "$XDG_RUNTIME_DIR/tessaly-notify", or "/tmp/tessaly-notify-<uid>" without a runtime folder.
    static std::filesystem::path defaultFolder();

    const std::filesystem::path& folder() const;

    // Calls `block` on the main loop for every notification named `name` (non-empty, at most
    // kMaximumNameLength bytes). The first observer binds this process's socket. Throws
    // DistributedNotificationError when the folder is unsafe or the socket cannot be bound.
    [[nodiscard]] ObserverToken addObserver(std::string name, Block block);

    // Sends `name` to every observing process, this one included. Nobody listening is not an
    // error. Throws DistributedNotificationError when the folder is unsafe.
    void post(std::string_view name);

private:
    std::shared_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
