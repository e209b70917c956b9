/*
 * Runs HTTP requests and file downloads through libcurl on one worker thread per client and hands
 * results back on the main loop. A call to send or download wraps the request in a Transfer,
 * queues it under a mutex and wakes the worker, which checks the address, configures a curl handle
 * and drives it until it finishes, fails or is cancelled. The curl callbacks apply limits as bytes
 * arrive and note on the Transfer why they stopped it, since curl's own code does not say.
 * Downloads go to a ".part" file that is renamed over the destination only on success. The
 * client's destructor silences pending deliveries first, then stops and joins the thread, then
 * frees the curl set.
 */
#include "Platform/Foundation/HttpClient.hpp"

#include "Platform/Foundation/CurlLibrary.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace tessaly::platform {
namespace {

// The size test comes first because std::equal reads as many characters from `b` as `a` holds. The
// casts matter too: std::tolower is undefined for a negative char, which a byte above 127 can be.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Text made only of blanks gives an empty string. For "  a b " first is 2 and last is 4, so three
// characters are kept, the inner space among them.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Works on bytes, not characters, so a UTF-8 "é" (C3 A9) becomes "%C3%A9". A space is 0x20: the
// high four bits give '2', the low four '0', hence "%20". The loop variable is unsigned so that
// the shift yields an index from 0 to 15.
std::string percentEncoded(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kDigits[c >> 4]);
            out.push_back(kDigits[c & 15]);
        }
    }
    return out;
}

// curl runs with NOSIGNAL (it lives on a worker thread), so a TLS write to a peer that hung up
// could raise SIGPIPE; like Process, ignore it process-wide unless someone installed a handler.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Passing no new action only reads the current one, so a handler that is already installed
        // stays. The library is loaded before the first curl call, and call_once makes other
        // threads wait until the global set-up is complete.
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            signal(SIGPIPE, SIG_IGN);
        CurlLibrary::load();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

// Owns one curl URL parser. The comma expression runs the one-time set-up first, because an
// address may be parsed before anything else has touched curl.
struct UrlHandle {
    CURLU* handle = (initialiseCurlOnce(), curl_url());
    ~UrlHandle() { curl_url_cleanup(handle); }
    // Copies the text and frees curl's own allocation, so the result does not depend on the
    // handle. A part that is absent comes back as an empty string, which ruleBreach relies on when
    // it tests for a host.
    std::string part(CURLUPart which) const {
        char* text = nullptr;
        if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || !text) return {};
        std::string value(text);
        curl_free(text);
        return value;
    }
};

// The flags libcurl itself parses a redirect's target with.
constexpr unsigned int kRedirectFlags = CURLU_URLENCODE | CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME;

// Why a parsed address breaks the rule of isPermittedRemoteAddress; none when it keeps it.
std::optional<HttpError> ruleBreach(const UrlHandle& parsed, const std::string& url) {
    const auto scheme = parsed.part(CURLUPART_SCHEME);
    const auto host = parsed.part(CURLUPART_HOST);
    if (scheme != "http" && scheme != "https")
        return HttpError{HttpError::Case::unsupportedScheme, "unsupported scheme \"" + scheme + "\""};
    if (host.empty()) return HttpError{HttpError::Case::invalidURL, "no host in \"" + url + "\""};
    if (scheme == "http" && !isLoopbackHost(host))
        return HttpError{HttpError::Case::unsupportedScheme,
                         "plain http is used only on this machine, not to \"" + host + "\""};
    return std::nullopt;
}

// Checks the address before curl sees it: a clear error beats curl's "unsupported protocol".
std::optional<HttpError> checkAddress(const std::string& url) {
    UrlHandle parsed;
    const CURLUcode code = curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK)
        return HttpError{HttpError::Case::invalidURL,
                         "invalid address \"" + url + "\": " + curl_url_strerror(code)};
    return ruleBreach(parsed, url);
}

