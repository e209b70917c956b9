#pragma once

#include "Platform/Foundation/MainLoop.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tessaly::platform {

// Calls on media players through MPRIS on the session bus.
namespace MprisClient {

// Calls `method` of "org.mpris.MediaPlayer2.Player" on the player `busName` at
// "/org/mpris/MediaPlayer2", with one string argument when given. No value when it was done;
// otherwise why not (no session bus, no such player, the player's error, no answer within a few
// seconds). Waits for the answer: any thread but the main one.
std::optional<std::string> call(const std::string& busName, const std::string& method,
                                const std::optional<std::string>& argument = std::nullopt);

// The same call made on a thread of its own, so that nothing waits for the player; `done` gets
// call()'s result on `loop`, and is dropped when the loop has ended by then.
void callAsync(MainLoopHandle loop, const std::string& busName, const std::string& method,
               const std::optional<std::string>& argument, std::function<void(std::optional<std::string>)> done);

} // namespace MprisClient

} // namespace tessaly::platform
