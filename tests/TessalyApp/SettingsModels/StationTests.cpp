/*
 * Pins how pasted links become station sources, how sources turn into identities and web
 * addresses, and how station lists are stored as JSON. Links come from outside, so much of the
 * table is about refusing look-alike hosts and ids with unexpected characters. Decoding is strict
 * about the source, which must be exactly one known kind, and lenient about extra members.
 */
#include "TessalyApp/SettingsModels/Station.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using Source = Station::Source;

// A link has to pass on host, on path shape and on id. Where both a list and a video are present
// the playlist wins, as in v=abc&list=PL_1. A list with a bad id does not sink the link:
// list=bad.list&v=good gives the video "good", because the dot rules out the list id only.
TEST(Station, LinksGiveSources) {
    struct Case {
        std::string link;
        std::optional<Source> expected;
    };
    // 64 characters is the longest id accepted and 65 is refused, so this pair marks both sides of
    // the limit.
    const std::string long64(64, 'a');
    const std::string long65(65, 'a');
    const Case cases[] = {
        {"  spotify:album:AbC_12-x \n", Source::spotify("album", "AbC_12-x")},
        {"spotify:user:someone:playlist:P1", Source::spotify("playlist", "P1")},
        {"spotify:artist:XYZ", std::nullopt},
        {"spotify:playlist", std::nullopt},
        {"https://open.spotify.com/intl-de/playlist/ID9?si=tracking",
         Source::spotify("playlist", "ID9")},
        {"https://open.spotify.com/embed/track/T1", Source::spotify("track", "T1")},
        {"https://open.spotify.com/playlist", std::nullopt},
        {"https://spotify.com/track/T1", Source::spotify("track", "T1")},
        {"https://notspotify.com/track/T1", std::nullopt},
        {"https://open.evilspotify.com/track/T1", std::nullopt},
        {"https://open.spotify.com.evil.example/track/T1", std::nullopt},
        // A browser ends the host at the backslash: these go to evil.example.
        {"https://evil.example\\@www.youtube.com/watch?v=abc", std::nullopt},
        {"https://evil.example\\@open.spotify.com/track/T1", std::nullopt},
        {"https://user@www.youtube.com/watch?v=abc", Source::youtubeVideo("abc")},
        {"www.youtube.com/watch?v=abc", Source::youtubeVideo("abc")},
        {"https://www.youtube.com/watch?v=abc&list=PL_1", Source::youtubePlaylist("PL_1")},
        {"https://youtu.be/vid-1?t=3", Source::youtubeVideo("vid-1")},
        {"https://www.youtube.com/shorts/S1", Source::youtubeVideo("S1")},
        {"https://www.youtube.com/live/L1", Source::youtubeVideo("L1")},
        {"https://www.youtube-nocookie.com/embed/E1", Source::youtubeVideo("E1")},
        {"https://www.youtube.com/embed/E1/extra", std::nullopt},
        {"https://m.youtube.com/watch?v=m1", Source::youtubeVideo("m1")},
        {"https://youtube.com.evil.example/watch?v=x", std::nullopt},
        {"https://notyoutube.com/watch?v=x", std::nullopt},
        {"https://www.youtube.com/watch?v=a.b", std::nullopt},
        {"https://www.youtube.com/watch?v=a%25b", std::nullopt},
        {"https://www.youtube.com/watch?v=caf\xC3\xA9", std::nullopt},
        {"https://www.youtube.com/watch?v=" + long64, Source::youtubeVideo(long64)},
        {"https://www.youtube.com/watch?list=bad.list&v=good", Source::youtubeVideo("good")},
        {"", std::nullopt},
        {"https://", std::nullopt},
    };
    // The link is printed on failure, since the loop would otherwise not show which row was wrong.
    for (const auto& c : cases)
        EXPECT_EQ(Source::fromLink(c.link), c.expected) << c.link;
    EXPECT_FALSE(Source::fromLink("https://www.youtube.com/watch?v=" + long65));
}

