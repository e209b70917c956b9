/*
 * Picks one lyrics record out of a search answer and turns it into a lookup result; it also cuts
 * titles and artist names down to their main part. best() filters and sorts the records, then
 * hands the winner to result(), which parses its LRC text. Nothing is kept between calls except
 * the two compiled patterns in simplifiedTitle().
 */
#include "TessalyApp/LockScreen/LyricsRanking.hpp"

#include "Platform/Foundation/RegularExpression.hpp"
#include "TessalyApp/LockScreen/LRCParser.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaly {

using namespace platform;

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string lowered(std::string_view text) {
    return LyricsRanking::lowercased(text);
}

// ASCII lower case keeps byte offsets, so a separator found in it can be cut from the original.
std::string asciiLowered(std::string_view text) {
    std::string result(text);
    for (auto& c : result)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return result;
}

bool hasSynced(const LyricsRecord& record) {
    return record.syncedLyrics && !record.syncedLyrics->empty();
}

} // namespace

std::string LyricsRanking::lowercased(std::string_view text) {
    std::string result;
    // The root locale gives every user the same result; under Turkish rules "I" would become a
    // dotless i.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(result);
    return result;
}

std::optional<LyricsLookupResult> LyricsRanking::result(const LyricsRecord& record) {
    // Synced text takes precedence over the instrumental flag: text that parses to no lines gives
    // no result, even for a record marked instrumental.
    if (hasSynced(record)) {
        auto lyrics = LRCParser::parse(*record.syncedLyrics);
        if (lyrics.lines.empty()) return std::nullopt;
        return LyricsLookupResult::synced(std::move(lyrics));
    }
    if (record.instrumental.value_or(false)) return LyricsLookupResult::instrumental();
    return std::nullopt;
}

std::optional<LyricsLookupResult> LyricsRanking::best(const std::vector<LyricsRecord>& records,
                                                      const LyricsQuery& query) {
    const bool hasDuration = query.duration && *query.duration > 0;
    const auto distance = [&](const LyricsRecord& record) {
        // Dereferences the query's duration, so test hasDuration before calling. A record without
        // a length counts as infinitely far: it sorts behind those with one, and two such records
        // tie.
        if (!record.duration) return std::numeric_limits<double>::infinity();
        return std::abs(*record.duration - *query.duration);
    };
    std::vector<const LyricsRecord*> candidates;
    for (const auto& record : records) {
        if (!hasSynced(record)) continue;
        // For a 200 s query a 203 s record stays and a 205 s one goes; a record of unknown length
        // stays too.
        if (hasDuration && record.duration && distance(record) > 4) continue;
        candidates.push_back(&record);
    }
    if (candidates.empty()) {
        const bool instrumental = std::any_of(records.begin(), records.end(), [](const auto& r) {
            return r.instrumental.value_or(false);
        });
        if (instrumental) return LyricsLookupResult::instrumental();
        return std::nullopt;
    }
    const std::string album = lowered(query.album);
    const auto albumMatches = [&](const LyricsRecord* record) {
        return record->albumName && lowered(*record->albumName) == album;
    };
    // Stable: ties keep the service's order.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const auto* a, const auto* b) {
        if (!album.empty() && albumMatches(a) != albumMatches(b)) return albumMatches(a);
        if (hasDuration && distance(*a) != distance(*b)) return distance(*a) < distance(*b);
        return false;
    });
    return result(*candidates.front());
}

std::string LyricsRanking::simplifiedTitle(std::string_view title) {
    static const auto brackets = RegularExpression::make(R"(\s*[\(\[][^\)\]]*[\)\]])");
    static const auto dashTail = RegularExpression::make(R"(\s+-\s+.*$)");
    // Brackets go before the dash tail: "Song (Live - 2011)" becomes "Song", while cutting the
    // tail first would leave "Song (Live". The dash needs space on both sides, so "Anti-Hero"
    // stays whole.
    const std::string withoutBrackets = brackets.replacingMatches(title, "");
    const std::string withoutTail = dashTail.replacingMatches(withoutBrackets, "");
    const auto result = trimmed(withoutTail);
    // A title that is all brackets, such as "(Intro)", would end up empty, so the original is
    // kept.
    return result.empty() ? std::string(title) : std::string(result);
}

std::string LyricsRanking::primaryArtist(std::string_view artist) {
    std::string text(artist);
    // Each separator is searched in what the earlier cuts left: "A, B & C" is already "A" when " &
    // " is tried.
    for (const std::string_view separator : {",", " & ", " feat.", " ft.", " x ", " e "}) {
        const auto found = asciiLowered(text).find(separator);
        if (found != std::string::npos) text.erase(found);
    }
    const auto result = trimmed(text);
    return result.empty() ? std::string(artist) : std::string(result);
}

} // namespace tessaly
