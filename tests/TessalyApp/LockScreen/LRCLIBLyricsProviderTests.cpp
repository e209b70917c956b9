/*
 * Runs the lyrics provider against a small HTTP server on the loopback address and checks which
 * requests it sends and what it makes of good, broken, slow and endless answers. A test stores
 * canned answers in LyricsServer, starts a lookup and turns a manual main loop until the callback
 * has delivered the answer, which describe reduces to one word for comparison. The server handles
 * requests on its own threads, so its answers and its list of requests are shared under a mutex.
 * The last test needs no server and checks addresses and record decoding directly.
 */
#include "TessalyApp/LockScreen/LRCLIBLyricsProvider.hpp"

#include "Platform/Foundation/MainLoop.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tessaly {
namespace {

using platform::ManualMainLoopScope;

// A loopback stand-in for the lyrics service with canned answers per path. An answer "DROP"
// closes the connection half way through the body; "STALL" sends a little and then nothing;
// "TRICKLE" sends a byte every 50 ms for ever; "ENDLESS" sends an endless body at full speed.
class LyricsServer {
public:
    // One request as it arrived. The parameters sit in a map, so comparisons do not depend on
    // their order.
    struct Seen {
        std::string path;
        std::map<std::string, std::string> items;
        std::string userAgent;
    };

    LyricsServer() {
        for (const char* path : {"/api/get", "/api/search"})
            server.Get(path,
                       [this, path](const httplib::Request& request, httplib::Response& response) {
                           serve(path, request, response);
                       });
        // Binding comes before the thread starts, so the port is known to url() as soon as the
        // constructor returns.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waiting here keeps a lookup from being sent, or the destructor from calling stop, before
        // the server is running.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The order matters: a stalled handler sleeps on wake for up to 10 seconds, and the listening
    // thread ends after its handlers do. Releasing them first keeps join from waiting that long.
    ~LyricsServer() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        wake.notify_all();
        server.stop();
        thread.join();
    }

    // Answers for one path, in order (the last one repeats): status and body.
    void answer(const std::string& path, std::vector<std::pair<int, std::string>> answers) {
        std::lock_guard lock(mutex);
        canned[path] = std::move(answers);
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex);
        return requests;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

private:
    // Runs on a server thread. The lock covers the choice of the answer and the record of the
    // request, and is given up before the response is prepared, since a slow body must not block
    // seen() or answer().
    void serve(const std::string& path, const httplib::Request& request,
               httplib::Response& response) {
        // Used when a path has no canned answers.
        std::pair<int, std::string> reply{404, "{}"};
        {
            std::lock_guard lock(mutex);
            Seen entry{.path = path, .userAgent = request.get_header_value("User-Agent")};
            for (const auto& [name, value] : request.params)
                entry.items[name] = value;
            // Counted before this request is added, so the first request gets index 0. With two
            // answers stored, a third request counts 2 and is held at index 1, which repeats the
            // last one.
            const auto count = std::count_if(requests.begin(), requests.end(),
                                             [&](const Seen& s) { return s.path == path; });
            requests.push_back(entry);
            auto& answers = canned[path];
            if (!answers.empty()) reply = answers[std::min<std::size_t>(count, answers.size() - 1)];
        }
        // For the four marker words the status stored beside them is not used.
        if (reply.second == "TRICKLE" || reply.second == "ENDLESS") {
            const bool trickle = reply.second == "TRICKLE";
            response.set_chunked_content_provider(
                "application/json", [trickle](std::size_t, httplib::DataSink& sink) {
                    // The bytes keep coming well within the idle timeouts used here, so such an
                    // answer has to be ended by the deadline. Spaces are valid JSON white space,
                    // so nothing in them is wrong to a parser.
                    if (trickle) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    const std::string piece(trickle ? 1 : 64 * 1024, ' ');
                    return sink.write(piece.data(), piece.size());
                });
            return;
        }
        if (reply.second == "DROP" || reply.second == "STALL") {
            const bool stall = reply.second == "STALL";
            // Promises 1000 bytes but delivers 14. The first call, at offset 0, sends the opening
            // of a record; the next call comes with offset 14 and returns false, which ends the
            // response short of its promised length.
            response.set_content_provider(
                1000, "application/json",
                [this, stall](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset > 0) {
                        if (stall) {
                            // Waiting gives up the mutex, so the test can still call seen() while
                            // the handler is held here.
                            std::unique_lock lock(mutex);
                            wake.wait_for(lock, std::chrono::seconds(10),
                                          [this] { return released; });
                        }
                        return false;
                    }
                    sink.write("[{\"trackName\":", 14);
                    return true;
                });
            return;
        }
        response.status = reply.first;
        response.set_content(reply.second, "application/json");
    }

    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by mutex and read in the wait of a stalled handler; once set it stays set, so a
    // handler that starts waiting late returns at once.
    bool released = false;
    std::map<std::string, std::vector<std::pair<int, std::string>>> canned;
    std::vector<Seen> requests;
};

