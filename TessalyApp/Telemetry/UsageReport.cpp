/*
 * Writes a usage report as JSON and reads one back. Both directions name the keys by hand, so a
 * new field has to be added to each of them and to the struct.
 */
#include "TessalyApp/Telemetry/UsageReport.hpp"

#include <nlohmann/json.hpp>

namespace tessaly {

std::string UsageReport::json() const {
    // The ordered type keeps insertion order, where plain nlohmann::json would sort the keys by
    // name.
    nlohmann::ordered_json part = nlohmann::ordered_json::object();
    if (wallpaper.current) part["current"] = *wallpaper.current;
    part["favorites"] = wallpaper.favorites;
    part["seconds"] = wallpaper.seconds;
    nlohmann::ordered_json object = {
        {"v", v},           {"install", install}, {"app", app},         {"build", build},
        {"os", os},         {"arch", arch},       {"locale", locale},   {"screens", screens},
        {"settings", settings}, {"wallpaper", part},
    };
    // dump throws on text that is not valid UTF-8, so the strings must be UTF-8.
    return object.dump();
}

std::optional<UsageReport> UsageReport::fromJson(std::string_view text) {
    try {
        // Key order has no meaning when reading, so the plain type will do. Malformed text, a
        // missing key and a wrong type all throw and end in the one handler below.
        const auto object = nlohmann::json::parse(text);
        UsageReport report;
        report.v = object.at("v").get<int>();
        report.install = object.at("install").get<std::string>();
        report.app = object.at("app").get<std::string>();
        report.build = object.at("build").get<std::string>();
        report.os = object.at("os").get<std::string>();
        report.arch = object.at("arch").get<std::string>();
        report.locale = object.at("locale").get<std::string>();
        report.screens = object.at("screens").get<int>();
        report.settings = object.at("settings").get<std::map<std::string, std::string>>();
        const auto& part = object.at("wallpaper");
        if (part.contains("current")) report.wallpaper.current = part.at("current").get<std::string>();
        report.wallpaper.favorites = part.at("favorites").get<std::vector<std::string>>();
        report.wallpaper.seconds = part.at("seconds").get<std::map<std::string, std::int64_t>>();
        return report;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace tessaly
