/*
 * Reads stations from pasted links and converts them to and from their stored JSON. fromLink()
 * sends "spotify:" text to the URI reader and the rest through parseAddress(), whose host decides
 * between the Spotify and the YouTube reader; each reader gives a source only when its id passes
 * isToken(). Stored stations skip that check on decoding, so webURL() repeats it before building
 * an address. sourceJson() and sourceFrom() must agree on their key names, or saved stations no
 * longer load.
 */
#include "TessalyApp/SettingsModels/Station.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace tessaly {
namespace {

constexpr std::string_view kYouTubeHosts[] = {"youtube.com", "youtube-nocookie.com", "youtu.be"};
// Must also stand in kYouTubeHosts, because fromYouTubeAddress() turns away unlisted hosts before
// it looks for a short link.
constexpr std::string_view kShortLinkHost = "youtu.be";
constexpr std::string_view kSpotifyDomain = "spotify.com";

// The size test comes first because the subtraction would wrap round for a text shorter than the
// ending.
bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trimmedLink(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Empty pieces are dropped: "/a//b/" split at "/" gives "a" and "b", and an empty text gives no
// pieces.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // After a trailing separator `start` equals the size; substr() still allows that, find() finds
    // nothing and the loop ends.
    while (start <= text.size()) {
        const auto end = text.find(separator, start);
        const auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) pieces.emplace_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

// Turns "%41b" into "Ab" and refuses the whole text when a "%" lacks its two hex digits. A "+"
// stays a plus sign.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits are tested before std::stoi, which would throw on text that is no number. In
        // "a%4" the "%" is at 1 and the size is 3, so 1 + 2 >= 3 refuses it.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

// The parts of a web address that links are judged by.
struct Address {
    std::string host; // lower case
    std::vector<std::string> pathPieces;
    // Kept in link order with repeated names, so firstQueryItem() can settle duplicates in favour
    // of the first.
    std::vector<std::pair<std::string, std::string>> query;

    // An item that is present without a value gives an empty string; none means the name does not
    // occur.
    std::optional<std::string> firstQueryItem(std::string_view name) const {
        for (const auto& [key, value] : query)
            if (key == name) return value;
        return std::nullopt;
    }
};

std::optional<Address> parseAddress(std::string_view text) {
    // Refuses blanks and control characters. Without the cast, bytes of UTF-8 text would be
    // negative where char is signed and would be refused too.
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
    for (const char c : text.substr(0, schemeEnd))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    auto rest = text.substr(schemeEnd + 3);
    // The fragment goes before the query is looked for, since a "?" after the "#" belongs to the
    // fragment.
    if (const auto fragment = rest.find('#'); fragment != std::string_view::npos) rest = rest.substr(0, fragment);
    std::string_view query;
    if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    const auto slash = rest.find('/');
    auto authority = rest.substr(0, slash);
    // Browsers end the authority at a backslash as at a slash: "a.example\@b.example" is a link
    // to a.example, not b.example. Such a link is refused rather than read either way.
    if (authority.find('\\') != std::string_view::npos) return std::nullopt;
    const auto path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
    if (authority.empty()) return std::nullopt;

    Address address;
    for (const char c : authority) address.host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Splitting comes before decoding, so an encoded "%2F" stays inside its piece instead of
    // making a new one.
    for (const auto& piece : split(path, '/')) {
        auto decoded = percentDecoded(piece);
        if (!decoded) return std::nullopt;
        address.pathPieces.push_back(std::move(*decoded));
    }
    for (const auto& item : split(query, '&')) {
        // The first "=" divides name from value: "a=b=c" gives "a" and "b=c". Without one, the
        // whole item is the name and the value is empty.
        const auto equals = item.find('=');
        auto name = percentDecoded(std::string_view(item).substr(0, equals));
        auto value = equals == std::string::npos ? std::optional<std::string>("")
                                                 : percentDecoded(std::string_view(item).substr(equals + 1));
        if (!name || !value) return std::nullopt;
        address.query.emplace_back(std::move(*name), std::move(*value));
    }
    return address;
}

bool isSpotifyKind(std::string_view kind) {
    const auto& kinds = Station::Source::spotifyKinds();
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Kind and id are the last two pieces, so "spotify:user:me:playlist:abc" reads the same as
// "spotify:playlist:abc". The minimum of three pieces keeps the index below in range.
std::optional<Station::Source> fromSpotifyUri(std::string_view text) {
    const auto pieces = split(text, ':');
    if (pieces.size() < 3) return std::nullopt;
    const auto& kind = pieces[pieces.size() - 2];
    const auto& id = pieces.back();
    if (!isSpotifyKind(kind) || !Station::Source::isToken(id)) return std::nullopt;
    return Station::Source::spotify(kind, id);
}

// Searches the path from its end for a kind and takes the piece after it as the id:
// "/intl-de/track/abc" gives the track "abc". The first kind met decides; if its id is missing or
// no token, the link is refused.
std::optional<Station::Source> fromSpotifyAddress(const Address& address) {
    const auto& pieces = address.pathPieces;
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        if (!isSpotifyKind(*piece)) continue;
        if (piece == pieces.rbegin()) return std::nullopt; // nothing follows the kind
        // In a reverse walk std::prev steps towards the end of the path. The test above excludes
        // the last piece, which has no such neighbour.
        const auto& id = *std::prev(piece);
        if (!Station::Source::isToken(id)) return std::nullopt;
        return Station::Source::spotify(*piece, id);
    }
    return std::nullopt;
}

// The domain itself or a name under it ("www.x.com" for "x.com", never "notx.com").
bool isInDomain(std::string_view host, std::string_view domain) {
    return host == domain || endsWith(host, "." + std::string(domain));
}

bool isYouTubeHost(std::string_view host) {
    return std::any_of(std::begin(kYouTubeHosts), std::end(kYouTubeHosts),
                       [host](std::string_view known) { return isInDomain(host, known); });
}

// The order of the tests decides links that name several things: "/watch?v=abc&list=xyz" is the
// playlist "xyz". A list or video id that is no token is passed over and the next form is tried.
std::optional<Station::Source> fromYouTubeAddress(const Address& address) {
    if (!isYouTubeHost(address.host)) return std::nullopt;
    if (const auto list = address.firstQueryItem("list"); list && Station::Source::isToken(*list))
        return Station::Source::youtubePlaylist(*list);
    const auto& pieces = address.pathPieces;
    // A plain ending test is enough here, as the host has already passed isYouTubeHost().
    if (endsWith(address.host, kShortLinkHost) && !pieces.empty() && Station::Source::isToken(pieces.front()))
        return Station::Source::youtubeVideo(pieces.front());
    if (const auto video = address.firstQueryItem("v"); video && Station::Source::isToken(*video))
        return Station::Source::youtubeVideo(*video);
    if (pieces.size() == 2 && (pieces[0] == "embed" || pieces[0] == "live" || pieces[0] == "shorts") &&
        Station::Source::isToken(pieces[1]))
        return Station::Source::youtubeVideo(pieces[1]);
    return std::nullopt;
}

// The nested braces make objects, because the library reads a list of pairs that start with a
// string as one: a video "abc" becomes {"youtubeVideo":{"_0":"abc"}}.
nlohmann::json sourceJson(const Station::Source& source) {
    switch (source.which) {
    case Station::Source::Case::youtubePlaylist: return {{"youtubePlaylist", {{"_0", source.id}}}};
    case Station::Source::Case::youtubeVideo: return {{"youtubeVideo", {{"_0", source.id}}}};
    case Station::Source::Case::spotify: return {{"spotify", {{"kind", source.kind}, {"id", source.id}}}};
    }
    // Reached only if `which` holds a value outside the enumeration; the result is a JSON null,
    // which sourceFrom() refuses.
    return {};
}

// Testing kind and presence first means a bad document ends in StationCodingError, not in one of
// the JSON library's own exceptions.
std::string stringMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object.at(key).is_string())
        throw StationCodingError(std::string("No string value for the key \"") + key + "\".");
    return object.at(key).get<std::string>();
}

