/*
 * Runs the HTTP client against a real cpp-httplib server on the loopback interface, so limits,
 * redirects, timeouts and file handling are tested over actual sockets. Each fixture test gets its
 * own server and main loop; a test starts a request, then runs the loop until the completion
 * callback has filled an optional. Those callbacks write plain locals without a lock, so the tests
 * depend on the loop delivering them on the thread that runs it. Handlers run on the server's own
 * threads and share only a release flag with the destructor. Two tests need no server and check
 * address and query rules directly.
 */
#include "Platform/Foundation/HttpClient.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

#include <zlib.h>

using namespace tessaly::platform;
using tessaly::testing::TemporaryDirectory;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file, so tests that
// care whether a file exists ask the filesystem separately.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// `size` zero bytes, gzip-compressed: about a thousandth of their size.
std::string gzippedZeros(std::size_t size) {
    // Zero-initialising leaves the allocator hooks null, which makes zlib use its default ones.
    z_stream stream{};
    // 15 selects the largest window (32 KiB), and adding 16 asks for a gzip header and trailer
    // instead of the zlib wrapper.
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(1 << 20, '\0');
    std::string out, piece(1 << 16, '\0');
    // Feeds the input in rounds of at most 1 MiB: 64 MiB takes 64 rounds. A size of zero never
    // enters the loop and gives an empty string, not an empty gzip stream.
    for (std::size_t left = size; left > 0 || stream.avail_in > 0;) {
        const std::size_t now = std::min(left, zeros.size());
        // Every round points back at the start of the same zero buffer, so a large input never has
        // to exist in memory. The const_cast only satisfies zlib's pointer type; deflate does not
        // write to its input.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = uInt(now);
        left -= now;
        // A completely filled piece means deflate may have more output waiting, so it is called
        // again until it leaves some room. Stopping earlier would lose compressed bytes.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(piece.data());
            stream.avail_out = uInt(piece.size());
            // `left` has already been reduced for this round, so the last chunk is the one sent
            // with Z_FINISH, which also writes the gzip trailer.
            deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(piece.data(), piece.size() - stream.avail_out);
        } while (stream.avail_out == 0);
        if (left == 0) break;
    }
    deflateEnd(&stream);
    return out;
}

// Fills a body whose bytes depend on their position, so that lost or misplaced chunks show up. `i
// * 7` alone would repeat every 256 bytes; the `i / 251` term shifts it, so byte 0 is 0, byte 256
// is 1 and byte 65536 is 5. A block displaced by 64 KiB therefore does not compare equal.
std::string patternedBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

// A loopback server for one test. Handlers that hold a response back wait on `release`, which
// the destructor opens so the server can stop.
class LoopbackServer {
public:
    // 3145745 bytes. The odd 17 keep it from being a multiple of the 64 KiB writes in `/big`, so
    // the transfer ends with a short piece after 48 full ones.
    static constexpr std::size_t kBigSize = 3 * 1024 * 1024 + 17;

