/*
 * Checks which record of a lyrics search wins and what a single record turns into, together with
 * the shortening of titles and artist names. The builder makes records whose lyric text names
 * them, and firstLine() boils a result down to one string, so a table row can state its winner as
 * plain text.
 */
#include "TessalyApp/LockScreen/LyricsRanking.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// The time tag gives the text one line at 1 s; text without a tag yields no lines.
LyricsRecord syncedRecord(std::string text, std::optional<double> duration = std::nullopt,
                          std::optional<std::string> album = std::nullopt) {
    return {.albumName = std::move(album),
            .duration = duration,
            .syncedLyrics = "[00:01.00]" + std::move(text)};
}

std::string firstLine(const std::optional<LyricsLookupResult>& result) {
    if (!result) return "<none>";
    if (const auto* lyrics = std::get_if<SyncedLyrics>(&result->value))
        return lyrics->lines.front().text;
    if (std::holds_alternative<LyricsLookupResult::Instrumental>(result->value))
        return "<instrumental>";
    return "<not found>";
}

TEST(LyricsRanking, BestRecordOfASearch) {
    struct Case {
        const char* name;
        std::vector<LyricsRecord> records;
        LyricsQuery query;
        std::string expected;
    };
    // For a query of 203 s, 198 is 5 s off and dropped, 205 at 2 s off beats 200 at 3 s, and 207
    // at exactly 4 s still passes. An album match, ignoring letter case, outranks length: BLUE at
    // 3 s off beats an exact 205. In the last row the chosen record has no tagged lines, and the
    // ranking ends there instead of trying the next record.
    const Case cases[] = {
        {"5 s off is dropped",
         {syncedRecord("198", 198), syncedRecord("205", 205)},
         {.duration = 203},
         "205"},
        {"nearest length wins",
         {syncedRecord("200", 200), syncedRecord("205", 205)},
         {.duration = 203},
         "205"},
        {"exactly 4 s passes", {syncedRecord("207", 207)}, {.duration = 203}, "207"},
        {"album before length",
         {syncedRecord("other", 205, "Other"), syncedRecord("blue", 208, "BLUE")},
         {.album = "Blue", .duration = 205},
         "blue"},
        {"no length counts as furthest",
         {syncedRecord("unknown"), syncedRecord("204", 204)},
         {.duration = 203},
         "204"},
        {"without a query length the service's order holds",
         {syncedRecord("first", 100), syncedRecord("second", 203)},
         {},
         "first"},
        {"only an instrumental mark",
         {{.instrumental = false}, {.instrumental = true}},
         {},
         "<instrumental>"},
        {"nothing usable", {{.trackName = "plain"}}, {}, "<none>"},
        {"first candidate without lines ends the ranking",
         {{.duration = 203, .syncedLyrics = "no tags"}, syncedRecord("later", 203)},
         {.duration = 203},
         "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firstLine(LyricsRanking::best(c.records, c.query)), c.expected) << c.name;
}

TEST(LyricsRanking, RecordToResult) {
    EXPECT_EQ(firstLine(LyricsRanking::result(syncedRecord("x"))), "x");
    EXPECT_EQ(firstLine(LyricsRanking::result({.instrumental = true})), "<instrumental>");
    // Text without lines gives no result even though the instrumental mark is set: the text
    // decides before the mark.
    EXPECT_EQ(firstLine(LyricsRanking::result({.instrumental = true, .syncedLyrics = "no tags"})),
              "<none>");
    EXPECT_EQ(firstLine(LyricsRanking::result({.instrumental = false})), "<none>");
}

TEST(LyricsRanking, SimplifiedTitlesAndPrimaryArtists) {
    // "(Intro)" stays whole because cutting the brackets would leave an empty title, and the
    // hyphen in "Half-Time" is no separator because it has no spaces round it.
    const std::pair<const char*, const char*> titles[] = {
        {"Song (Live) [Remastered] - 2011 Version", "Song"},
        {"(Intro)", "(Intro)"},
        {"Plain", "Plain"},
        {"Half-Time", "Half-Time"},
        {"  Spaced\t", "Spaced"},
    };
    for (const auto& [in, out] : titles)
        EXPECT_EQ(LyricsRanking::simplifiedTitle(in), out) << in;
    // A separator needs a name before it, so the leading X and the leading comma cut nothing.
    const std::pair<const char*, const char*> artists[] = {
        {"A, B & C", "A"},    {"Alpha feat. Beta", "Alpha"},      {"Alpha FT. Beta", "Alpha"},
        {"Ana e Bia", "Ana"}, {"X Ambassadors", "X Ambassadors"}, {"Tom x Jerry", "Tom"},
        {", Lead", ", Lead"},
    };
    for (const auto& [in, out] : artists)
        EXPECT_EQ(LyricsRanking::primaryArtist(in), out) << in;
}

} // namespace
} // namespace tessaly