// The prefix keeps kinds apart, so a video and a playlist with the same id still have different
// identities. Custom station ids are built on these strings, so changing them would change the ids
// of newly added stations.
TEST(Station, IdentitiesAndWebAddresses) {
    EXPECT_EQ(Source::spotify("track", "X1").identity(), "sp-track-X1");
    EXPECT_EQ(Source::youtubeVideo("a_b").identity(), "ytv-a_b");
    EXPECT_EQ(Source::youtubePlaylist("PL").identity(), "ytl-PL");
    EXPECT_EQ(Source::youtubePlaylist("PL").webURL(), "https://www.youtube.com/playlist?list=PL");
    EXPECT_EQ(Source::youtubeVideo("v1").webURL(), "https://www.youtube.com/watch?v=v1");
    EXPECT_EQ(Source::spotify("album", "A1").webURL(), "https://open.spotify.com/album/A1");
    // A stored id that is not a token makes no address.
    EXPECT_FALSE(Source::youtubeVideo("x/../y?z").webURL());
}

// Position matters here: the first and last entries are checked by index, and the size check is an
// ASSERT so that stations[5] is not read from a shorter list.
TEST(Station, BuiltInStations) {
    const auto& stations = Station::builtIn();
    ASSERT_EQ(stations.size(), 6u);
    EXPECT_EQ(stations[0],
              (Station{.id = "rainy-window",
                       .title = "Rainy Window",
                       .subtitle = "Lo-fi beats to drift off to",
                       .source = Source::spotify("playlist", "37i9dQZF1DWWQRwui0ExPn")}));
    EXPECT_EQ(stations[5].title, "Corner Café");
}

// The list holds one station of each source kind, the third taken from the built-in ones, so all
// three encodings make the round trip.
TEST(Station, StoredFormRoundTripsAndRejectsAmbiguousSources) {
    const std::vector<Station> stations = {
        {.id = "custom-ytl-PL",
         .title = "Mine",
         .subtitle = "Added by you",
         .source = Source::youtubePlaylist("PL")},
        {.id = "custom-ytv-v",
         .title = "Video",
         .subtitle = "Added by you",
         .source = Source::youtubeVideo("v")},
        Station::builtIn()[2],
    };
    const auto json = Station::encode(stations);
    // The text itself is checked too: encode and decode changed together would still agree with
    // each other, yet could no longer read lists stored earlier.
    EXPECT_NE(json.find(R"("source":{"youtubePlaylist":{"_0":"PL"}})"), std::string::npos) << json;
    EXPECT_EQ(Station::decode(json), stations);

    // A try block is used because the message is checked as well as the type. FAIL returns from
    // the test and throws nothing the catch could take for the expected error.
    try {
        (void)Station::decode(
            R"([{"id":"a","title":"t","subtitle":"s","source":{"youtubeVideo":{"_0":"v"},"spotify":{"kind":"track","id":"x"}}}])");
        FAIL() << "two sources decoded";
    } catch (const StationCodingError& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
    // The subtitle is missing, and a station without one is rejected rather than given an empty
    // one.
    EXPECT_THROW(
        (void)Station::decode(R"([{"id":"a","title":"t","source":{"youtubeVideo":{"_0":"v"}}}])"),
        StationCodingError);
    // Decoding throws on malformed text; turning that into an empty list is left to
    // SoundSettings::customStations.
    EXPECT_THROW((void)Station::decode("not json"), StationCodingError);
    // Members of other names are ignored.
    EXPECT_EQ(
        Station::decode(
            R"([{"id":"a","title":"t","subtitle":"s","extra":1,"source":{"youtubeVideo":{"_0":"v"},"other":2}}])")
            .front()
            .source,
        Source::youtubeVideo("v"));
}

} // namespace
} // namespace tessaly