    // Registers all routes before the listening thread starts, so the route table is not changed
    // while requests are being served.
    LoopbackServer() {
        server.Get("/hello", [](const httplib::Request& request, httplib::Response& response) {
            response.set_header("X-Greeting", "hi");
            // Request headers are copied into response headers so that a test can see what the
            // client really sent. A header the request did not carry comes back as an empty value.
            response.set_header("X-Echo", request.get_header_value("X-Echo"));
            response.set_header("X-Agent", request.get_header_value("User-Agent"));
            response.set_header("X-Cookie", request.get_header_value("Cookie"));
            response.set_content("hello", "text/plain");
        });
        server.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
            // 201 instead of the default 200 lets the test see that the status is passed through.
            response.status = 201;
            response.set_content(request.body, request.get_header_value("Content-Type").c_str());
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            response.set_content("not here", "text/plain");
        });
        server.Get("/cookie", [](const httplib::Request&, httplib::Response& response) {
            // `Path=/` covers every route here, so a client that stored cookies would send this
            // one to `/hello` as well.
            response.set_header("Set-Cookie", "session=secret; Path=/");
            response.set_content("set", "text/plain");
        });
        // The number in the path is the count of redirects still to follow: `/redirect/3` goes
        // through 2 and 1 to 0, three redirects and four requests.
        server.Get(R"(/redirect/(\d+))",
                   [](const httplib::Request& request, httplib::Response& response) {
                       const int left = std::stoi(request.matches[1]);
                       if (left == 0)
                           response.set_content("arrived", "text/plain");
                       else
                           response.set_redirect("/redirect/" + std::to_string(left - 1));
                   });
        server.Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("file:///etc/hostname");
        });
        // Redirects that leave https for plain http on another host, plainly or in disguise.
        server.Get("/to-remote-http", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("http://tessaly.invalid/a.jpg");
        });
        server.Get("/to-disguised-http", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("http:/tessaly.invalid/a.jpg?u=http://127.0.0.1/");
        });
        // The first hop stays on this server and is allowed; only the second one leaves it. This
        // catches a check made on the first redirect alone.
        server.Get("/to-loopback-hop", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/to-remote-http");
        });
        server.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
            // Ten seconds is far longer than the client timeouts under test, so the client has to
            // give up first. The destructor ends the wait early.
            waitForRelease(10);
            response.set_content("late", "text/plain");
        });
        server.Get("/big", [](const httplib::Request&, httplib::Response& response) {
            // The provider runs after this handler has returned, so the bytes are held by a shared
            // pointer that the provider captures by value.
            auto bytes = std::make_shared<std::string>(patternedBytes(kBigSize));
            response.set_content_provider(
                bytes->size(), "application/octet-stream",
                [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    // `length` is all that remains, and at most 64 KiB of it goes out per call.
                    // The library calls again with the advanced offset until the announced size is
                    // reached.
                    sink.write(bytes->data() + offset, std::min<std::size_t>(length, 64 * 1024));
                    return true;
                });
        });
        // Sends a first piece, then holds the rest back until released.
        server.Get("/stall", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                kBigSize, "application/octet-stream",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // The first call, at offset 0, sends 256 KiB of the announced 3 MiB. The
                    // second arrives with offset 262144, waits, and returns false, which breaks
                    // the response off short.
                    if (offset > 0) {
                        waitForRelease(10);
                        return false;
                    }
                    const std::string piece(256 * 1024, 'x');
                    sink.write(piece.data(), piece.size());
                    return true;
                });
        });
        // A chunked body that never ends (no length announced).
        server.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider(
                "application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
                    const std::string piece(64 * 1024, 'e');
                    // The write reports failure once the client has gone, and returning that ends
                    // an otherwise endless body.
                    return sink.write(piece.data(), piece.size());
                });
        });
        // One byte every 50 ms for ever: never idle, never done.
        server.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider(
                "text/plain", [](std::size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    return sink.write("t", 1);
                });
        });
        // Ten bytes every 50 ms of an announced 100000: steady, and far too slow.
        server.Get("/drip", [](const httplib::Request&, httplib::Response& response) {
            // At 200 bytes a second the announced size would take 500 seconds, so a test that sees
            // this end quickly has seen the client stop it.
            response.set_content_provider(
                100000, "application/octet-stream",
                [](std::size_t, std::size_t, httplib::DataSink& sink) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    return sink.write("dddddddddd", 10);
                });
        });
        // 64 MiB of zeros in 64 KiB, sent compressed whatever the client asked for.
        server.Get("/gzip-bomb", [](const httplib::Request&, httplib::Response& response) {
            // Built on the first request and reused after that, since compressing 64 MiB for each
            // request would slow the tests.
            static const std::string bomb = gzippedZeros(64 << 20);
            response.set_header("Content-Encoding", "gzip");
            response.set_content(bomb, "image/jpeg");
        });
        server.Get("/asked", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("Accept-Encoding"), "text/plain");
        });
        // The system picks a free port, so servers in parallel test runs do not collide. Binding
        // happens before the thread starts, so `port` is set before anything can call `url`.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waits until the server is listening, so neither the first request nor the destructor's
        // stop() can race with start-up.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The order matters: waiting handlers are released first, then the server is stopped, then the
    // thread is joined. Stopping first could leave a handler in its wait for up to ten seconds and
    // hold up the end of the test. The flag is set under the mutex so that a handler between
    // checking it and going to sleep cannot miss the notification.
    ~LoopbackServer() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        wake.notify_all();
        server.stop();
        thread.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

