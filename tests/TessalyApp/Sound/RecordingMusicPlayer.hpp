#pragma once

#include "TessalyApp/Sound/MusicPlayer.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// Records what it is asked to play instead of reaching Spotify or a web view.
class RecordingMusicPlayer final : public MusicPlayer {
public:
    RecordingMusicPlayer() : MusicPlayer(Services{}) {}
    void play(const Station& station) override {
        stop();
        played.push_back(station.id);
        setPlaying(station);
    }
    void stop() override {
        ++stops;
        setPlaying(std::nullopt);
    }
    std::vector<std::string> played;
    int stops = 0;
};

} // namespace tessaly
