#pragma once

#include "Platform/Foundation/MainLoop.hpp"

#include <functional>
#include <memory>
#include <string>

namespace tessaly::platform {

class UnixStream;
template <typename Connection> class PeerWorker;

// The commands tessaly gives sway through its IPC socket (SWAYSOCK): one at a time, in the order
// given, on one connection that a worker thread holds (PeerWorker; opened at the first command,
// opened again when sway dropped it or let a command go unanswered for a second). Main thread.
class SwayCommands {
public:
    // Answers come on `loop`.
    SwayCommands(std::string socketPath, MainLoopHandle loop);
    ~SwayCommands();
    SwayCommands(const SwayCommands&) = delete;
    SwayCommands& operator=(const SwayCommands&) = delete;

    // Gives the keyboard to the topmost shown window at (x, y) of sway's layout (top-left logical
    // points). `done`, when given, gets whether a window took it (false too when sway did not
    // answer).
    void focusWindowAt(double x, double y, std::function<void(bool)> done = {});

private:
    MainLoopHandle mLoop;
    std::unique_ptr<PeerWorker<UnixStream>> mWorker;
};

} // namespace tessaly::platform