// The address a redirect from `from` to `location` leads to, checked like the first one.
std::optional<HttpError> checkRedirect(const std::string& from, std::string_view location) {
    UrlHandle parsed;
    const std::string target(location);
    if (curl_url_set(parsed.handle, CURLUPART_URL, from.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_set(parsed.handle, CURLUPART_URL, target.c_str(), kRedirectFlags) != CURLUE_OK)
        return HttpError{HttpError::Case::invalidURL, "a redirect to an invalid address \"" + target + "\""};
    const auto resolved = parsed.part(CURLUPART_URL);
    if (auto breach = ruleBreach(parsed, resolved)) {
        breach->message = "refused a redirect to " + resolved + ": " + breach->message;
        return breach;
    }
    return std::nullopt;
}

// The fallback mapping, used by errorFor only when no callback has left a more exact reason.
// CURLE_WRITE_ERROR in particular is also what curl reports when onHeader or onBody refuses an
// answer, so this code alone does not prove a file problem.
HttpError::Case errorCase(CURLcode code) {
    switch (code) {
    case CURLE_URL_MALFORMAT:
        return HttpError::Case::invalidURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpError::Case::unsupportedScheme;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        return HttpError::Case::cannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::Case::timedOut;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpError::Case::tooManyRedirects;
    case CURLE_FILESIZE_EXCEEDED:
        return HttpError::Case::tooLarge;
    case CURLE_WRITE_ERROR:
        return HttpError::Case::file;
    default:
        return HttpError::Case::transport;
    }
}

using SteadyClock = std::chrono::steady_clock;

} // namespace


HttpRequest HttpRequest::get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

// The body is serialised here, on the caller's thread. nlohmann's dump throws on strings that are
// not valid UTF-8, so such a failure surfaces at this call and not through a completion.
HttpRequest HttpRequest::postJson(std::string url, const nlohmann::json& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body.dump();
    return request;
}

std::string
HttpRequest::urlWithQuery(std::string_view url,
                          const std::vector<std::pair<std::string, std::string>>& items) {
    std::string out(url);
    if (items.empty()) return out;
    out.push_back(out.find('?') == std::string::npos ? '?' : '&');
    bool first = true;
    for (const auto& [name, value] : items) {
        if (!first) out.push_back('&');
        first = false;
        out += percentEncoded(name) + "=" + percentEncoded(value);
    }
    return out;
}

// A header sent several times yields its first value; the others can still be found in `headers`,
// which keeps them in order of arrival.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

// Parses anew on each call, so keep the result when it is needed more than once.
nlohmann::json HttpResponse::json() const {
    return Json::parse(body);
}

namespace {

struct Worker;

// The caller's handle on a transfer. The flag is atomic because a caller sets it while the worker
// thread reads it. The weak pointer lets a caller keep the task after the client is gone without
// keeping the worker alive. isCancelled tells that a cancel was asked for, not that the transfer
// ended because of it.
struct TaskState final : HttpTask {
    std::atomic<bool> cancelled = false;
    std::weak_ptr<Worker> worker;
    void cancel() override;
    bool isCancelled() const override { return cancelled; }
};

// One transfer, owned by the worker thread from start to end.
struct Transfer {
    Worker* worker = nullptr;
    std::shared_ptr<TaskState> task;
    // Must stay in place until the curl handle is freed: curl keeps a pointer to the body bytes
    // and does not copy them. The Transfer lives on the heap, so moving its unique_ptr between
    // queue and list does not disturb that pointer or the callback contexts.
    HttpRequest request;
    std::function<void(HttpResult)> completion;
    std::function<void(HttpProgress)> progress;
    std::optional<std::filesystem::path> destination;
    std::filesystem::path partPath;
    // -1 when no file is open. onBody also reads this as "keep the body in memory", and the
    // destructor as "nothing to close".
    int partFile = -1;
    bool writeFailed = false;
    std::string writeFailure;
    std::int64_t maximumBodySize = 0; // 0: no limit
    // Counts bytes as onBody gets them, thus after curl has undone any compression.
    std::int64_t bodyReceived = 0;
    bool bodyTooLarge = false;

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    // curl writes its detailed message here during the transfer, so the buffer has to outlive the
    // handle. errorFor falls back to curl's general text when it stays empty.
    char errorText[CURL_ERROR_SIZE] = {};
    HttpResponse response;

