/*
 * Routes a station either to Spotify commands or to a web page in a panel, and keeps mPlaying as
 * the record of what was started. play() runs stop() first, and stop() reads mPlaying to decide
 * whether Spotify needs a pause, so the record is cleared only after that. Starting a station
 * therefore calls onChange twice: once with nothing playing, then with the new station. When the
 * panel reports its own closing, panelWillClose() clears the same record.
 */
#include "TessalyApp/Sound/MusicPlayer.hpp"

#include "Platform/System/UrlOpener.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Sound/SpotifyRemote.hpp"
#include "TessalyApp/Sound/YouTubePanel.hpp"

namespace tessaly {
namespace {

constexpr std::string_view kEmbedHost = "https://www.youtube-nocookie.com";
constexpr std::string_view kEmbedOptions = "autoplay=1&playsinline=1&rel=0";

} // namespace

MusicPlayer::MusicPlayer(Services services) : mServices(std::move(services)) {}

bool MusicPlayer::hasSpotify() const {
    return mServices.spotify && mServices.spotify->isInstalled();
}

void MusicPlayer::setPlaying(std::optional<Station> station) {
    // Stored before the call, so a listener that reads playing() sees the new value.
    mPlaying = std::move(station);
    if (onChange) onChange();
}

void MusicPlayer::play(const Station& station) {
    stop();
    if (station.source.which == Station::Source::Case::spotify)
        playSpotify(station);
    else
        showYouTube(station);
    setPlaying(station);
}

void MusicPlayer::stop() {
    if (mPlaying && mPlaying->source.which == Station::Source::Case::spotify && hasSpotify())
        mServices.spotify->run("pause", {});
    // The panel is hidden and kept, so its page is replaced first; otherwise the embedded player
    // would stay loaded out of sight.
    if (mPanel) {
        mPanel->loadEmptyPage();
        mPanel->orderOut();
    }
    setPlaying(std::nullopt);
}

std::optional<std::string> MusicPlayer::embedURL(const Station::Source& source) {
    // The id goes unescaped into the address and from there into the HTML of embedPage(), so
    // anything but a token is refused.
    if (!Station::Source::isToken(source.id)) return std::nullopt;
    switch (source.which) {
    case Station::Source::Case::youtubeVideo:
        return std::string(kEmbedHost) + "/embed/" + source.id + "?" + std::string(kEmbedOptions);
    case Station::Source::Case::youtubePlaylist:
        // The list already opens the query, so the options follow with "&" where a video needs
        // "?": the id abc gives videoseries?list=abc&autoplay=1 and the rest.
        return std::string(kEmbedHost) + "/embed/videoseries?list=" + source.id + "&" +
               std::string(kEmbedOptions);
    case Station::Source::Case::spotify:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string MusicPlayer::embedPage(const std::string& embedAddress) {
    return "<!doctype html><html><head><meta name=\"referrer\" "
           "content=\"strict-origin-when-cross-origin\">\n"
           "<style>html,body{margin:0;height:100%;background:#000;overflow:hidden}"
           "iframe{border:0;width:100%;height:100%}</style></head>\n"
           "<body><iframe src=\"" +
           embedAddress +
           "\" allow=\"autoplay; encrypted-media; picture-in-picture\"\n"
           "referrerpolicy=\"strict-origin-when-cross-origin\" "
           "allowfullscreen></iframe></body></html>";
}

void MusicPlayer::showYouTube(const Station& station) {
    const auto address = embedURL(station.source);
    if (!address) return;
    if (!mPanel && mServices.makePanel) {
        mPanel = mServices.makePanel();
        if (mPanel) {
            // The panel belongs to the player, which outlives it; the closure only borrows.
            mPanel->onClose = [this] { panelWillClose(); };
        }
    }
    if (!mPanel) return;
    mPanel->setTitle(L(station.title) + " · YouTube");
    // A page loaded from a string takes its address from the base URL, and the page's referrer
    // policy sends that origin to the embed host.
    mPanel->loadPage(embedPage(*address), std::string(kBaseURL));
    mPanel->orderFront();
}

void MusicPlayer::playSpotify(const Station& station) {
    const auto& source = station.source;
    // Without the application, or when it does not answer, the station's web page opens in the
    // browser (the service's site hands it on to the application where there is one).
    const auto page = source.webURL();
    if (hasSpotify() && Station::Source::isToken(source.kind) && Station::Source::isToken(source.id)) {
        // Kind playlist and id abc give the command play track "spotify:playlist:abc". Both parts
        // land inside the quotes, hence the token tests above.
        const auto uri = "spotify:" + source.kind + ":" + source.id;
        // The answer comes later; a player gone by then opens nothing.
        mServices.spotify->run("play track \"" + uri + "\"",
                               [alive = std::weak_ptr<void>(mAlive), opener = mServices.opener, page](bool played) {
                                   if (!played && !alive.expired() && page && opener) opener->open(*page);
                               });
        return;
    }
    if (page && mServices.opener) mServices.opener->open(*page);
}

void MusicPlayer::panelWillClose() {
    if (mPanel) mPanel->loadEmptyPage();
    setPlaying(std::nullopt);
}

} // namespace tessaly
