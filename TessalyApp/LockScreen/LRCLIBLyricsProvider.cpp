/*
 * Finds lyrics for a track in up to three requests, stopping at the first that yields a result: an
 * exact match, a search with the title and artist as given, then a search with simplified ones.
 * Each call to lyrics makes a Run, which holds the provider so that its client and configuration
 * outlive the lookup. A bad status or unreadable body counts as no match and moves the lookup on,
 * whereas a request without a response ends it with a failure. The completion is called at most
 * once, and not after cancel.
 */
#include "TessalyApp/LockScreen/LRCLIBLyricsProvider.hpp"

#include "Platform/Foundation/HttpClient.hpp"
#include "TessalyApp/AppLinks.hpp"
#include "TessalyApp/LockScreen/LyricsRanking.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace tessaly {

using namespace platform;
using nlohmann::json;

namespace {

// Missing or null: absent. Another type: the record is unreadable (throws).
template <class T>
std::optional<T> field(const json& object, const char* key, bool (json::*isType)() const noexcept) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    // Thrown as a standard exception, which decodeRecord and decodeRecords both catch. Whole
    // numbers pass is_number too, so a duration of 215 is read as 215.0.
    if (!((*found).*isType)()) throw std::invalid_argument(key);
    return found->get<T>();
}

LyricsRecord recordFrom(const json& object) {
    // Also catches text that is not JSON, since the parse then yields a discarded value rather
    // than an object. An empty object passes and gives a record with every field absent.
    if (!object.is_object()) throw std::invalid_argument("record");
    return {.trackName = field<std::string>(object, "trackName", &json::is_string),
            .artistName = field<std::string>(object, "artistName", &json::is_string),
            .albumName = field<std::string>(object, "albumName", &json::is_string),
            .duration = field<double>(object, "duration", &json::is_number),
            .instrumental = field<bool>(object, "instrumental", &json::is_boolean),
            .syncedLyrics = field<std::string>(object, "syncedLyrics", &json::is_string)};
}

std::string wholeSeconds(double seconds) {
    const double rounded = std::round(seconds); // halves away from zero
    // Converting a double beyond the range of long long is undefined, so huge values and infinity
    // stop at its maximum. The caller passes positive durations only, which also keeps NaN out;
    // 214.5 becomes "215".
    if (rounded >= 9.2e18) return "9223372036854775807";
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(rounded));
    return text;
}

} // namespace

// One lookup: its steps run one after another on the main loop, each started by the completion
// of the request before it. Cancelling stops the running request and every later step.
class LRCLIBLyricsProvider::Run final : public LyricsLookup,
                                        public std::enable_shared_from_this<Run> {
public:
    Run(std::shared_ptr<LRCLIBLyricsProvider> provider, LyricsQuery query,
        std::function<void(LyricsAnswer)> completion)
        : mProvider(std::move(provider)), mQuery(std::move(query)),
          mCompletion(std::move(completion)) {}

    // Separate from the constructor because get calls shared_from_this, which works only once a
    // shared_ptr owns the run.
    void begin() {
        mStarted = std::chrono::steady_clock::now();
        get("/api/get", exactMatchItems(mQuery), [](Run& run, const HttpResponse& response) {
            // All three conditions must hold to finish here: status 200, a readable record and a
            // usable result from it. Otherwise the search follows.
            if (response.statusCode == 200)
                if (const auto record = decodeRecord(response.body))
                    if (auto result = LyricsRanking::result(*record))
                        return run.finish({.result = std::move(result)});
            run.searchAsGiven();
        });
    }

    void cancel() override {
        // The flag is set first, so a completion arriving during or after the task's cancel stops
        // at its check. Dropping mCompletion also releases whatever the caller captured in it.
        mCancelled = true;
        mCompletion = nullptr;
        if (mTask) mTask->cancel();
        mTask.reset();
    }

private:
    using Step = void (*)(Run&, const HttpResponse&);

    void searchAsGiven() {
        search(mQuery.title, mQuery.artist, [](Run& run, const HttpResponse& response) {
            if (auto result = LyricsRanking::best(records(response), run.mQuery))
                return run.finish({.result = std::move(result)});
            run.searchSimplified();
        });
    }

    void searchSimplified() {
        const auto title = LyricsRanking::simplifiedTitle(mQuery.title);
        const auto artist = LyricsRanking::primaryArtist(mQuery.artist);
        // When simplifying changes nothing, another search would repeat the previous request, so
        // the lookup ends as not found.
        if (title == mQuery.title && artist == mQuery.artist)
            return finish({.result = LyricsLookupResult::notFound()});
        search(title, artist, [](Run& run, const HttpResponse& response) {
            // Candidates are ranked against the original query, although the search used the
            // simplified words.
            auto result = LyricsRanking::best(records(response), run.mQuery);
            // Finding nothing is an ordinary result here, not a failure.
            run.finish({.result = result ? std::move(*result) : LyricsLookupResult::notFound()});
        });
    }

    static std::vector<LyricsRecord> records(const HttpResponse& response) {
        if (response.statusCode != 200) return {};
        return decodeRecords(response.body);
    }

    void search(const std::string& title, const std::string& artist, Step step) {
        get("/api/search", {{"track_name", title}, {"artist_name", artist}}, step);
    }

    // Sends one request and hands its response to step, a plain function pointer, which is why the
    // step lambdas capture nothing and receive the run as an argument.
    void get(const std::string& path, const QueryItems& items, Step step) {
        if (mCancelled) return;
        const auto& configuration = mProvider->mConfiguration;
        // Each request gets what is left of the lookup's deadline.
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - mStarted).count();
        // With a deadline of 20 seconds and 6 already spent, 14 remain for this request. A
        // deadline of zero or less turns the overall limit off, leaving just the timeout of each
        // request.
        const double left = configuration.deadline - elapsed;
        if (configuration.deadline > 0 && left <= 0)
            return finish({.failure = LyricsLookupFailure{.message = "the lookup took too long"}});
        auto request = HttpRequest::get(mProvider->url(path, items));
        request.timeout = configuration.timeout;
        if (configuration.deadline > 0) request.resourceTimeout = left;
        request.maximumBodySize = configuration.maximumAnswerSize;
        // The callback owns the run, so the lookup goes on even if the caller drops the returned
        // handle; stopping it takes a call to cancel.
        mTask = mProvider->mClient->send(
            std::move(request), [self = shared_from_this(), step](HttpResult result) {
                // Must come before step: step may start the next request and store its task in
                // mTask, which a later reset would drop.
                self->mTask.reset();
                if (self->mCancelled) return;
                if (!result.response) {
                    const auto message = result.error ? result.error->message : "no response";
                    return self->finish({.failure = LyricsLookupFailure{.message = message}});
                }
                step(*self, *result.response);
            });
    }

    void finish(LyricsAnswer answer) {
        // Moved out before the call, so a second finish, even one made from inside the completion,
        // finds nothing to call. The explicit null is needed because a moved-from std::function
        // has an unspecified state.
        auto completion = std::move(mCompletion);
        mCompletion = nullptr;
        if (!mCancelled && completion) completion(std::move(answer));
    }

    std::shared_ptr<LRCLIBLyricsProvider> mProvider;
    LyricsQuery mQuery;
    std::function<void(LyricsAnswer)> mCompletion;
    std::shared_ptr<HttpTask> mTask;
    std::chrono::steady_clock::time_point mStarted;
    bool mCancelled = false;
};

