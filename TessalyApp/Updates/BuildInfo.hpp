#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace tessaly {

// The build's information file, "info.json" in the resource folder: the version and build
// number, and what the packaging sets (the update feed and its signing key, the usage-report
// receiver). A development build leaves the last three empty. Read once; any thread after that.
namespace BuildInfo {

inline constexpr std::string_view kVersion = "version";
inline constexpr std::string_view kBuild = "build";
inline constexpr std::string_view kUpdateFeed = "updateFeedURL";
inline constexpr std::string_view kUpdatePublicKey = "updatePublicKey";
inline constexpr std::string_view kUsageEndpoint = "usageReportURL";

// The file's object; an empty one when the file is missing or is not a JSON object.
const nlohmann::json& dictionary();
nlohmann::json read(const std::filesystem::path& file);

// "0.1.0" and "dev" when the file does not say.
std::string version();
std::string build();
// The usage-report receiver the packaging set; none when empty.
std::optional<std::string> usageEndpoint();

} // namespace BuildInfo

} // namespace tessaly
