#pragma once

#include "TessalyApp/LockScreen/LyricsQuery.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// Picks the best record of a search for a track and turns a record into a result.
namespace LyricsRanking {

// Synced lines when the record has any, else instrumental when it says so, else none.
[[nodiscard]] std::optional<LyricsLookupResult> result(const LyricsRecord& record);
// Among records with synced lyrics (within 4 s of the query's length, when known): the album
// matches first, then the nearest length, then the service's order. Without a candidate:
// instrumental when any record says so.
[[nodiscard]] std::optional<LyricsLookupResult> best(const std::vector<LyricsRecord>& records,
                                                     const LyricsQuery& query);
// "Song (Live) [Remastered] - 2011 Version" to "Song".
[[nodiscard]] std::string simplifiedTitle(std::string_view title);
// "A, B & C" to "A", "Alpha feat. Beta" to "Alpha".
[[nodiscard]] std::string primaryArtist(std::string_view artist);

// Unicode lower case without regard to the user's locale, for comparing albums and track keys.
[[nodiscard]] std::string lowercased(std::string_view text);

} // namespace LyricsRanking

} // namespace tessaly