// In the raw string \n stays as a JSON escape, so the line break appears when the record is
// decoded. The first line's text, "one", is what describe shows.
const std::string kSynced = R"({"trackName":"Song","syncedLyrics":"[00:01.00]one\n[00:02.00]two"})";

// Makes one lookup and turns the loop until it is answered, for at most 15 seconds. If no answer
// comes, the expectation fails and a default answer is returned, because ASSERT cannot be used in
// a function that returns a value.
LyricsAnswer lookUp(LyricsServer& server, const LyricsQuery& query, double timeout = 10,
                   double deadline = 20) {
    ManualMainLoopScope scope;
    auto provider = LRCLIBLyricsProvider::make(
        {.serviceURL = server.url(), .timeout = timeout, .deadline = deadline}, scope.loop());
    std::optional<LyricsAnswer> answer;
    auto lookup = provider->lyrics(query, [&](LyricsAnswer a) { answer = std::move(a); });
    EXPECT_TRUE(scope.loop().runUntil([&] { return answer.has_value(); }, 15));
    return answer.value_or(LyricsAnswer{});
}

// Failure is looked at first, so it wins over a result. An answer with neither gets its own word,
// to keep it apart from a lookup that ended in notFound. Synced lyrics must have at least one
// line, since the first is read.
std::string describe(const LyricsAnswer& answer) {
    if (answer.failure) return "failed";
    if (!answer.result) return "<nothing>";
    if (const auto* lyrics = std::get_if<SyncedLyrics>(&answer.result->value))
        return "synced:" + lyrics->lines.front().text;
    if (std::holds_alternative<LyricsLookupResult::Instrumental>(answer.result->value))
        return "instrumental";
    return "notFound";
}

TEST(LRCLIBLyricsProvider, ExactMatchAnswersAtOnce) {
    LyricsServer server;
    server.answer("/api/get", {{200, kSynced}});
    const auto answer =
        lookUp(server, {.title = "Song", .artist = "A", .album = "B", .duration = 213.5});
    EXPECT_EQ(describe(answer), "synced:one");
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u) << "no search after an exact match";
    // The whole map is compared, so an extra parameter fails as well. The duration goes out in
    // whole seconds: 213.5 becomes 214.
    EXPECT_EQ(seen[0].items, (std::map<std::string, std::string>{{"track_name", "Song"},
                                                                 {"artist_name", "A"},
                                                                 {"album_name", "B"},
                                                                 {"duration", "214"}}));
    EXPECT_EQ(seen[0].userAgent, LRCLIBLyricsProvider::userAgent());
    EXPECT_EQ(seen[0].userAgent.rfind("tessaly v", 0), 0u);
}

