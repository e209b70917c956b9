#pragma once

#include "Platform/Foundation/RemoteAddressRule.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly::platform {

class MainLoop;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url; // http or https only
    HttpHeaders headers;
    std::string body;
    // Seconds without any data moving (connecting included) before the transfer fails with
    // timedOut; 0 waits for ever.
    double timeout = 60;
    // Seconds for the whole transfer, however steadily data moves; 0 sets no limit.
    double resourceTimeout = 0;
    // The least rate, in bytes a second (sent and received together), averaged over each
    // `rateWindow` seconds of the transfer: a server that trickles slower ends the transfer with
    // timedOut, however long it would otherwise take. 0 sets no least rate.
    double minimumRate = 1024;
    double rateWindow = 60;
    // Most bytes of body accepted (for a body held in memory, counted after any content encoding
    // is undone; a download takes none, so what arrives is what is written); a longer body ends
    // the transfer with HttpError::tooLarge. Unset: kDefaultMaximumBodySize for bodies held
    // in memory, kDefaultMaximumDownloadSize for downloads. 0 sets no limit.
    std::optional<std::int64_t> maximumBodySize;

    static constexpr std::int64_t kDefaultMaximumBodySize = std::int64_t{32} << 20;
    static constexpr std::int64_t kDefaultMaximumDownloadSize = std::int64_t{4} << 30;

    static HttpRequest get(std::string url);
    // A POST of the JSON text of `body` with "Content-Type: application/json".
    static HttpRequest postJson(std::string url, const nlohmann::json& body);

    // `url` followed by "?" (or "&" when it has a query already) and the items, names and values
    // percent-encoded as UTF-8 (everything but letters, digits and "-._~").
    static std::string urlWithQuery(std::string_view url,
                                    const std::vector<std::pair<std::string, std::string>>& items);
};

struct HttpResponse {
    int statusCode = 0;
    HttpHeaders headers; // of the final response, after redirects
    std::string body;    // empty for downloads: the body went to the file
    std::string url;     // the final address, after redirects

    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    // Parses the body; throws DecodingError when it is not JSON.
    nlohmann::json json() const;
};

// A transfer that produced no response.
struct HttpError {
    enum class Case {
        invalidURL,
        // anything but https (or plain http to this machine), also as a redirect target
        unsupportedScheme,
        cannotConnect,     // name lookup or connection failed
        timedOut,
        cancelled,
        tooManyRedirects,
        tooLarge,  // the body passed the request's maximumBodySize
        // a download answered with a content encoding (compression) it did not ask for
        unrequestedEncoding,
        transport, // any other network failure
        file,      // the download file could not be written or moved into place
    };
    Case which = Case::transport;
    std::string message; // curl's own text, or the file system's
    bool operator==(const HttpError&) const = default;
};

// What a transfer ended with: a response (whatever its status code: statuses are results, not
// errors) or an error.
struct HttpResult {
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
};

struct HttpProgress {
    std::int64_t received = 0;
    std::optional<std::int64_t> expected; // when the server announced a length
    bool operator==(const HttpProgress&) const = default;
};

// A running transfer. Cancelling (from any thread) ends it with HttpError::cancelled, unless it
// has already finished.
class HttpTask {
public:
    virtual ~HttpTask() = default;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

struct HttpClientConfiguration {
    HttpHeaders headers; // sent with every request (a request's own header of a name wins)
    int maximumRedirects = 10;
    // A PEM file of the certificate authorities that https servers are checked against instead of
    // the system's (a private server's own authority); empty: the system's.
    std::filesystem::path certificateAuthorities;
};

// An HTTP client over libcurl. Transfers run on the client's own worker thread; completions and
// progress are delivered on the main loop. No cookies are kept, not even between two requests of
// one client; redirects are followed up to `maximumRedirects`, each hop held to
// isPermittedRemoteAddress (RemoteAddressRule.hpp) like the first address.
// Use from the main thread; HttpTask::cancel() from any.
class HttpClient {
public:
    using Configuration = HttpClientConfiguration;

    // Completions run on `loop`, which must outlive the client.
    HttpClient(Configuration configuration, MainLoop& loop);
    // Stops every transfer; no completion or progress is delivered afterwards.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    std::shared_ptr<HttpTask> send(HttpRequest request, std::function<void(HttpResult)> completion);

    // Downloads the body into `destination`, asking for it as it is ("Accept-Encoding:
    // identity", unless the request names encodings itself): an answer in a content encoding
    // it did not ask for ends with HttpError::unrequestedEncoding, keeping nothing. The bytes go
    // to "<destination>.part", which replaces `destination` only when the whole body arrived
    // with a 2xx status; otherwise it is removed and `destination` is left as it was.
    // `progress` (optional) sees the bytes so far, at most once per main-loop turn.
    std::shared_ptr<HttpTask> download(HttpRequest request, std::filesystem::path destination,
                                       std::function<void(HttpProgress)> progress,
                                       std::function<void(HttpResult)> completion);

private:
    struct Impl;
    std::shared_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
