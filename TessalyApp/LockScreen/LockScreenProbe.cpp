#include "TessalyApp/LockScreen/LockScreenProbe.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/Session.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/LockScreen/LockStateWatcher.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>

namespace tessaly::LockScreenProbe {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReportStart = "=== ";
constexpr std::string_view kPictureNote = "picture: ";
constexpr std::string_view kPicturePrefix = "lock-screen-probe-";

std::string format(const char* pattern, auto... values) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

std::string windowLine(const Window& window) {
    auto line = format("  #%-6lld layer=%-11d alpha=%.2f  %4.0f,%4.0f %4.0fx%-4.0f  ",
                       static_cast<long long>(window.id), window.layer, window.alpha,
                       window.bounds.x, window.bounds.y, window.bounds.width, window.bounds.height);
    line += window.owner + " (" + std::to_string(window.pid) + ")";
    if (!window.spaces.empty()) {
        line += " spaces=";
        for (std::size_t i = 0; i < window.spaces.size(); ++i)
            line += (i ? "," : "") + std::to_string(window.spaces[i]);
    }
    return line;
}

std::string isoDate(double seconds) {
    const std::time_t whole = static_cast<std::time_t>(std::floor(seconds));
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return buffer;
}

std::string systemNote() {
    utsname names{};
    std::string system = "unknown system";
    if (uname(&names) == 0) system = std::string(names.sysname) + " " + names.release;
    return system + ", tessaly pid " + std::to_string(getpid());
}

// The reports of a log, each with its text.
std::vector<std::string> reports(const std::string& log) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < log.size()) {
        auto next = log.find("\n" + std::string(kReportStart), start);
        const auto end = next == std::string::npos ? log.size() : next + 1;
        result.push_back(log.substr(start, end - start));
        start = end;
    }
    return result;
}

// Deletes the picture a dropped report names, when it is one of the probe's own in its folder.
void removePictureOf(const std::string& text, const fs::path& folder) {
    const auto at = text.find("\n" + std::string(kPictureNote));
    if (at == std::string::npos) return;
    const auto begin = at + 1 + kPictureNote.size();
    const fs::path picture = text.substr(begin, text.find('\n', begin) - begin);
    if (picture.parent_path() != folder) return;
    if (!picture.filename().string().starts_with(kPicturePrefix)) return;
    std::error_code ignored;
    fs::remove(picture, ignored);
}

void append(const fs::path& file, const std::string& text, const fs::path& folder) {
    std::string log;
    try {
        log = platform::AtomicFile::read(file);
    } catch (const platform::FileError&) {
        log.clear(); // the first report, or a log that was deleted
    }
    auto all = reports(log + text);
    std::string kept;
    const auto drop =
        all.size() > static_cast<std::size_t>(kMaximumReports) ? all.size() - kMaximumReports : 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i < drop)
            removePictureOf(all[i], folder);
        else
            kept += all[i];
    }
    try {
        platform::AtomicFile::write(file, kept);
    } catch (const platform::FileError&) {
        // Diagnostics only: a report that cannot be written is dropped.
    }
}

std::string pictureNote(const Context& context, const fs::path& folder, double date) {
    const auto screen = context.server->mainScreen();
    if (!screen || !screen->displayID)
        return std::string(kPictureNote) + "none (no screen to capture)";
    const auto picture = context.server->composite({.displayID = *screen->displayID});
    if (!picture) return std::string(kPictureNote) + "none (the screen could not be captured)";
    const auto file = folder / (std::string(kPicturePrefix) +
                                std::to_string(static_cast<long long>(std::floor(date))) + ".png");
    try {
        platform::writeImageFile(file, *picture, platform::ImageFormat::png);
    } catch (const platform::ImageError&) {
        return std::string(kPictureNote) + "none (the picture could not be written)";
    }
    return std::string(kPictureNote) + file.string();
}

} // namespace

fs::path logFile(const fs::path& folder) {
    return folder / "lock-screen-probe.log";
}

std::vector<Window> windows(const std::vector<platform::WindowInfo>& infos) {
    std::vector<Window> result;
    for (const auto& info : infos) {
        result.push_back({.id = info.number.value_or(0),
                          .owner = info.ownerName.value_or("?"),
                          .pid = info.ownerPID.value_or(0),
                          .layer = info.layer.value_or(0),
                          .alpha = info.alpha.value_or(1.0),
                          .bounds = info.bounds.value_or(platform::Rect{}),
                          .onScreen = info.isOnScreen});
    }
    return result;
}

std::string report(double date, bool locked, const std::vector<Window>& onScreen,
                   const std::vector<Window>& others, const std::vector<SpaceRow>& spaces,
                   const std::vector<std::string>& notes) {
    std::string text = std::string(kReportStart) + isoDate(date) +
                       "  session locked: " + (locked ? "true" : "false") + "\n";
    for (const auto& note : notes)
        text += note + "\n";
    text += "On screen, front to back (" + std::to_string(onScreen.size()) + "):\n";
    for (const auto& window : onScreen)
        text += windowLine(window) + "\n";
    if (!others.empty()) {
        text += "Not on screen, of the login window, the window server and tessaly (" +
                std::to_string(others.size()) + "):\n";
        for (const auto& window : others)
            text += windowLine(window) + "\n";
    }
    text += "Spaces (" + std::to_string(spaces.size()) + "):\n";
    for (const auto& space : spaces)
        text += "  space " + std::to_string(space.id) + "  level=" + std::to_string(space.level) +
                "  type=" + std::to_string(space.type) + "\n";
    return text + "\n";
}

fs::path run(const Context& context) {
    const auto folder =
        context.folder.empty() ? platform::Paths::applicationSupport() / "tessaly" : context.folder;
    const auto& server = *context.server;
    const auto onScreen = windows(
        server.windowList({.onScreenOnly = true}).value_or(std::vector<platform::WindowInfo>{}));
    const auto all = windows(server.windowList({}).value_or(std::vector<platform::WindowInfo>{}));
    std::set<std::int64_t> shown;
    for (const auto& window : onScreen)
        shown.insert(window.id);
    const auto ownPID = server.processIdentifier();
    std::vector<Window> others;
    for (const auto& window : all) {
        if (shown.contains(window.id)) continue;
        if (window.pid == ownPID || window.owner == "loginwindow" ||
            window.owner == "WindowServer" || window.owner == "Window Server")
            others.push_back(window);
    }
    // The window server tells only our own spaces and their levels; other spaces and the spaces
    // of single windows cannot be asked for here.
    std::set<std::pair<std::uint64_t, std::int32_t>> rows;
    for (const auto& [level, space] : context.ourSpaces)
        rows.insert({static_cast<std::uint64_t>(space), level});
    std::vector<SpaceRow> spaceRows;
    for (const auto& [id, level] : rows)
        spaceRows.push_back({.id = id, .level = level});

    std::vector<std::string> notes{systemNote()};
    if (!context.ourSpaces.empty()) {
        std::string pairs;
        for (const auto& [level, space] : context.ourSpaces)
            pairs +=
                (pairs.empty() ? "" : ", ") + std::to_string(level) + ": " + std::to_string(space);
        notes.push_back("tessaly's own spaces (level: id): " + pairs);
    }
    notes.push_back("managed display spaces: unreadable");
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    notes.push_back(pictureNote(context, folder, context.date));

    const bool locked = context.session && LockStatePoll::sessionIsLocked(*context.session);
    const auto file = logFile(folder);
    append(file, report(context.date, locked, onScreen, others, spaceRows, notes), folder);
    return file;
}

} // namespace tessaly::LockScreenProbe
