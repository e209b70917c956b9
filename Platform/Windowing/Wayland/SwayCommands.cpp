/*
 * Runs each sway command as a job on the worker, which connects through the function given at
 * construction, and hands the outcome back on the main loop as a plain yes or no.
 */
#include "Platform/Windowing/Wayland/SwayCommands.hpp"

#include "Platform/Foundation/PeerWorker.hpp"
#include "Platform/Windowing/Wayland/SwayWindowList.hpp"
#include "Platform/Windowing/Wayland/UnixStream.hpp"

#include <utility>

namespace tessaly::platform {

namespace {

// How long sway has for each step of a command (connecting, each read and write).
constexpr double kSwayCommandLimit = 1.0;

} // namespace

SwayCommands::SwayCommands(std::string socketPath, MainLoopHandle loop)
    : mLoop(std::move(loop)),
      mWorker(std::make_unique<PeerWorker<UnixStream>>(
          "sway commands", kSwayCommandLimit, [path = std::move(socketPath)](double limit) -> std::unique_ptr<UnixStream> {
              auto stream = UnixStream::connect(path, limit);
              // Null tells the worker that no connection was made.
              return stream ? std::make_unique<UnixStream>(std::move(*stream)) : nullptr;
          })) {}

SwayCommands::~SwayCommands() = default;

void SwayCommands::focusWindowAt(double x, double y, std::function<void(bool)> done) {
    mWorker->call([x, y](UnixStream& sway, double) { return SwayWindowList::focusWindowAt(sway, x, y); }, mLoop,
                  [done = std::move(done)](std::optional<bool> focused) {
                      // A missing answer becomes false, the same as a spot with no window, so
                      // callers cannot tell the two apart.
                      if (done) done(focused.value_or(false));
                  });
}

} // namespace tessaly::platform