    // Idle time-out: curl's own low-speed limit only counts whole seconds.
    SteadyClock::time_point lastActivity = SteadyClock::now();
    // Holds bytes received plus bytes sent at the last change. It starts at -1 so that the first
    // progress call, even with nothing moved yet, counts as activity.
    curl_off_t lastReceived = -1;
    bool idleTimedOut = false;
    // The least-rate window: when it began and how many bytes had moved by then.
    SteadyClock::time_point windowStart = SteadyClock::now();
    curl_off_t movedAtWindowStart = 0;
    std::optional<std::string> tooSlow;
    // The status of the response whose headers are arriving, and a redirect refused at its hop.
    long headerStatus = 0;
    std::optional<HttpError> redirectRefused;
    // Whether the request named the encodings it takes; else a download takes none.
    bool encodingAsked = false;
    std::optional<HttpError> encodingRefused;
    // Shared with the queued progress delivery, which can still be waiting on the loop after the
    // Transfer has been destroyed.
    std::shared_ptr<std::atomic<bool>> progressPending = std::make_shared<std::atomic<bool>>(false);

    // The handle goes before the header list because curl uses the list without copying it. An
    // open part file is closed here but not deleted; paths that give up on a download call
    // discardPart first.
    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
        if (partFile >= 0) ::close(partFile);
    }
};

// The thread's state and its whole working cycle. Other threads may only add to `incoming`, set
// `stopping` and call wake(); the curl handles, `running` and the callbacks belong to the worker
// thread, which is why those need no lock.
struct Worker : std::enable_shared_from_this<Worker> {
    // Set before the thread starts and only read afterwards, so it is used without the mutex.
    HttpClient::Configuration configuration;
    // The worker outlives the loop when its client does (a client kept to the end of the
    // process): deliveries then go nowhere.
    MainLoopHandle loop;
    // Set false by the client's destructor, on the main thread, where deliveries also run.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    CURLM* multi = nullptr;
    std::thread thread;
    // Guards `incoming` and `stopping`. wake() has a separate mutex, so waking the worker never
    // waits for it to start queued transfers.
    std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> incoming;
    bool stopping = false;
    std::vector<std::unique_ptr<Transfer>> running; // worker thread only

    // Any thread; the multi handle may be going away with the client.
    std::mutex wakeMutex;
    void wake() {
        std::lock_guard lock(wakeMutex);
        if (multi) curl_multi_wakeup(multi);
    }

    // Takes the completion by value, and callers move it out of the Transfer, so it is called at
    // most once. The closure holds its own reference to `alive` and none to the Worker, so it can
    // still run after the client is gone and then does nothing.
    void deliver(std::function<void(HttpResult)> completion, HttpResult result) {
        if (!completion) return;
        loop.async([alive = alive, completion = std::move(completion),
                        result = std::move(result)]() mutable {
            if (*alive) completion(std::move(result));
        });
    }

    void deliverProgress(Transfer& transfer, HttpProgress progress) {
        // The exchange tests and sets the flag in one step. While a delivery is waiting, further
        // counts are dropped, not queued, so a fast download cannot flood the loop. The final
        // count may therefore go unreported; the completion marks the end.
        if (!transfer.progress || transfer.progressPending->exchange(true)) return;
        // Only one progress delivery waits on the loop at a time; it reports the latest count.
        loop.async([alive = alive, pending = transfer.progressPending,
                        callback = transfer.progress, progress] {
            // Cleared before the callback runs, so the worker can already queue the next count
            // while the callback is busy.
            pending->store(false);
            if (*alive) callback(progress);
        });
    }

