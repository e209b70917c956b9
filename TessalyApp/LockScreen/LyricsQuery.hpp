#pragma once

#include "TessalyApp/LockScreen/SyncedLyrics.hpp"

#include <optional>
#include <string>
#include <variant>

namespace tessaly {

// What the lyrics of one track are looked up by.
struct LyricsQuery {
    std::string title;
    std::string artist;
    std::string album;
    std::optional<double> duration; // seconds, the track's length when known
    bool operator==(const LyricsQuery&) const = default;
};

// The answer of a lookup that did not fail.
struct LyricsLookupResult {
    struct Instrumental {
        bool operator==(const Instrumental&) const = default;
    };
    struct NotFound {
        bool operator==(const NotFound&) const = default;
    };
    std::variant<SyncedLyrics, Instrumental, NotFound> value;

    static LyricsLookupResult synced(SyncedLyrics lyrics) { return {std::move(lyrics)}; }
    static LyricsLookupResult instrumental() { return {Instrumental{}}; }
    static LyricsLookupResult notFound() { return {NotFound{}}; }
    bool operator==(const LyricsLookupResult&) const = default;
};

// One record of the lyrics service; every field may be absent.
struct LyricsRecord {
    std::optional<std::string> trackName;
    std::optional<std::string> artistName;
    std::optional<std::string> albumName;
    std::optional<double> duration; // seconds
    std::optional<bool> instrumental;
    std::optional<std::string> syncedLyrics; // LRC text
    bool operator==(const LyricsRecord&) const = default;
};

} // namespace tessaly
