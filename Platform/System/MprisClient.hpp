#pragma once

#include "Platform/Foundation/MainLoop.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {

// Calls on media players through MPRIS on the session bus: one at a time, in the order they were
// made, on one connection of the client's own that a worker thread holds (PeerWorker; opened at the
// first call, opened again when the bus closed it), so nothing waits for a player and two quick
// commands reach it in order.
class MprisClient {
public:
    // Answers come on `loop`.
    explicit MprisClient(MainLoopHandle loop);
    ~MprisClient();
    MprisClient(const MprisClient&) = delete;
    MprisClient& operator=(const MprisClient&) = delete;

    // Calls `method` of "org.mpris.MediaPlayer2.Player" on the player `busName` at
    // "/org/mpris/MediaPlayer2", with one string argument when given. `done` gets no value when
    // it was done; otherwise why not (no session bus, no such player, the player's error, no
    // answer within a few seconds). Dropped when the loop has ended by then.
    void call(const std::string& busName, const std::string& method, const std::optional<std::string>& argument,
              std::function<void(std::optional<std::string>)> done);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
