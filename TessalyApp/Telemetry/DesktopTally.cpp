/*
 * Adds up display time per id and converts the tally to and from its stored JSON. Callers close
 * the running interval before they change current, because close credits the time to the id still
 * set there.
 */
#include "TessalyApp/Telemetry/DesktopTally.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace tessaly {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the reference date of stored tallies.
constexpr double kReferenceDate = 978'307'200;

} // namespace

void DesktopTally::close(double date) {
    if (!current || !since) return;
    const double interval = date - *since;
    // An empty map or a known id passes without regard to the limit; a new id needs a free place.
    const bool mayAdd = seconds.empty() || seconds.contains(*current) || seconds.size() < kMostIds;
    if (interval > 0 && interval <= kLongestInterval && mayAdd) seconds[*current] += interval;
    // Moves on even when the interval was dropped, so a clock that jumped is not counted again by
    // the next close.
    since = date;
}

std::map<std::string, std::int64_t> DesktopTally::reported() const {
    std::map<std::string, std::int64_t> whole;
    for (const auto& [id, value] : seconds)
        if (value >= 1 && value <= kMostSeconds) whole[id] = static_cast<std::int64_t>(std::round(value));
    return whole;
}

std::string DesktopTally::json() const {
    nlohmann::json object = {{"seconds", seconds}};
    if (current) object["current"] = *current;
    if (since) object["since"] = *since - kReferenceDate;
    return object.dump();
}

std::optional<DesktopTally> DesktopTally::fromJson(std::string_view text) {
    try {
        const auto object = nlohmann::json::parse(text);
        DesktopTally tally;
        for (const auto& [id, value] : object.at("seconds").get<std::map<std::string, double>>()) {
            // Skips just the damaged entry, keeping the others.
            if (!std::isfinite(value) || value < 0 || value > kMostSeconds) continue;
            if (tally.seconds.size() >= kMostIds) break;
            tally.seconds.emplace(id, value);
        }
        return tally;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace tessaly
