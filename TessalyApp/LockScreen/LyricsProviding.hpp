#pragma once

#include "TessalyApp/LockScreen/LyricsQuery.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly {

// A lookup that ended without an answer (no network, time-out, a dropped connection).
struct LyricsLookupFailure {
    std::string message;
    bool operator==(const LyricsLookupFailure&) const = default;
};

// What one lookup ended with: a result, or a failure.
struct LyricsAnswer {
    std::optional<LyricsLookupResult> result;
    std::optional<LyricsLookupFailure> failure;
};

// A running lookup. After cancel() its completion is never called.
class LyricsLookup {
public:
    virtual ~LyricsLookup() = default;
    virtual void cancel() = 0;
};

// A source of lyrics for the lyrics store.
class LyricsProviding {
public:
    virtual ~LyricsProviding() = default;
    // Starts a lookup; `completion` runs once on the main loop unless the lookup is cancelled.
    // Main thread only.
    virtual std::shared_ptr<LyricsLookup> lyrics(const LyricsQuery& query,
                                                 std::function<void(LyricsAnswer)> completion) = 0;
};

} // namespace tessaly