private:
    // Blocks a server thread until the destructor releases it or the time runs out, and does not
    // tell the caller which. The predicate guards against spurious wake-ups and returns at once if
    // the release has already happened.
    void waitForRelease(int seconds) {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return released; });
    }

    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    // Guarded by `mutex`. It goes from false to true once and never back, so handlers that start
    // waiting late still pass straight through.
    bool released = false;
};

// The loop is declared before the server and so outlives it. Clients are locals of the test
// bodies, which means they are gone before the loop they refer to is destroyed.
class HttpClientTest : public ::testing::Test {
protected:
    MainLoop loop{MainLoop::ClockKind::manual};
    LoopbackServer server;

    // Turns the callback interface into a plain call: sends the request, runs the loop until the
    // completion has stored its result, and hands that back. If nothing arrives within the limit,
    // the test is marked failed and a default HttpResult is returned.
    HttpResult await(HttpClient& client, HttpRequest request) {
        std::optional<HttpResult> result;
        client.send(std::move(request),
                    [&](HttpResult delivered) { result = std::move(delivered); });
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20.0));
        return result.value_or(HttpResult{});
    }
};

} // namespace

TEST_F(HttpClientTest, GetWithHeadersAndStatusesAsResults) {
    // Both headers are client-wide defaults. The request overrides X-Echo below and leaves
    // User-Agent alone, so one response shows both outcomes.
    HttpClient client({.headers = {{"User-Agent", "tessaly-test/1"}, {"X-Echo", "from client"}},
                       .maximumRedirects = 10},
                      loop);
    auto request = HttpRequest::get(server.url("/hello"));
    request.headers = {
        {"x-echo", "from request"}}; // a request's own header wins, whatever its case
    const auto result = await(client, request);
    ASSERT_TRUE(result.response.has_value()) << (result.error ? result.error->message : "");
    EXPECT_EQ(result.response->statusCode, 200);
    EXPECT_EQ(result.response->body, "hello");
    // Response headers are looked up without regard to case: the server sent `X-Greeting`.
    EXPECT_EQ(result.response->header("x-greeting"), "hi");
    EXPECT_EQ(result.response->header("X-Echo"), "from request");
    EXPECT_EQ(result.response->header("X-Agent"), "tessaly-test/1");
    EXPECT_EQ(result.response->header("X-Absent"), std::nullopt);

    // An HTTP error status is still a response, body included. `error` is for transfers that did
    // not produce one.
    const auto missing = await(client, HttpRequest::get(server.url("/missing")));
    ASSERT_TRUE(missing.response.has_value());
    EXPECT_FALSE(missing.error.has_value());
    EXPECT_EQ(missing.response->statusCode, 404);
    EXPECT_EQ(missing.response->body, "not here");
}

TEST_F(HttpClientTest, PostsJsonBodies) {
    HttpClient client({}, loop);
    // The inner list of two strings becomes a JSON array, because its elements are not key and
    // value pairs.
    const nlohmann::json body = {
        {"day", "2025-03-01"}, {"rain", 0.25}, {"scenes", {"dice", "waves"}}};
    const auto result = await(client, HttpRequest::postJson(server.url("/echo"), body));
    ASSERT_TRUE(result.response.has_value());
    EXPECT_EQ(result.response->statusCode, 201);
    EXPECT_EQ(result.response->header("Content-Type"), "application/json");
    // Compares parsed values, so key order and spacing in the text sent do not matter.
    EXPECT_EQ(result.response->json(), body);

    auto empty = HttpRequest::postJson(server.url("/echo"), nlohmann::json::object());
    // A POST without any bytes must still complete and be answered.
    empty.body.clear();
    EXPECT_EQ(await(client, empty).response->body, "");
}

