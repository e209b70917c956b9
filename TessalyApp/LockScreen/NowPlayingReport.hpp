#pragma once

#include "TessalyApp/LockScreen/NowPlayingTrack.hpp"
#include "TessalyApp/LockScreen/PlaybackClock.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// One line of the now-playing helper, read: the track, its clock and the cover's Base64 text.
struct NowPlayingReport {
    NowPlayingTrack track;
    PlaybackClock clock;
    std::optional<std::string> artworkBase64;
    // The helper's own time of the clock's position (seconds since 1970), when it sent one for a
    // playing player.
    std::optional<double> stamp;

    // Reads one helper line (a JSON object whose "payload" holds the fields) that arrived at
    // `received` (seconds since 1970). None for an unreadable line or one without a title.
    // Any thread.
    [[nodiscard]] static std::optional<NowPlayingReport> parse(std::string_view line,
                                                               double received);
    // The same before the arrival is known (a thread that cannot read the main loop's clock):
    // the clock is anchored by anchorAt(). Any thread.
    [[nodiscard]] static std::optional<NowPlayingReport> parse(std::string_view line);
    // Anchors the clock at the stamp, or at `received` when there is none or it is not trusted
    // (ahead of `received`, or more than a day behind it).
    void anchorAt(double received);

    bool operator==(const NowPlayingReport&) const = default;
};

} // namespace tessaly