    void run() {
        while (true) {
            {
                // Starting transfers under the lock is possible because start() only hands results
                // to the loop and never calls a completion directly, so a completion that sends
                // another request does not meet this lock on the same thread.
                std::lock_guard lock(mutex);
                if (stopping) break;
                while (!incoming.empty()) {
                    auto transfer = std::move(incoming.front());
                    incoming.pop_front();
                    start(std::move(transfer));
                }
            }
            // Comes after the queue is emptied and before curl does any work, so a task cancelled
            // while still queued ends here before it opens a connection.
            endCancelled();
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            int queued = 0;
            // finish() takes the handle and the code by value because the message is no longer
            // valid once the handle has been removed from the set.
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                finish(message->easy_handle, message->data.result);
            }
            // A wake-up sent before this call is remembered by curl and makes it return at once,
            // so work queued since the lock was released does not wait out the full second.
            curl_multi_poll(multi, nullptr, 0, 1000,
                            nullptr); // woken early by new work and cancels
        }
        // On shutdown the unfinished transfers get no completion, because `alive` is already
        // false. Each handle leaves the set before running.clear() frees it, as curl requires, and
        // the partial files are deleted.
        for (auto& transfer : running) {
            curl_multi_remove_handle(multi, transfer->easy);
            discardPart(*transfer);
        }
        running.clear();
    }

    // Takes over a queued transfer and either reports a failure at once or adds it to `running`.
    // The address is checked before the part file is opened, so a refused address leaves nothing
    // on disk.
    void start(std::unique_ptr<Transfer> transfer) {
        if (auto problem = checkAddress(transfer->request.url)) {
            deliver(std::move(transfer->completion),
                    HttpResult{.response = std::nullopt, .error = *problem});
            return;
        }
        if (transfer->destination && !openPart(*transfer)) {
            deliver(std::move(transfer->completion),
                    HttpResult{.response = std::nullopt,
                               .error = HttpError{HttpError::Case::file, transfer->writeFailure}});
            return;
        }
        configure(*transfer);
        curl_multi_add_handle(multi, transfer->easy);
        running.push_back(std::move(transfer));
    }

    bool openPart(Transfer& transfer) {
        // Lies beside the destination, for example "data.zip.part" for "data.zip", because
        // rename() can only replace a file within one file system. O_TRUNC drops what an earlier
        // attempt left, so downloads start from the first byte, and O_CLOEXEC keeps the descriptor
        // out of programs the process starts.
        transfer.partPath = transfer.destination->string() + ".part";
        transfer.partFile =
            ::open(transfer.partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (transfer.partFile < 0) {
            transfer.writeFailure =
                "cannot write " + transfer.partPath.string() + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

    // Does nothing without an open part file, so it may be called for in-memory transfers and more
    // than once. Setting partFile to -1 keeps the destructor from closing a descriptor number that
    // may since have been reused.
    void discardPart(Transfer& transfer) {
        if (transfer.partFile < 0) return;
        ::close(transfer.partFile);
        transfer.partFile = -1;
        ::unlink(transfer.partPath.c_str());
    }

    void configure(Transfer& transfer) {
        CURL* easy = curl_easy_init();
        verify(easy != nullptr, "curl could not make a transfer");
        transfer.easy = easy;
        const auto& request = transfer.request;
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Limits curl itself to the two schemes, for the first address as well as for redirects.
        // The narrower rule on plain http is kept by checkAddress and, at each hop, by onHeader.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS,
                         static_cast<long>(configuration.maximumRedirects));
        if (!configuration.certificateAuthorities.empty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, configuration.certificateAuthorities.c_str());
        // A body held in memory may come compressed: curl undoes it, and the cap counts what
        // comes out. A download is asked for as it is, so the bytes counted on the network are
        // the bytes written; see onHeader for an answer that is compressed all the same.
        if (!transfer.destination) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        // Rounded up because curl reads 0 as "use the default": a time-out of 0.0004 s is 0.4 ms,
        // which a plain cast would turn into 0, while ceil gives 1 ms. The overall limit below is
        // rounded for the same reason, as 0 there means no limit at all.
        if (request.timeout > 0)
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                             static_cast<long>(std::ceil(request.timeout * 1000)));
        if (request.resourceTimeout > 0)
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                             static_cast<long>(std::ceil(request.resourceTimeout * 1000)));
        // A cap given by the request wins, even an explicit 0, which switches the limit off.
        // Otherwise the default depends on whether the body goes to a file or into memory.
        transfer.maximumBodySize = request.maximumBodySize.value_or(
            transfer.destination ? HttpRequest::kDefaultMaximumDownloadSize
                                 : HttpRequest::kDefaultMaximumBodySize);
        // curl refuses an announced length beyond the cap before any body arrives; onBody
        // counts the bytes themselves (chunked, compressed or lying answers).
        if (transfer.maximumBodySize > 0)
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                             static_cast<curl_off_t>(transfer.maximumBodySize));

        if (request.method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            if (request.method == "POST")
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
            else
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            // The size is given explicitly so that a body holding zero bytes is sent whole;
            // without it curl would measure the data with strlen.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        }

        // The request's own headers win over the client's defaults, whatever the case:
        // "user-agent" in the request suppresses "User-Agent" from the configuration. Since
        // `headers` grows during the loop, a name repeated in the configuration is also added only
        // once.
        HttpHeaders headers = request.headers;
        for (const auto& [name, value] : configuration.headers) {
            const bool overridden =
                std::any_of(headers.begin(), headers.end(),
                            [&](const auto& own) { return equalsIgnoringCase(own.first, name); });
            if (!overridden) headers.emplace_back(name, value);
        }
        // Looked up after the merge, so an Accept-Encoding from the client's configuration counts
        // as asked for, too. It must also precede the "identity" default, or that default would be
        // taken for the caller's wish and onHeader would let compressed downloads through.
        const auto asksEncoding = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
            return equalsIgnoringCase(header.first, "Accept-Encoding");
        });
        if (transfer.destination && !asksEncoding) headers.emplace_back("Accept-Encoding", "identity");
        transfer.encodingAsked = asksEncoding;
        headers.emplace_back("Expect", ""); // no 100-continue round trip before a body
        for (const auto& [name, value] : headers) {
            // To curl, "Name:" with nothing after the colon means "leave this header out". That is
            // how the empty Expect works, and a caller can remove one of curl's own headers in the
            // same way.
            const std::string line = value.empty() ? name + ":" : name + ": " + value;
            transfer.headerList = curl_slist_append(transfer.headerList, line.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList);

        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Worker::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Worker::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    }

    // curl calls this once for each header line, including those of redirects and interim answers.
    // Returning anything but the full length stops the transfer, so a refusal stores its reason
    // first and then returns 0; errorFor picks the reason up later.
    static size_t onHeader(char* data, size_t size, size_t count, void* context) {
        auto& transfer = *static_cast<Transfer*>(context);
        const std::string_view line(data, size * count);
        transfer.lastActivity = SteadyClock::now();
        if (line.starts_with("HTTP/")) {
            transfer.response.headers.clear(); // a new response: after a redirect or a 100
            // In "HTTP/1.1 302 Found" the first space is at 8, so the three characters from 9 give
            // 302. A status line without a space gives 0, which falls in neither range tested
            // below.
            const auto space = line.find(' ');
            transfer.headerStatus =
                space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            // Every hop of a redirect is held to the rule of the first address before curl
            // follows it.
            if (transfer.headerStatus >= 300 && transfer.headerStatus <= 399 &&
                equalsIgnoringCase(trimmed(line.substr(0, colon)), "location")) {
                // The address of the hop now answering, not the first one, so a relative Location
                // after several redirects resolves against the right host.
                char* current = nullptr;
                curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &current);
                if (auto refused = checkRedirect(current ? current : transfer.request.url,
                                                 trimmed(line.substr(colon + 1)))) {
                    transfer.redirectRefused = std::move(refused);
                    return 0; // curl stops with CURLE_WRITE_ERROR
                }
            }
            // A download that asked for the body as it is keeps no compressed answer: curl would
            // write it undecoded, and a small compressed file can stand for a huge one.
            if (transfer.destination && !transfer.encodingAsked && transfer.headerStatus >= 200 &&
                transfer.headerStatus <= 299 &&
                equalsIgnoringCase(trimmed(line.substr(0, colon)), "content-encoding")) {
                const auto encoding = trimmed(line.substr(colon + 1));
                // An empty value or "identity" means the bytes are unchanged, so the download goes
                // on.
                if (!encoding.empty() && !equalsIgnoringCase(encoding, "identity")) {
                    transfer.encodingRefused = HttpError{
                        HttpError::Case::unrequestedEncoding,
                        "the server sent the download encoded as \"" + encoding +
                            "\", which was not asked for; nothing was kept"};
                    return 0; // curl stops with CURLE_WRITE_ERROR
                }
            }
            transfer.response.headers.emplace_back(trimmed(line.substr(0, colon)),
                                                   trimmed(line.substr(colon + 1)));
        }
        return size * count;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* context) {
        auto& transfer = *static_cast<Transfer*>(context);
        const size_t length = size * count;
        transfer.lastActivity = SteadyClock::now();
        // Counted before anything is stored: with a cap of 1000 and 900 bytes already taken, a
        // piece of 200 makes 1100 and is refused whole, so memory or file never holds more than
        // the cap.
        transfer.bodyReceived += static_cast<std::int64_t>(length);
        if (transfer.maximumBodySize > 0 && transfer.bodyReceived > transfer.maximumBodySize) {
            transfer.bodyTooLarge = true;
            return 0; // curl stops with CURLE_WRITE_ERROR
        }
        if (transfer.partFile < 0) {
            transfer.response.body.append(data, length);
            return length;
        }
        size_t written = 0;
        // write() may take only part of the data or be interrupted by a signal, so the loop goes
        // on from `written` until the whole piece is stored. Returning early with a smaller count
        // would make curl fail the transfer.
        while (written < length) {
            const ssize_t result = ::write(transfer.partFile, data + written, length - written);
            if (result < 0) {
                if (errno == EINTR) continue;
                transfer.writeFailed = true;
                transfer.writeFailure =
                    "cannot write " + transfer.partPath.string() + ": " + std::strerror(errno);
                return 0; // curl stops with CURLE_WRITE_ERROR
            }
            written += static_cast<size_t>(result);
        }
        return length;
    }

    // curl calls this regularly, also while nothing arrives, which makes it the place to notice
    // silence. It checks the least rate first, then activity, then the idle time; a non-zero
    // return ends the transfer, with the reason kept in tooSlow or idleTimedOut.
    static int onProgress(void* context, curl_off_t expected, curl_off_t received, curl_off_t,
                          curl_off_t sent) {
        auto& transfer = *static_cast<Transfer*>(context);
        const auto now = SteadyClock::now();
        const curl_off_t moved = received + sent;
        const auto& request = transfer.request;
        const auto window = std::chrono::duration<double>(now - transfer.windowStart).count();
        if (request.minimumRate > 0 && request.rateWindow > 0 && window >= request.rateWindow) {
            // With a least rate of 1000 and a window of 10 s, a call at 10.5 s that finds 8400
            // bytes moved gives 800 bytes a second, so the transfer ends. Had 21000 moved, the
            // rate would be 2000 and a new window would begin. Windows follow one another, so a
            // fast start does not make up for a later stall.
            const auto movedInWindow = static_cast<double>(moved - transfer.movedAtWindowStart);
            // A request that waits for ever on silence (no idle time-out) is not ended for it here.
            if ((movedInWindow > 0 || request.timeout > 0) && movedInWindow / window < request.minimumRate) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "the server is too slow: %.0f bytes in %.1f s, under the least rate of "
                              "%.0f bytes a second",
                              movedInWindow, window, request.minimumRate);
                transfer.tooSlow = text;
                return 1; // curl ends the transfer with CURLE_ABORTED_BY_CALLBACK
            }
            transfer.windowStart = now;
            transfer.movedAtWindowStart = moved;
        }
        // Sent bytes count as well, so a long upload is not taken for silence. Progress is
        // reported only once body bytes arrive, and an expected size of 0, curl's way of saying
        // "unknown", becomes no value.
        if (moved != transfer.lastReceived) {
            transfer.lastReceived = moved;
            transfer.lastActivity = now;
            if (received > 0)
                transfer.worker->deliverProgress(
                    transfer, {.received = static_cast<std::int64_t>(received),
                               .expected = expected > 0 ? std::optional<std::int64_t>(expected)
                                                        : std::nullopt});
            return 0;
        }
        // onHeader and onBody move lastActivity forward too, so headers alone keep a transfer from
        // counting as idle.
        const auto idle = std::chrono::duration<double>(now - transfer.lastActivity).count();
        if (transfer.request.timeout > 0 && idle > transfer.request.timeout) {
            transfer.idleTimedOut = true;
            return 1; // curl ends the transfer with CURLE_ABORTED_BY_CALLBACK
        }
        return 0;
    }

    // Cancelling is carried out only here, on the worker thread. If curl finishes a transfer
    // before the next pass sees the flag, the ordinary result is delivered, so a caller must be
    // ready for either outcome after cancel().
    void endCancelled() {
        for (auto it = running.begin(); it != running.end();) {
            auto& transfer = **it;
            if (!transfer.task->cancelled) {
                ++it;
                continue;
            }
            curl_multi_remove_handle(multi, transfer.easy);
            discardPart(transfer);
            deliver(std::move(transfer.completion),
                    HttpResult{.response = std::nullopt,
                               .error = HttpError{HttpError::Case::cancelled, "cancelled"}});
            it = running.erase(it);
        }
    }

    // Ends a transfer that curl reports as done. It is taken out of `running` first, so this
    // function owns it and frees it on each return, after the handle has left the set. The status
    // and final address are read before that, while the handle still exists.
    void finish(CURL* easy, CURLcode code) {
        const auto found = std::find_if(running.begin(), running.end(),
                                        [&](const auto& t) { return t->easy == easy; });
        if (found == running.end()) return;
        auto transfer = std::move(*found);
        running.erase(found);
        curl_multi_remove_handle(multi, easy);

        if (code != CURLE_OK) {
            discardPart(*transfer);
            deliver(std::move(transfer->completion),
                    HttpResult{.response = std::nullopt, .error = errorFor(*transfer, code)});
            return;
        }
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        char* finalUrl = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &finalUrl);
        transfer->response.statusCode = static_cast<int>(status);
        transfer->response.url = finalUrl ? finalUrl : transfer->request.url;
        if (transfer->destination) {
            // The file is put in place before the completion is queued, so the completion finds it
            // at the destination. A failure here replaces the response, even though the server
            // answered properly.
            if (auto problem = installPart(*transfer)) {
                deliver(std::move(transfer->completion),
                        HttpResult{.response = std::nullopt, .error = *problem});
                return;
            }
        }
        deliver(std::move(transfer->completion),
                HttpResult{.response = std::move(transfer->response), .error = std::nullopt});
    }

    // The reasons noted by the callbacks come before curl's code, because a refused redirect, an
    // unwanted encoding, an oversized body and a failed write can all reach here as
    // CURLE_WRITE_ERROR. Any new check that stops a transfer from a callback needs its own entry
    // above the general mapping.
    HttpError errorFor(const Transfer& transfer, CURLcode code) const {
        if (transfer.redirectRefused) return *transfer.redirectRefused;
        if (transfer.encodingRefused) return *transfer.encodingRefused;
        if (transfer.tooSlow) return {HttpError::Case::timedOut, *transfer.tooSlow};
        if (transfer.idleTimedOut)
            return {HttpError::Case::timedOut,
                    "no data for " + std::to_string(transfer.request.timeout) + " s"};
        if (transfer.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED)
            return {HttpError::Case::tooLarge, "the body is larger than " +
                                                   std::to_string(transfer.maximumBodySize) +
                                                   " bytes"};
        if (transfer.writeFailed) return {HttpError::Case::file, transfer.writeFailure};
        const std::string message =
            transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(code);
        return {errorCase(code), message};
    }

    // A complete 2xx body replaces the destination in one step; anything else leaves it alone.
    std::optional<HttpError> installPart(Transfer& transfer) {
        // Not an error at this level: the completion gets the response with its status, but no
        // file is written and the server's error page is dropped with the part file. Callers must
        // look at the status before using the destination.
        if (!transfer.response.isSuccess()) {
            discardPart(transfer);
            return std::nullopt;
        }
        // The data is flushed to disk before the rename, so that after a crash the final name
        // should not point to a file whose contents were never written. A failed close counts as
        // well, as some file systems report write errors only then.
        const bool synced = ::fsync(transfer.partFile) == 0;
        const bool closed = ::close(transfer.partFile) == 0;
        transfer.partFile = -1;
        if (!synced || !closed ||
            ::rename(transfer.partPath.c_str(), transfer.destination->c_str()) != 0) {
            const std::string message = "cannot move " + transfer.partPath.string() +
                                        " into place: " + std::strerror(errno);
            ::unlink(transfer.partPath.c_str());
            return HttpError{HttpError::Case::file, message};
        }
        return std::nullopt;
    }
};

