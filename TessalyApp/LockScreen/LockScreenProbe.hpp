#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Windowing/WindowInfo.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessaly::platform {
class Session;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

// A diagnostics record of what the window server shows while the screen is locked: every
// on-screen window from front to back, the off-screen windows of the login window, the window
// server and this application, the spaces involved, and a screen picture. Reports are appended to
// "lock-screen-probe.log" in the application's support folder. Window titles are never recorded,
// the log keeps only the newest kMaximumReports reports, and the pictures of dropped reports are
// deleted with them. Nothing is shown to the user. Main thread only.
namespace LockScreenProbe {

inline constexpr int kMaximumReports = 20;

struct Window {
    std::int64_t id = 0;
    std::string owner = "?";
    std::int32_t pid = 0;
    std::string name; // always empty: titles are not recorded
    std::int32_t layer = 0;
    double alpha = 1.0;
    platform::Rect bounds;
    bool onScreen = false;
    std::vector<std::uint64_t> spaces;
    bool operator==(const Window&) const = default;
};

struct SpaceRow {
    std::uint64_t id = 0;
    std::int32_t level = -1;
    std::int32_t type = -1;
    bool operator==(const SpaceRow&) const = default;
};

struct Context {
    std::shared_ptr<platform::WindowServer> server;
    std::shared_ptr<platform::Session> session;
    // Level → space id of the application's own lock-screen spaces.
    std::map<std::int32_t, std::int32_t> ourSpaces;
    // Where the log and pictures go; "tessaly" in Application Support when empty.
    std::filesystem::path folder;
    double date = 0; // seconds since 1970
};

std::filesystem::path logFile(const std::filesystem::path& folder);
std::vector<Window> windows(const std::vector<platform::WindowInfo>& infos);
std::string report(double date, bool locked, const std::vector<Window>& onScreen,
                   const std::vector<Window>& others, const std::vector<SpaceRow>& spaces,
                   const std::vector<std::string>& notes);
// Writes one report and returns the log file's location.
std::filesystem::path run(const Context& context);

} // namespace LockScreenProbe

} // namespace tessaly