TEST_F(HttpClientTest, FollowsRedirectsWithinLimitsAndOnlyToHttp) {
    // The limit is inclusive: `/redirect/3` needs exactly three redirects and arrives, while
    // `/redirect/4` in the table below needs one more and fails.
    HttpClient client({.headers = {}, .maximumRedirects = 3}, loop);
    const auto arrived = await(client, HttpRequest::get(server.url("/redirect/3")));
    ASSERT_TRUE(arrived.response.has_value());
    EXPECT_EQ(arrived.response->body, "arrived");
    // The response carries the address of the last hop, not the one requested.
    EXPECT_EQ(arrived.response->url, server.url("/redirect/0"));

    struct Case {
        std::string url;
        HttpError::Case expected;
    };
    // Names under `.invalid` never resolve, so getting unsupportedScheme for them shows that the
    // rule refused the address and not that a lookup failed. The loopback address with port 1
    // passes the rule and fails only on connecting. The address with a space is reported as
    // invalid, although its host would also be refused.
    const Case cases[] = {
        {server.url("/redirect/4"), HttpError::Case::tooManyRedirects},
        {server.url("/to-file"), HttpError::Case::unsupportedScheme},
        {"file:///etc/hostname", HttpError::Case::unsupportedScheme},
        {"ftp://127.0.0.1/file", HttpError::Case::unsupportedScheme},
        {"http://exa mple.invalid/", HttpError::Case::invalidURL},
        {"http://127.0.0.1:1/", HttpError::Case::cannotConnect},
        // Plain http goes only to this machine, at the first hop and at every later one.
        {server.url("/to-remote-http"), HttpError::Case::unsupportedScheme},
        {server.url("/to-disguised-http"), HttpError::Case::unsupportedScheme},
        {server.url("/to-loopback-hop"), HttpError::Case::unsupportedScheme},
        {"http://tessaly.invalid/", HttpError::Case::unsupportedScheme},
        {"http:/tessaly.invalid/a.jpg?u=http://127.0.0.1/", HttpError::Case::unsupportedScheme},
    };
    for (const auto& [url, expected] : cases) {
        const auto result = await(client, HttpRequest::get(url));
        ASSERT_TRUE(result.error.has_value()) << url;
        EXPECT_EQ(result.error->which, expected) << url << ": " << result.error->message;
        EXPECT_FALSE(result.error->message.empty());
        // A result holds either an error or a response, so a refused redirect must not leave the
        // earlier hop's response behind.
        EXPECT_FALSE(result.response.has_value());
    }
}

// Checks the address rule without any network: https may go to any host, plain http only to this
// machine, other schemes nowhere.
TEST(HttpAddressRule, ReadsTheHostLibcurlConnectsTo) {
    struct Case {
        const char* url;
        bool permitted;
    };
    const Case cases[] = {
        {"https://walls.example/a.jpg", true},
        {"https://walls.example/a.jpg?u=http://x/", true},
        {"http://127.0.0.1:8080/feed", true},
        {"http://127.1/feed", true},
        {"http://localhost/feed", true},
        {"http://[::1]:80/feed", true},
        {"HTTP://LOCALHOST/feed", true},
        {"http://walls.example/a.jpg", false},
        {"http:/walls.example/a.jpg?u=http://127.0.0.1/", false},
        {"http://127.0.0.1.walls.example/", false},
        {"http://user@walls.example/?@127.0.0.1", false},
        {"http://localhost.walls.example/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/hostname", false},
        {"https://", false},
        {"not an address", false},
    };
    for (const auto& [url, permitted] : cases) EXPECT_EQ(isPermittedRemoteAddress(url), permitted) << url;
}

TEST_F(HttpClientTest, KeepsNoCookies) {
    HttpClient client({}, loop);
    // Shows first that the cookie really was offered; without that, the empty value below would
    // prove nothing. Both requests use the same client, since a new one would have no cookies
    // anyway.
    ASSERT_EQ(await(client, HttpRequest::get(server.url("/cookie"))).response->header("Set-Cookie"),
              "session=secret; Path=/");
    EXPECT_EQ(await(client, HttpRequest::get(server.url("/hello"))).response->header("X-Cookie"),
              "");
}

TEST_F(HttpClientTest, TimesOutWhenNoDataMoves) {
    HttpClient client({}, loop);
    auto request = HttpRequest::get(server.url("/slow"));
    // Limits the time without any data, and `/slow` sends none until it is released.
    request.timeout = 0.3;
    const auto start = std::chrono::steady_clock::now();
    const auto result = await(client, request);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->which, HttpError::Case::timedOut);
    // The server would answer by itself after ten seconds, so finishing within five shows that the
    // client's own timeout ended the request.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    auto whole = HttpRequest::get(server.url("/slow"));
    // The limit on the whole transfer reports the same error case as the idle timeout.
    whole.resourceTimeout = 0.3;
    EXPECT_EQ(await(client, whole).error.value_or(HttpError{}).which, HttpError::Case::timedOut);
}