// Checks the order of requests: the exact match, then a search with the title and artist as given,
// then a search with simplified ones if the first found nothing and simplifying changes something.
TEST(LRCLIBLyricsProvider, FallsBackToSearchesInOrder) {
    struct Case {
        const char* name;
        LyricsQuery query;
        std::vector<std::pair<int, std::string>> exact;
        std::vector<std::pair<int, std::string>> search;
        std::string expected;
        std::vector<std::pair<std::string, std::string>> searches; // title, artist
    };
    // In the second case the exact request gets 500, the search for "Song (Live)" by "A & B" gets
    // an empty list, and the search for "Song" by "A" finds the record. In the fourth, the numeric
    // trackName makes the list unreadable; were just that record skipped, the instrumental one
    // after it would be the answer.
    const Case cases[] = {
        {"plain lyrics only go on to the search",
         {.title = "Song", .artist = "A"},
         {{200, R"({"plainLyrics":"words","instrumental":false})"}},
         {{200, "[" + kSynced + "]"}},
         "synced:one",
         {{"Song", "A"}}},
        {"a status other than 200 is no failure; the simplified search finds it",
         {.title = "Song (Live)", .artist = "A & B"},
         {{500, "oops"}},
         {{200, "[]"}, {200, "[" + kSynced + "]"}},
         "synced:one",
         {{"Song (Live)", "A & B"}, {"Song", "A"}}},
        {"nothing to simplify: one search, not found",
         {.title = "Song", .artist = "A", .duration = 0},
         {{404, "{}"}},
         {{200, "[]"}},
         "notFound",
         {{"Song", "A"}}},
        {"an unreadable record spoils the list",
         {.title = "Song", .artist = "A"},
         {{200, "not json"}},
         {{200, R"([{"trackName":5}, {"instrumental":true}])"}},
         "notFound",
         {{"Song", "A"}}},
        {"instrumental from the search",
         {.title = "Song", .artist = "A"},
         {{404, "{}"}},
         {{200, R"([{"trackName":"Song","instrumental":true,"syncedLyrics":null}])"}},
         "instrumental",
         {{"Song", "A"}}},
    };
    // A new server for each case starts with no recorded requests, so the answers are counted from
    // the first again.
    for (const auto& c : cases) {
        LyricsServer server;
        server.answer("/api/get", c.exact);
        server.answer("/api/search", c.search);
        EXPECT_EQ(describe(lookUp(server, c.query)), c.expected) << c.name;
        std::vector<std::pair<std::string, std::string>> searches;
        for (const auto& seen : server.seen()) {
            if (seen.path != "/api/search") continue;
            searches.emplace_back(seen.items.at("track_name"), seen.items.at("artist_name"));
            // A search carries the title and artist and nothing else, neither album nor duration.
            EXPECT_EQ(seen.items.size(), 2u) << c.name;
        }
        EXPECT_EQ(searches, c.searches) << c.name;
        // A duration that is missing or not positive must be left out of the exact request, which
        // is the first one seen.
        if (!c.query.duration || *c.query.duration <= 0) {
            EXPECT_EQ(server.seen().front().items.count("duration"), 0u) << c.name;
        }
    }
}

TEST(LRCLIBLyricsProvider, TransferFailuresEndTheLookup) {
    {
        LyricsServer server;
        server.answer("/api/get", {{404, "{}"}});
        server.answer("/api/search", {{200, "DROP"}});
        // This title could be simplified, so a second search would be possible; two requests in
        // all show that the broken transfer ended the lookup.
        EXPECT_EQ(describe(lookUp(server, {.title = "Song (Live)", .artist = "A"})), "failed");
        EXPECT_EQ(server.seen().size(), 2u) << "no simplified search after a failure";
    }
    {
        LyricsServer server;
        server.answer("/api/get", {{200, "STALL"}});
        // The idle timeout of 0.5 seconds has to act long before the server's own 10 second hold
        // ends.
        EXPECT_EQ(describe(lookUp(server, {.title = "Song", .artist = "A"}, 0.5)), "failed");
    }
    {
        ManualMainLoopScope scope;
        // Counts on nothing listening at port 1, so the connection itself fails.
        auto provider = LRCLIBLyricsProvider::make({.serviceURL = "http://127.0.0.1:1"}, scope.loop());
        std::optional<LyricsAnswer> answer;
        auto lookup = provider->lyrics({.title = "x"}, [&](LyricsAnswer a) { answer = a; });
        ASSERT_TRUE(scope.loop().runUntil([&] { return answer.has_value(); }, 15));
        EXPECT_EQ(describe(*answer), "failed");
    }
}

