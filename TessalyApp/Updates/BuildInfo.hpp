#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace tessaly {

// The build's information file, "info.json" in the resource folder: what the packaging sets (the
// update feed and its signing key, the usage-report receiver). A development build leaves them
// empty. Read once; any thread after that.
namespace BuildInfo {

inline constexpr std::string_view kUpdateFeed = "updateFeedURL";
inline constexpr std::string_view kUpdatePublicKey = "updatePublicKey";
inline constexpr std::string_view kUsageEndpoint = "usageReportURL";

// The file's object; an empty one when the file is missing or is not a JSON object.
const nlohmann::json& dictionary();
nlohmann::json read(const std::filesystem::path& file);

// The version and build this program was built as (AppInfo's).
std::string version();
std::string build();
// The usage-report receiver the packaging set; none when empty.
std::optional<std::string> usageEndpoint();

} // namespace BuildInfo

} // namespace tessaly