TEST_F(HttpClientTest, WholeTransferDeadlineEndsATrickle) {
    HttpClient client({}, loop);
    auto request = HttpRequest::get(server.url("/trickle"));
    request.timeout = 0.3; // data keeps moving, so this never fires
    // With a byte every 50 ms, about twelve arrive before this deadline, and the body itself has
    // no end.
    request.resourceTimeout = 0.6;
    const auto start = std::chrono::steady_clock::now();
    const auto result = await(client, request);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->which, HttpError::Case::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(HttpClientTest, LeastRateEndsATrickleWithAClearMessage) {
    HttpClient client({}, loop);
    auto request = HttpRequest::get(server.url("/drip")); // 200 bytes a second
    // Over the half-second window this asks for 500 bytes, and `/drip` delivers about 100.
    request.minimumRate = 1000;
    request.rateWindow = 0.5;
    const auto start = std::chrono::steady_clock::now();
    const auto result = await(client, request);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_EQ(result.error->which, HttpError::Case::timedOut);
    // A slow transfer shares its error case with the other timeouts, so only the message tells
    // them apart.
    EXPECT_NE(result.error->message.find("too slow"), std::string::npos) << result.error->message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Every request has a least rate unless it asks for none.
    EXPECT_GT(HttpRequest::get("https://walls.example/").minimumRate, 0);
}

TEST_F(HttpClientTest, BodiesBeyondTheCapAreRefused) {
    HttpClient client({}, loop);
    struct Case {
        const char* path;
        // An empty optional stands for the default cap, while 0 means no cap at all. The two must
        // not be mixed up.
        std::optional<std::int64_t> cap;
        bool accepted;
    };
    const auto big = static_cast<std::int64_t>(LoopbackServer::kBigSize);
    const Case cases[] = {
        {"/big", big, true},       // exactly the cap
        {"/big", big - 1, false},  // announced length beyond the cap
        {"/big", 0, true},         // no limit
        {"/endless", 1 << 20, false}, // no length announced: counted as it arrives
        {"/endless", std::nullopt, false}, // the default cap holds an endless answer
    };
    for (const auto& [path, cap, accepted] : cases) {
        auto request = HttpRequest::get(server.url(path));
        request.maximumBodySize = cap;
        const auto result = await(client, request);
        // -1 in the label marks the default cap.
        const std::string label = std::string(path) + " cap " + std::to_string(cap.value_or(-1));
        if (accepted) {
            ASSERT_TRUE(result.response.has_value()) << label;
            EXPECT_EQ(result.response->body.size(), LoopbackServer::kBigSize) << label;
        } else {
            ASSERT_TRUE(result.error.has_value()) << label;
            EXPECT_EQ(result.error->which, HttpError::Case::tooLarge)
                << label << ": " << result.error->message;
        }
    }

    // A capped download leaves the destination as it was and no part file behind.
    TemporaryDirectory folder;
    // The stream that writes the old content is a temporary, closed at the end of its statement,
    // so the content is on disk before the download starts.
    const auto destination = folder / "capped.bin";
    { std::ofstream(destination) << "previous"; }
    for (const char* path : {"/big", "/endless"}) {
        auto request = HttpRequest::get(server.url(path));
        // `/big` announces 3145745 bytes against this cap of 1048576. `/endless` announces
        // nothing, so part of its body may already be written when the cap is reached, and that
        // must be removed too.
        request.maximumBodySize = 1 << 20;
        std::optional<HttpResult> result;
        client.download(request, destination, nullptr,
                        [&](HttpResult delivered) { result = std::move(delivered); });
        ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20.0));
        ASSERT_TRUE(result->error.has_value()) << path;
        EXPECT_EQ(result->error->which, HttpError::Case::tooLarge) << path;
        EXPECT_EQ(readFile(destination), "previous");
        EXPECT_FALSE(std::filesystem::exists(folder / "capped.bin.part"));
    }
}

