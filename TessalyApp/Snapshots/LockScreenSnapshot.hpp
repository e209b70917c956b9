#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tessaly::platform {
class IsolatedDecoder;
class MainLoop;
}

namespace tessaly {

// The cards shown over the lock screen in five configurations, dark, over the first built-in
// picture: with a sample track and synced lyrics, or (live) with what the session is playing.
namespace LockScreenSnapshot {

std::vector<std::string> names(bool live);

// Makes `folder` (with its parents), writes the five pictures and returns their paths in order.
// Live mode follows the session's player on `loop` for up to 8 s before drawing. Outside pictures
// are read with `pictureDecoder`.
std::vector<std::string> render(const std::string& folder, bool live, platform::MainLoop& loop,
                                const std::shared_ptr<platform::IsolatedDecoder>& pictureDecoder);

} // namespace LockScreenSnapshot

} // namespace tessaly