TEST(LRCLIBLyricsProvider, HostileAnswersAreBoundedInSizeAndTime) {
    // A long but valid answer, just past the cap: a search result of padded records.
    std::string oversized = "[" + kSynced;
    // Grows to at least 532480 bytes out of complete records, so the text stays valid JSON and a
    // failure must come from its size and not its syntax.
    while (oversized.size() < 520 * 1024)
        oversized += "," + kSynced;
    oversized += "]";
    struct Case {
        const char* name;
        std::string exact;
        std::string search;
    };
    // In the last case "{}" is a readable record without lyrics, so the lookup goes on to the
    // search and meets the deadline there.
    const Case cases[] = {
        {"an endless answer", "ENDLESS", "[]"},
        {"an answer past the cap", oversized, "[]"},
        {"a byte a second never idles out but meets the deadline", "TRICKLE", "[]"},
        {"the deadline covers every request of the lookup together", "{}", "TRICKLE"},
    };
    for (const auto& c : cases) {
        LyricsServer server;
        server.answer("/api/get", {{200, c.exact}});
        server.answer("/api/search", {{200, c.search}});
        const auto start = std::chrono::steady_clock::now();
        // The idle timeout is 10 seconds and the deadline 0.8. Ending within the 5 seconds checked
        // below therefore cannot be the work of the idle timeout.
        EXPECT_EQ(describe(lookUp(server, {.title = "Song", .artist = "A"}, 10, 0.8)), "failed")
            << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
    }
}

TEST(LRCLIBLyricsProvider, CancelledLookupsNeverComplete) {
    LyricsServer server;
    // A stalled answer keeps the request under way, so the cancel meets a lookup that has not
    // finished.
    server.answer("/api/get", {{200, "STALL"}});
    ManualMainLoopScope scope;
    auto provider = LRCLIBLyricsProvider::make({.serviceURL = server.url()}, scope.loop());
    bool completed = false;
    auto lookup = provider->lyrics({.title = "x"}, [&](LyricsAnswer) { completed = true; });
    scope.loop().runUntil([] { return false; }, 0.3); // the request reaches the server
    lookup->cancel();
    // Turns the loop further after the cancel, to give a late completion the chance to show
    // itself.
    scope.loop().runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(completed);
}

TEST(LRCLIBLyricsProvider, AddressesAndRecords) {
    ManualMainLoopScope scope;
    auto provider = LRCLIBLyricsProvider::make({.serviceURL = "https://lyrics.example/"}, scope.loop());
    // The slash ending the service address and the one starting the path become one. Reserved
    // characters are escaped, a space becomes %20 rather than a plus sign, and ü is written as its
    // two UTF-8 bytes.
    EXPECT_EQ(provider->url("/api/get", {{"track_name", "A & B/ü"}}),
              "https://lyrics.example/api/get?track_name=A%20%26%20B%2F%C3%BC");
    // Halves round up here, where rounding to even would give 2. Reading the last item relies on
    // the duration being added last.
    EXPECT_EQ(LRCLIBLyricsProvider::exactMatchItems({.duration = 2.5}).back().second, "3");
    // A value too large for a 64-bit integer is held at the largest one instead of overflowing.
    EXPECT_EQ(LRCLIBLyricsProvider::exactMatchItems({.duration = 1e300}).back().second,
              "9223372036854775807");
    // A null counts as a missing field and an unknown key is ignored, while a field of the wrong
    // type, as in the next check, rejects the whole record.
    EXPECT_EQ(LRCLIBLyricsProvider::decodeRecord(R"({"duration":null,"albumName":"B","x":1})"),
              (LyricsRecord{.albumName = "B"}));
    EXPECT_FALSE(LRCLIBLyricsProvider::decodeRecord(R"({"duration":"long"})"));
    EXPECT_FALSE(LRCLIBLyricsProvider::decodeRecord("[]"));
}

} // namespace
} // namespace tessaly