// A download asks for the body as it is. A compressed answer all the same (a small file standing
// for a huge one) is refused with an error that says so, and nothing of it is kept; a body held in
// memory may still come compressed, its cap counting the bytes once uncompressed.
TEST_F(HttpClientTest, CompressedAnswersToDownloadsAreRefusedAndNothingIsKept) {
    HttpClient client({}, loop);
    TemporaryDirectory folder;
    const auto destination = folder / "picture.jpg";
    { std::ofstream(destination) << "previous"; }
    // About 64 KiB compressed is below both the default cap and 1 MiB, so a size check on the
    // bytes received would let it through. The encoding itself has to be the reason for refusal.
    for (const std::optional<std::int64_t> cap : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{1 << 20}}) {
        auto request = HttpRequest::get(server.url("/gzip-bomb"));
        request.maximumBodySize = cap;
        std::optional<HttpResult> result;
        client.download(request, destination, nullptr, [&](HttpResult delivered) { result = std::move(delivered); });
        ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20.0));
        ASSERT_TRUE(result->error.has_value()) << "a gzip bomb was kept as a download";
        EXPECT_EQ(result->error->which, HttpError::Case::unrequestedEncoding) << result->error->message;
        EXPECT_NE(result->error->message.find("gzip"), std::string::npos) << result->error->message;
        EXPECT_EQ(readFile(destination), "previous");
        EXPECT_FALSE(std::filesystem::exists(folder / "picture.jpg.part"));
    }

    // The request said what it takes: identity for a download, compression for a body.
    auto small = HttpRequest::get(server.url("/gzip-bomb"));
    // The compressed body fits this cap and the 64 MiB it unpacks to does not, so tooLarge shows
    // that unpacked bytes are counted.
    small.maximumBodySize = 1 << 20;
    const auto held = await(client, small);
    ASSERT_TRUE(held.error.has_value());
    EXPECT_EQ(held.error->which, HttpError::Case::tooLarge) << held.error->message;
    std::optional<HttpResult> asked;
    // `/asked` answers with the Accept-Encoding it received, which a download puts in the file. It
    // also replaces the old content, showing that the destination can still be written after the
    // refusals.
    client.download(HttpRequest::get(server.url("/asked")), destination, nullptr,
                    [&](HttpResult delivered) { asked = std::move(delivered); });
    ASSERT_TRUE(loop.runUntil([&] { return asked.has_value(); }, 20.0));
    ASSERT_TRUE(asked->response.has_value());
    EXPECT_EQ(readFile(destination), "identity");
    const auto body = await(client, HttpRequest::get(server.url("/asked")));
    ASSERT_TRUE(body.response.has_value());
    // Searches for gzip and does not compare the whole value, because the client may offer other
    // encodings beside it.
    EXPECT_NE(body.response->body.find("gzip"), std::string::npos) << body.response->body;
}

TEST_F(HttpClientTest, DownloadsToTheFileWithProgress) {
    TemporaryDirectory folder;
    const auto destination = folder / "picture.bin";
    { std::ofstream(destination) << "previous"; }
    HttpClient client({}, loop);
    std::vector<HttpProgress> progress;
    std::optional<HttpResult> result;
    client.download(
        HttpRequest::get(server.url("/big")), destination,
        [&](HttpProgress step) { progress.push_back(step); },
        [&](HttpResult delivered) { result = std::move(delivered); });
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20.0));
    ASSERT_TRUE(result->response.has_value()) << result->error->message;
    EXPECT_EQ(result->response->statusCode, 200);
    // The body of a download goes to the file only and is not held in memory as well.
    EXPECT_TRUE(result->response->body.empty());
    EXPECT_EQ(readFile(destination), patternedBytes(LoopbackServer::kBigSize));
    EXPECT_FALSE(std::filesystem::exists(folder / "picture.bin.part"));

    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_GE(progress[i].received, progress[i - 1].received);
    // The last step reported may come before the last bytes, so the count is only bounded from
    // above; `expected` is the announced length and must match exactly.
    EXPECT_LE(progress.back().received, static_cast<std::int64_t>(LoopbackServer::kBigSize));
    EXPECT_EQ(progress.back().expected, static_cast<std::int64_t>(LoopbackServer::kBigSize));
}

