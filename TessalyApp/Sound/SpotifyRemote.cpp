/*
 * Binds the abstract remote to its MPRIS implementation, so callers need to know only the
 * interface.
 */
#include "TessalyApp/Sound/SpotifyRemote.hpp"

#include "TessalyApp/Sound/MprisSpotifyRemote.hpp"

namespace tessaly {

std::shared_ptr<SpotifyRemote> SpotifyRemote::makeDefault(platform::MainLoopHandle loop) {
    return std::make_shared<MprisSpotifyRemote>(std::move(loop));
}

} // namespace tessaly
