/*
 * Turns one JSON line into a report and places its clock in time. The one-argument parse reads the
 * payload field by field and leaves the anchor at 0, keeping any stamp aside. A report so made
 * needs anchorAt before its clock gives true positions; the two-argument parse does both at once.
 */
#include "TessalyApp/LockScreen/NowPlayingReport.hpp"

#include <nlohmann/json.hpp>

namespace tessaly {

namespace {

using nlohmann::json;

// Each field is read on its own: missing, null or of another type counts as absent.
std::optional<std::string> text(const json& payload, const char* key) {
    const auto found = payload.find(key);
    if (found == payload.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Integers and fractions both count as numbers and come back as double.
std::optional<double> number(const json& payload, const char* key) {
    const auto found = payload.find(key);
    if (found == payload.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

std::optional<bool> playing(const json& payload) {
    const auto found = payload.find("isPlaying");
    if (found == payload.end()) return std::nullopt;
    if (found->is_boolean()) return found->get<bool>();
    // A player state sent as a number works too: 0 is paused, any other integer is playing.
    if (found->is_number_integer()) return found->get<std::int64_t>() != 0;
    return std::nullopt;
}

} // namespace

std::optional<NowPlayingReport> NowPlayingReport::parse(std::string_view line, double received) {
    auto report = parse(line);
    if (report) report->anchorAt(received);
    return report;
}

// Stamp 990 received at 1000 anchors at 990, so at rate 1 the position on arrival is already 10 s
// past the reported one. The arrival time is set first and stays when the stamp is refused.
void NowPlayingReport::anchorAt(double received) {
    clock.anchor = received;
    // A stamp from the future or more than a day old is not trusted.
    if (stamp && *stamp <= received && received - *stamp < 86'400) clock.anchor = *stamp;
}

std::optional<NowPlayingReport> NowPlayingReport::parse(std::string_view line) {
    // With exceptions off, bad JSON gives a discarded value, which the object check below also
    // turns away.
    const json document = json::parse(line, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto payloadEntry = document.find("payload");
    if (payloadEntry == document.end() || !payloadEntry->is_object()) return std::nullopt;
    const json& payload = *payloadEntry;

    const auto title = text(payload, "title");
    if (!title || title->empty()) return std::nullopt;

    NowPlayingReport report;
    report.track = {.title = *title,
                    .artist = text(payload, "artist").value_or(""),
                    .album = text(payload, "album").value_or(""),
                    .bundleIdentifier = text(payload, "bundleIdentifier")};
    auto& clock = report.clock;
    // A zero or negative duration stays absent, since position() would otherwise clamp every
    // position to 0.
    if (const auto micros = number(payload, "durationMicros"); micros && *micros > 0)
        clock.duration = *micros / 1'000'000;
    clock.elapsed = std::max(0.0, number(payload, "elapsedTimeMicros").value_or(0) / 1'000'000);
    clock.isPlaying = playing(payload).value_or(false);
    clock.rate = number(payload, "playbackRate").value_or(1);
    // A paused clock does not advance, so its anchor has no effect and the stamp is dropped.
    if (const auto micros = number(payload, "timestampEpochMicros"); micros && clock.isPlaying)
        report.stamp = *micros / 1'000'000;
    report.artworkBase64 = text(payload, "artworkDataBase64");
    return report;
}

} // namespace tessaly