TEST_F(HttpClientTest, FailedDownloadsLeaveTheDestinationAlone) {
    TemporaryDirectory folder;
    const auto destination = folder / "kept.bin";
    { std::ofstream(destination) << "previous"; }
    HttpClient client({}, loop);
    std::optional<HttpResult> result;
    // A 404 arrives as a response and not as an error, yet its body must not replace the file.
    client.download(HttpRequest::get(server.url("/missing")), destination, nullptr,
                    [&](HttpResult delivered) { result = std::move(delivered); });
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20.0));
    ASSERT_TRUE(result->response.has_value());
    EXPECT_EQ(result->response->statusCode, 404);
    EXPECT_EQ(readFile(destination), "previous");
    EXPECT_FALSE(std::filesystem::exists(folder / "kept.bin.part"));

    // Without this the loop would stop at once on the previous result.
    result.reset();
    // The client does not create missing folders; it reports a file error.
    client.download(HttpRequest::get(server.url("/big")), folder / "no-such-folder" / "file.bin",
                    nullptr, [&](HttpResult delivered) { result = std::move(delivered); });
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20.0));
    ASSERT_TRUE(result->error.has_value());
    EXPECT_EQ(result->error->which, HttpError::Case::file);
}

TEST_F(HttpClientTest, CancelMidDownload) {
    TemporaryDirectory folder;
    const auto destination = folder / "cancelled.bin";
    HttpClient client({}, loop);
    std::optional<HttpResult> result;
    // Declared before the download starts so that the progress callback can capture it by
    // reference. It is null until `download` returns, so the callback depends on progress being
    // delivered later, from the loop.
    std::shared_ptr<HttpTask> task;
    bool sawProgress = false;
    task = client.download(
        HttpRequest::get(server.url("/stall")), destination,
        [&](HttpProgress step) {
            sawProgress = true;
            // Waits for real data before cancelling, so the transfer is certainly under way.
            // `/stall` then holds the rest back, and the download cannot finish first.
            if (step.received > 0) task->cancel();
        },
        [&](HttpResult delivered) { result = std::move(delivered); });
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20.0));
    EXPECT_TRUE(sawProgress);
    EXPECT_TRUE(task->isCancelled());
    ASSERT_TRUE(result->error.has_value());
    // Cancelling still delivers a completion, unlike destroying the client.
    EXPECT_EQ(result->error->which, HttpError::Case::cancelled);
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_FALSE(std::filesystem::exists(folder / "cancelled.bin.part"));
}

TEST_F(HttpClientTest, DroppingTheClientDeliversNothingMore) {
    // Declared outside the client's scope, so that a late callback would write to a live object
    // and be noticed by the last check.
    std::optional<HttpResult> result;
    {
        HttpClient client({}, loop);
        client.send(HttpRequest::get(server.url("/slow")),
                    [&](HttpResult delivered) { result = std::move(delivered); });
        // The predicate is never true, so the loop runs for its full limit and the request gets
        // going before the client is destroyed.
        loop.runUntil([] { return false; }, 0.1);
    }
    // Gives a late delivery the chance to happen before its absence is checked.
    loop.runUntil([] { return false; }, 0.2);
    EXPECT_FALSE(result.has_value());
}

TEST(HttpRequest, QueryItemsArePercentEncoded) {
    // Each UTF-8 byte outside the unreserved set is escaped, so `é` becomes `%C3%A9`. A space
    // becomes `%20` and not `+`, and the items keep the order given.
    EXPECT_EQ(
        HttpRequest::urlWithQuery(
            "https://lyrics.example/api/get",
            {{"track_name", "Déjà vu & more"}, {"artist_name", "A/B=C"}, {"duration", "241"}}),
        "https://lyrics.example/api/"
        "get?track_name=D%C3%A9j%C3%A0%20vu%20%26%20more&artist_name=A%2FB%3DC"
        "&duration=241");
    // An address that already has a query is extended with `&`, and unreserved punctuation stays
    // as it is.
    EXPECT_EQ(HttpRequest::urlWithQuery("https://x.example/a?b=1", {{"c", "~ok-._"}}),
              "https://x.example/a?b=1&c=~ok-._");
    // Without items no bare `?` is added.
    EXPECT_EQ(HttpRequest::urlWithQuery("https://x.example/a", {}), "https://x.example/a");
}
