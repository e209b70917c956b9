#include "TessalyApp/Sound/SpotifyRemote.hpp"

#include "TessalyApp/Sound/MprisSpotifyRemote.hpp"

namespace tessaly {

std::shared_ptr<SpotifyRemote> SpotifyRemote::makeDefault() {
    return std::make_shared<MprisSpotifyRemote>();
}

} // namespace tessaly
