/*
 * Reads the packaged information file once and hands out its values, turning an absent, malformed
 * or empty entry into a fallback or none, so callers see no error.
 */
#include "TessalyApp/Updates/BuildInfo.hpp"

#include "TessalyApp/AppResources.hpp"
#include "TessalyApp/SettingsModels/AppInfo.hpp"

#include <nlohmann/json.hpp>

#include <fstream>

namespace tessaly::BuildInfo {

namespace {

// An empty string counts as absent, as does a value that is not a string.
std::string text(std::string_view key, std::string fallback) {
    const auto& info = dictionary();
    const auto found = info.find(std::string(key));
    if (found == info.end() || !found->is_string() || found->get<std::string>().empty()) return fallback;
    return found->get<std::string>();
}

} // namespace

nlohmann::json read(const std::filesystem::path& file) {
    std::ifstream input(file);
    if (!input) return nlohmann::json::object();
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so ends as the empty object below.
    auto parsed = nlohmann::json::parse(input, nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

// The static is initialised once, even when threads race for the first call; later changes to the
// file are not seen.
const nlohmann::json& dictionary() {
    static const nlohmann::json info = [] {
        try {
            return read(AppResources::folder() / "info.json");
        } catch (const AppResourcesError&) {
            return nlohmann::json::object();
        }
    }();
    return info;
}

std::string version() { return AppInfo::version(); }
std::string build() { return AppInfo::build(); }

std::optional<std::string> usageEndpoint() {
    auto value = text(kUsageEndpoint, "");
    if (value.empty()) return std::nullopt;
    return value;
}

} // namespace tessaly::BuildInfo