// The flag is set before the wake-up, so the woken worker is sure to see it. When the client is
// already gone the lock yields nothing and only the flag changes.
void TaskState::cancel() {
    cancelled = true;
    if (auto owner = worker.lock()) owner->wake();
}

} // namespace

struct HttpClient::Impl {
    std::shared_ptr<Worker> worker;
};

// The curl set and the configuration must be complete before the thread starts, as run() uses them
// at once. The thread gets a plain pointer, which stays valid because the destructor joins it
// before the Worker is released.
HttpClient::HttpClient(Configuration configuration, MainLoop& loop)
    : mImpl(std::make_shared<Impl>()) {
    initialiseCurlOnce();
    auto worker = std::make_shared<Worker>();
    worker->configuration = std::move(configuration);
    worker->loop = loop.handle();
    worker->multi = curl_multi_init();
    verify(worker->multi != nullptr, "curl could not make a transfer set");
    worker->thread = std::thread([raw = worker.get()] { raw->run(); });
    mImpl->worker = std::move(worker);
}

// Must run on the main thread, as `alive` is a plain bool that the deliveries read there. The join
// waits for the worker to leave run(), after which no other thread drives the set. The cleanup
// then holds wakeMutex, since a task's cancel() may be calling wake() at that moment; it will find
// `multi` null afterwards. Transfers still queued are dropped without a completion.
HttpClient::~HttpClient() {
    auto& worker = *mImpl->worker;
    *worker.alive = false;
    {
        std::lock_guard lock(worker.mutex);
        worker.stopping = true;
    }
    worker.wake();
    worker.thread.join();
    std::lock_guard lock(worker.wakeMutex);
    curl_multi_cleanup(worker.multi);
    worker.multi = nullptr;
}

