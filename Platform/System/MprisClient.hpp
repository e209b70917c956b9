#pragma once

#include <optional>
#include <string>

namespace tessaly::platform {

// Calls on media players through MPRIS on the session bus. Main thread only; calls wait for the
// answer (a few seconds at most).
namespace MprisClient {

// Calls `method` of "org.mpris.MediaPlayer2.Player" on the player `busName` at
// "/org/mpris/MediaPlayer2", with one string argument when given. No value when it was done;
// otherwise why not (no session bus, no such player, the player's error).
std::optional<std::string> call(const std::string& busName, const std::string& method,
                                const std::optional<std::string>& argument = std::nullopt);

} // namespace MprisClient

} // namespace tessaly::platform