Station::Source sourceFrom(const nlohmann::json& object) {
    if (!object.is_object()) throw StationCodingError("A station's source is not an object.");
    int found = 0;
    // Counts the known keys alone: other keys are ignored, while none or two of the known ones
    // make the source ambiguous and are refused.
    for (const char* key : {"youtubePlaylist", "youtubeVideo", "spotify"}) found += object.contains(key) ? 1 : 0;
    if (found != 1) throw StationCodingError("Invalid number of keys found, expected one.");
    if (object.contains("youtubePlaylist")) return Station::Source::youtubePlaylist(stringMember(object["youtubePlaylist"], "_0"));
    if (object.contains("youtubeVideo")) return Station::Source::youtubeVideo(stringMember(object["youtubeVideo"], "_0"));
    // With exactly one known key and the other two ruled out, "spotify" must be present, which []
    // on a constant object requires. Kind and id are taken as stored.
    const auto& spotify = object["spotify"];
    return Station::Source::spotify(stringMember(spotify, "kind"), stringMember(spotify, "id"));
}

} // namespace

const std::vector<std::string>& Station::Source::spotifyKinds() {
    static const std::vector<std::string> kinds = {"playlist", "album", "track"};
    return kinds;
}

// Such a text holds no "/", "?", "&" or "%", so webURL() can append it to an address without
// escaping. The ranges are written out to keep the test independent of the locale.
bool Station::Source::isToken(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::optional<Station::Source> Station::Source::fromLink(std::string_view link) {
    const auto text = trimmedLink(link);
    // Tested before a scheme is added, or the URI would be parsed as a web address with the host
    // "spotify". The prefix must be in lower case.
    if (text.starts_with("spotify:")) return fromSpotifyUri(text);
    std::string full(text);
    if (full.find("://") == std::string::npos) full = "https://" + full;
    const auto address = parseAddress(full);
    if (!address) return std::nullopt;
    if (isInDomain(address->host, kSpotifyDomain)) return fromSpotifyAddress(*address);
    return fromYouTubeAddress(*address);
}

// The prefix keeps kinds apart: a playlist and a video with the same id "abc" become "ytl-abc" and
// "ytv-abc".
std::string Station::Source::identity() const {
    switch (which) {
    case Case::youtubePlaylist: return "ytl-" + id;
    case Case::youtubeVideo: return "ytv-" + id;
    case Case::spotify: return "sp-" + kind + "-" + id;
    }
    return id;
}

std::optional<std::string> Station::Source::webURL() const {
    // Stored stations are read from the user's files: only tokens make an address.
    if (!isToken(id) || (which == Case::spotify && !isToken(kind))) return std::nullopt;
    switch (which) {
    case Case::youtubePlaylist: return "https://www.youtube.com/playlist?list=" + id;
    case Case::youtubeVideo: return "https://www.youtube.com/watch?v=" + id;
    case Case::spotify: return "https://open.spotify.com/" + kind + "/" + id;
    }
    return std::nullopt;
}

const std::vector<Station>& Station::builtIn() {
    // Built on the first call and kept until the program ends, so references to the list stay
    // valid.
    static const std::vector<Station> stations = [] {
        // WeatherPreset's sounds name these stations by id; a changed id must be changed there
        // too, or soundSummary() no longer finds the title.
        struct Row { const char *id, *title, *subtitle, *playlist; };
        const Row rows[] = {
            {"rainy-window", "Rainy Window", "Lo-fi beats to drift off to", "37i9dQZF1DWWQRwui0ExPn"},
            {"late-night-study", "Late Night Study", "Soft beats for the last pages", "37i9dQZF1DX8Uebhn9wzrS"},
            {"coffee-and-jazz", "Coffee & Jazz", "Warm keys, slow brushes", "37i9dQZF1DX0SM0LYsmbMT"},
            {"lofi-radio", "Lo-fi Radio", "Beats to relax and study to", "0vvXsWCC9xrXsKd4FyS8kM"},
            {"grey-afternoon", "Grey Afternoon", "Mellow loops for a quiet day", "37i9dQZF1DWYoYGBbGKurt"},
            {"corner-cafe", "Corner Café", "Lo-fi from the window seat", "37i9dQZF1DX9RwfGbeGQwP"},
        };
        std::vector<Station> list;
        for (const auto& row : rows)
            list.push_back({.id = row.id, .title = row.title, .subtitle = row.subtitle,
                            .source = Source::spotify("playlist", row.playlist)});
        return list;
    }();
    return stations;
}

std::string Station::encode(const std::vector<Station>& stations) {
    // Starting from an explicit array makes an empty list "[]"; a default JSON value would be
    // written as "null", which decode() refuses.
    auto array = nlohmann::json::array();
    for (const auto& station : stations)
        array.push_back({{"id", station.id}, {"title", station.title}, {"subtitle", station.subtitle},
                         {"source", sourceJson(station.source)}});
    try {
        return array.dump();
    } catch (const nlohmann::json::type_error& error) {
        // Text that is not UTF-8 has no JSON form.
        throw StationCodingError(error.what());
    }
}

// Reading is all or nothing: the first bad entry throws and no partial list is returned. "[]"
// gives an empty list, while an empty text is not JSON and throws.
std::vector<Station> Station::decode(std::string_view json) {
    // The `false` turns off the parser's exceptions; malformed text comes back as a discarded
    // value, tested next.
    const auto document = nlohmann::json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_array()) throw StationCodingError("The stations are not a JSON array.");
    std::vector<Station> stations;
    for (const auto& object : document) {
        if (!object.is_object() || !object.contains("source"))
            throw StationCodingError("No value for the key \"source\".");
        stations.push_back({.id = stringMember(object, "id"), .title = stringMember(object, "title"),
                            .subtitle = stringMember(object, "subtitle"), .source = sourceFrom(object["source"])});
    }
    return stations;
}

} // namespace tessaly