namespace {

// The task and worker links are filled in before the push, because the worker may start the
// transfer as soon as the lock is released; from then on this thread must not touch it. Address
// errors are therefore not returned here but reach the completion through the loop.
std::shared_ptr<HttpTask> enqueue(const std::shared_ptr<Worker>& worker,
                                  std::unique_ptr<Transfer> transfer) {
    auto task = std::make_shared<TaskState>();
    task->worker = worker;
    transfer->task = task;
    transfer->worker = worker.get();
    {
        std::lock_guard lock(worker->mutex);
        worker->incoming.push_back(std::move(transfer));
    }
    worker->wake();
    return task;
}

} // namespace

// Leaves `destination` unset, which is what makes the worker collect the body in memory, accept
// compressed answers and apply the smaller-scope body default instead of the download one.
std::shared_ptr<HttpTask> HttpClient::send(HttpRequest request,
                                           std::function<void(HttpResult)> completion) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);
    return enqueue(mImpl->worker, std::move(transfer));
}

std::shared_ptr<HttpTask> HttpClient::download(HttpRequest request,
                                               std::filesystem::path destination,
                                               std::function<void(HttpProgress)> progress,
                                               std::function<void(HttpResult)> completion) {
    // A set destination turns the transfer into a download: the body goes to the part file and
    // response.body stays empty. The path is not checked here; if the part file cannot be opened,
    // the completion gets a file error.
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->destination = std::move(destination);
    transfer->progress = std::move(progress);
    transfer->completion = std::move(completion);
    return enqueue(mImpl->worker, std::move(transfer));
}

} // namespace tessaly::platform
