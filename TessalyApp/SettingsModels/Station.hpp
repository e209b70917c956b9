#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// A station's stored form could not be read.
struct StationCodingError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A music station: a YouTube playlist or video, or a Spotify playlist, album or track.
struct Station {
    // What to play.
    struct Source {
        enum class Case { youtubePlaylist, youtubeVideo, spotify };
        Case which = Case::youtubePlaylist;
        std::string kind; // spotify only: one of spotifyKinds()
        std::string id;
        bool operator==(const Source&) const = default;

        static Source youtubePlaylist(std::string id) { return {.which = Case::youtubePlaylist, .id = std::move(id)}; }
        static Source youtubeVideo(std::string id) { return {.which = Case::youtubeVideo, .id = std::move(id)}; }
        static Source spotify(std::string kind, std::string id) {
            return {.which = Case::spotify, .kind = std::move(kind), .id = std::move(id)};
        }

        // "playlist", "album", "track".
        static const std::vector<std::string>& spotifyKinds();
        // 1 to 64 ASCII letters, digits, "-" or "_".
        static bool isToken(std::string_view text);
        // A source from a pasted Spotify URI or Spotify or YouTube web link; none for anything else.
        [[nodiscard]] static std::optional<Source> fromLink(std::string_view link);

        // A stable key: "ytl-<id>", "ytv-<id>" or "sp-<kind>-<id>".
        std::string identity() const;
        // The public web page of the item (secure scheme).
        std::optional<std::string> webURL() const;
    };

    std::string id; // a built-in name, or "custom-" + the source's identity
    std::string title;
    std::string subtitle;
    Source source;
    bool operator==(const Station&) const = default;

    // The six built-in Spotify playlists, in order.
    static const std::vector<Station>& builtIn();

    // The stored form: a JSON array of stations. Both throw StationCodingError (encoding: for
    // text that is not UTF-8).
    static std::string encode(const std::vector<Station>& stations);
    [[nodiscard]] static std::vector<Station> decode(std::string_view json);
};

} // namespace tessaly
