#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// One anonymous usage report: the version and system facts, a flat map of settings, and what the
// desktop showed. Its JSON form is the body the usage reporter posts.
struct UsageReport {
    struct WallpaperPart {
        std::optional<std::string> current; // a wallpaper id, "_sky", or none
        std::vector<std::string> favorites; // at most 100
        std::map<std::string, std::int64_t> seconds;
        bool operator==(const WallpaperPart&) const = default;
    };

    int v = 1;
    std::string install;
    std::string app;
    std::string build;
    std::string os;
    std::string arch;
    std::string locale;
    int screens = 0;
    std::map<std::string, std::string> settings;
    WallpaperPart wallpaper;
    bool operator==(const UsageReport&) const = default;

    // Compact JSON with the keys in field order; "current" is left out when absent.
    std::string json() const;
    // No value unless every key but "current" is present with the right type.
    static std::optional<UsageReport> fromJson(std::string_view text);
};

} // namespace tessaly
