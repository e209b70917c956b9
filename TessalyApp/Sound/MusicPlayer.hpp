#pragma once

#include "TessalyApp/SettingsModels/Station.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {
class UrlOpener;
}

namespace tessaly {

class SpotifyRemote;
class YouTubePanel;

// Plays one music station at a time: a Spotify station in the Spotify application (or, without
// it, its web page in the browser), a YouTube station in the embedded player of a small floating
// panel, made on first use and kept. Every change of `playing` calls `onChange` once; starting a
// station stops the one before. Failures of the services are not reported: `playing` is set
// anyway. Main thread only.
class MusicPlayer {
public:
    struct Services {
        std::shared_ptr<platform::UrlOpener> opener;
        std::shared_ptr<SpotifyRemote> spotify;
        std::function<std::shared_ptr<YouTubePanel>()> makePanel;
    };

    // The page's base address: the product's own web page.
    static constexpr std::string_view kBaseURL = "https://tessaly.app/";

    explicit MusicPlayer(Services services);
    virtual ~MusicPlayer() = default;

    virtual void play(const Station& station);
    virtual void stop();

    const std::optional<Station>& playing() const { return mPlaying; }
    std::function<void()> onChange;

    bool hasSpotify() const;
    // How the YouTube panel is made, on first use (the shell sets it once it has a window server).
    void setPanelMaker(std::function<std::shared_ptr<YouTubePanel>()> maker) {
        mServices.makePanel = std::move(maker);
    }
    const std::shared_ptr<YouTubePanel>& panel() const { return mPanel; }

    // The embed address of a YouTube source; none for other sources or ids that are not tokens.
    static std::optional<std::string> embedURL(const Station::Source& source);
    // The page that holds the embedded player.
    static std::string embedPage(const std::string& embedAddress);

protected:
    // Records what plays and tells the owner.
    void setPlaying(std::optional<Station> station);

private:
    void showYouTube(const Station& station);
    void playSpotify(const Station& station);
    void panelWillClose();

    Services mServices;
    std::optional<Station> mPlaying;
    std::shared_ptr<YouTubePanel> mPanel;
    // Held by the player alone: answers that come after it has gone see it expired.
    std::shared_ptr<void> mAlive = std::make_shared<int>(0);
};

} // namespace tessaly
