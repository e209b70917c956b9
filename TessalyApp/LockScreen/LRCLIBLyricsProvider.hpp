#pragma once

#include "TessalyApp/LockScreen/LyricsProviding.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaly {

namespace platform {
class HttpClient;
class MainLoop;
}

// The LRCLIB lyrics service: an exact match first, then a search, then a search with the
// simplified title and the first artist only. Each provider has its own HTTP client (no cookies,
// nothing cached), so a lock of the screen keeps nothing afterwards. Main thread only.
class LRCLIBLyricsProvider final : public LyricsProviding,
                                   public std::enable_shared_from_this<LRCLIBLyricsProvider> {
public:
    static constexpr const char* kDefaultServiceURL = "https://lrclib.net";

    struct Configuration {
        // Scheme and host of the service (a setting; tests point it at a loopback server).
        std::string serviceURL = kDefaultServiceURL;
        // Seconds without data before a request fails.
        double timeout = 10;
        // Seconds for the whole lookup, all its requests together, however steadily data
        // moves; past it the lookup fails.
        double deadline = 20;
        // Most bytes of one answer; a longer answer fails the lookup. Lyrics of a long song
        // are tens of KiB, a search answer of twenty records a few hundred.
        std::int64_t maximumAnswerSize = 512 * 1024;
    };
    using QueryItems = std::vector<std::pair<std::string, std::string>>;

    // Answers arrive on `loop`.
    [[nodiscard]] static std::shared_ptr<LRCLIBLyricsProvider> make(platform::MainLoop& loop);
    [[nodiscard]] static std::shared_ptr<LRCLIBLyricsProvider> make(Configuration configuration,
                                                                    platform::MainLoop& loop);
    ~LRCLIBLyricsProvider() override;

    // "tessaly v<version> (<web address>)".
    static std::string userAgent();

    std::shared_ptr<LyricsLookup> lyrics(const LyricsQuery& query,
                                         std::function<void(LyricsAnswer)> completion) override;

    std::string url(const std::string& path, const QueryItems& items) const;
    // The items of "/api/get" for a query, "duration" rounded to whole seconds when above 0.
    static QueryItems exactMatchItems(const LyricsQuery& query);
    // Bodies of the service, read; unreadable ones give none or an empty list.
    static std::optional<LyricsRecord> decodeRecord(const std::string& body);
    static std::vector<LyricsRecord> decodeRecords(const std::string& body);

private:
    class Run;
    LRCLIBLyricsProvider(Configuration configuration, platform::MainLoop& loop);

    Configuration mConfiguration;
    std::unique_ptr<platform::HttpClient> mClient;
};

} // namespace tessaly
