#pragma once

#include "TessalyApp/LockScreen/NowPlayingHelper.hpp"

#include <string>
#include <vector>

namespace tessaly::testing {

// A helper that runs the stand-in program with these arguments (see
// tools/tessaly-fake-now-playing).
inline NowPlayingHelper::Locator fakeNowPlaying(std::vector<std::string> arguments) {
    return [arguments]() -> std::optional<NowPlayingHelper::Program> {
        return NowPlayingHelper::Program{.executable = std::string(TESSALY_TOOLS_DIR) +
                                                       "/tessaly-fake-now-playing",
                                         .arguments = arguments};
    };
}

} // namespace tessaly::testing
