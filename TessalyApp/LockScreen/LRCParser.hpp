#pragma once

#include "TessalyApp/LockScreen/SyncedLyrics.hpp"

#include <optional>
#include <string_view>

namespace tessaly {

// Reads LRC text: lines led by time tags such as [01:02.50], with an optional [offset:ms] tag
// that moves every line. Untrusted input from the lyrics service; never fails.
namespace LRCParser {

[[nodiscard]] SyncedLyrics parse(std::string_view text);
// The seconds of one time tag's body ("01:02.50", "1:02:50"), or none when it is not a time.
[[nodiscard]] std::optional<double> timestamp(std::string_view body);

} // namespace LRCParser

} // namespace tessaly