std::shared_ptr<LRCLIBLyricsProvider> LRCLIBLyricsProvider::make(platform::MainLoop& loop) {
    return make(Configuration{}, loop);
}

std::shared_ptr<LRCLIBLyricsProvider> LRCLIBLyricsProvider::make(Configuration configuration,
                                                                 platform::MainLoop& loop) {
    // The provider has to be owned by a shared_ptr, since lyrics calls shared_from_this.
    return std::shared_ptr<LRCLIBLyricsProvider>(
        new LRCLIBLyricsProvider(std::move(configuration), loop));
}

LRCLIBLyricsProvider::LRCLIBLyricsProvider(Configuration configuration, platform::MainLoop& loop)
    : mConfiguration(std::move(configuration)),
      mClient(std::make_unique<HttpClient>(
          HttpClient::Configuration{.headers = {{"User-Agent", userAgent()}}}, loop)) {}

// Defined here, where HttpClient is a complete type, as destroying the owned client requires.
LRCLIBLyricsProvider::~LRCLIBLyricsProvider() = default;

std::string LRCLIBLyricsProvider::userAgent() {
    return "tessaly vdev (" + AppLinks::website() + ")";
}

std::shared_ptr<LyricsLookup>
LRCLIBLyricsProvider::lyrics(const LyricsQuery& query,
                             std::function<void(LyricsAnswer)> completion) {
    auto run = std::make_shared<Run>(shared_from_this(), query, std::move(completion));
    run->begin();
    return run;
}

std::string LRCLIBLyricsProvider::url(const std::string& path, const QueryItems& items) const {
    std::string base = mConfiguration.serviceURL;
    // The paths begin with a slash, so trailing ones on the base are removed to avoid a double
    // slash.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return HttpRequest::urlWithQuery(base + path, items);
}

LRCLIBLyricsProvider::QueryItems LRCLIBLyricsProvider::exactMatchItems(const LyricsQuery& query) {
    QueryItems items = {
        {"track_name", query.title}, {"artist_name", query.artist}, {"album_name", query.album}};
    // An absent, zero, negative or NaN duration is left out of the request instead of being sent
    // as a value to match.
    if (query.duration && *query.duration > 0)
        items.emplace_back("duration", wholeSeconds(*query.duration));
    return items;
}

std::optional<LyricsRecord> LRCLIBLyricsProvider::decodeRecord(const std::string& body) {
    // With exceptions switched off, malformed text gives a discarded value, which recordFrom then
    // rejects.
    const json document = json::parse(body, nullptr, false);
    try {
        return recordFrom(document);
    } catch (const std::exception&) {
        return std::nullopt; // not a record: the lookup goes on to the search
    }
}

std::vector<LyricsRecord> LRCLIBLyricsProvider::decodeRecords(const std::string& body) {
    const json document = json::parse(body, nullptr, false);
    // Covers malformed text as well as a body that is a single object; either counts as no
    // candidates.
    if (!document.is_array()) return {};
    std::vector<LyricsRecord> records;
    try {
        for (const auto& entry : document)
            records.push_back(recordFrom(entry));
    } catch (const std::exception&) {
        return {}; // one unreadable record spoils the list
    }
    return records;
}

} // namespace tessaly
