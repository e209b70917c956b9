/*
 * Turns Hyprland's JSON answers into a front-to-back window list. read() fetches the answers, each
 * over its own connection, and parse() does the rest without any I/O: it collects the shown
 * workspaces, reads each client, hides what a filling window covers, then sorts. The event
 * connection opened by connect() serves only as a signal that something changed; its content is
 * discarded, since read() asks for the whole state anew.
 */
#include "Platform/Windowing/Wayland/HyprlandWindowList.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace tessaly::platform {

namespace {

using nlohmann::json;

// How a window fills its workspace: the field is a flag in older versions (with the kind in
// fullscreenMode: 0 full screen, 1 maximised) and a set of bits in newer ones (1 maximised,
// 2 full screen).
enum class Filling { none, maximized, fullscreen };

// Bit 2 is tested first, so 3 (both bits) is full screen and 1 alone is maximised. In the boolean
// form, true with fullscreenMode 1 is maximised, and true with any other number, or without the
// field, is full screen.
Filling fillingOf(const json& client) {
    const auto found = client.find("fullscreen");
    if (found == client.end()) return Filling::none;
    if (found->is_boolean()) {
        if (!found->get<bool>()) return Filling::none;
        return client.value("fullscreenMode", 0) == 1 ? Filling::maximized : Filling::fullscreen;
    }
    if (!found->is_number_integer()) return Filling::none;
    const int bits = found->get<int>();
    if (bits & 2) return Filling::fullscreen;
    return bits & 1 ? Filling::maximized : Filling::none;
}

std::optional<std::string> text(const json& node, const char* key) {
    const auto found = node.find(key);
    if (found == node.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// 0 stands for no workspace. shownWorkspaces() never inserts 0, so a window without a workspace
// counts as shown only when pinned.
std::int64_t workspaceID(const json& node, const char* key) {
    const auto found = node.find(key);
    if (found == node.end() || !found->is_object()) return 0;
    return found->value("id", std::int64_t(0));
}

// The workspaces some monitor shows: its own and the special workspace shown over it.
std::set<std::int64_t> shownWorkspaces(const json& monitors, const json& active) {
    std::set<std::int64_t> shown;
    for (const auto& monitor : monitors) {
        if (monitor.value("disabled", false)) continue;
        for (const char* key : {"activeWorkspace", "specialWorkspace"})
            if (const auto id = workspaceID(monitor, key)) shown.insert(id);
    }
    if (active.is_object())
        if (const auto id = active.value("id", std::int64_t(0))) shown.insert(id);
    return shown;
}

struct Found {
    CompositorWindow window;
    std::int64_t workspace = 0;
    Filling filling = Filling::none;
    bool floating = false, pinned = false;
    // Front to back: special workspaces over the others; a full-screen window, pinned ones,
    // floating ones, tiled ones; floating ones by focus, the most recent first.
    int rank = 0;
    int focusOrder = 0;
};

// Needs `at` and `size`: at() throws when they are missing, and parse() then rejects the whole
// answer, while value() falls back to a default for a missing field. The border widens the frame
// on every side: 800 by 600 at (100, 100) with a border of 2 becomes 804 by 604 at (98, 98).
Found readClient(const json& client, const std::set<std::int64_t>& shown, double border) {
    Found found;
    auto& window = found.window;
    window.key = client.value("address", std::string());
    const auto& at = client.at("at");
    const auto& size = client.at("size");
    window.frame = {at.at(0).get<double>(), at.at(1).get<double>(), size.at(0).get<double>(),
                    size.at(1).get<double>()};
    found.workspace = workspaceID(client, "workspace");
    found.filling = fillingOf(client);
    found.floating = client.value("floating", false);
    found.pinned = client.value("pinned", false);
    found.focusOrder = client.value("focusHistoryID", 0);
    // Borders lie outside the window; a full-screen window has none.
    if (found.filling != Filling::fullscreen && border > 0)
        window.frame = {window.frame.x - border, window.frame.y - border,
                        window.frame.width + 2 * border, window.frame.height + 2 * border};
    window.isOnScreen = !client.value("hidden", false) &&
                        (found.pinned || shown.contains(found.workspace));
    if (const auto pid = client.find("pid"); pid != client.end() && pid->is_number_integer() &&
                                             pid->get<std::int64_t>() > 0)
        window.pid = pid->get<std::int32_t>();
    window.application = text(client, "class");
    window.title = text(client, "title");
    const int kind = found.filling != Filling::none ? 0 : found.pinned ? 1 : found.floating ? 2 : 3;
    // The tens separate special workspaces, whose ids are negative, from ordinary ones, and the
    // units hold the kind. A tiled window on workspace -98 gets 0 + 3 = 3 and so comes before a
    // full-screen one on workspace 1 with 10 + 0 = 10.
    found.rank = (found.workspace < 0 ? 0 : 10) + kind;
    return found;
}

// A window that fills its workspace hides the tiled windows there, and in full screen the
// floating ones too (pinned windows stay over it).
void hideUnderFilling(std::vector<Found>& found) {
    // Needs isOnScreen already set for all windows, since only a shown filler hides others.
    // Windows that fill are never hidden here, so the order of the list does not change the
    // result. On one workspace, a maximised window hides the tiled windows and leaves the floating
    // ones.
    for (const auto& filler : found) {
        if (filler.filling == Filling::none || !filler.window.isOnScreen) continue;
        for (auto& other : found) {
            if (&other == &filler || other.workspace != filler.workspace || other.pinned) continue;
            if (other.filling != Filling::none) continue;
            if (other.floating && filler.filling != Filling::fullscreen) continue;
            other.window.isOnScreen = false;
        }
    }
}

} // namespace

std::string HyprlandWindowList::socketFolder(const std::string& signature) {
    // The signature becomes a single path component, so one with a slash is refused.
    if (signature.empty() || signature.find('/') != std::string::npos) return {};
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        const std::string folder = std::string(runtime) + "/hypr/" + signature;
        struct stat info {};
        // Looks for the request socket itself, not just the folder. The fallback below is returned
        // untested; if it is wrong, connecting fails later.
        if (::stat((folder + "/.socket.sock").c_str(), &info) == 0) return folder;
    }
    return "/tmp/hypr/" + signature;
}

std::optional<std::vector<CompositorWindow>> HyprlandWindowList::parse(const Answers& answers) {
    const json clients = json::parse(answers.clients, nullptr, false);
    const json monitors = json::parse(answers.monitors, nullptr, false);
    const json active = json::parse(answers.activeWorkspace, nullptr, false);
    // Text that does not parse yields a discarded value, which is no array. The active workspace
    // is not checked, because shownWorkspaces() ignores it unless it is an object.
    if (!clients.is_array() || !monitors.is_array()) return std::nullopt;
    std::vector<Found> found;
    try {
        const auto shown = shownWorkspaces(monitors, active);
        for (const auto& client : clients) {
            if (!client.value("mapped", true)) continue;
            found.push_back(readClient(client, shown, std::max(0.0, answers.borderSize)));
        }
    } catch (const json::exception&) {
        // Fields of other types than Hyprland gives them: not Hyprland's answer.
        return std::nullopt;
    }
    // Comes after all clients are read and before the sort, which puts shown windows ahead of
    // hidden ones.
    hideUnderFilling(found);
    // A lower focusOrder means more recent focus. Windows equal in all three respects keep
    // Hyprland's order.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.window.isOnScreen != b.window.isOnScreen) return a.window.isOnScreen;
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.focusOrder < b.focusOrder;
    });
    std::vector<CompositorWindow> windows;
    windows.reserve(found.size());
    for (auto& each : found)
        windows.push_back(std::move(each.window));
    return windows;
}

std::optional<std::string> HyprlandWindowList::request(std::string_view command) const {
    // One connection per request: Hyprland answers and closes.
    auto stream = UnixStream::connect(mFolder + "/.socket.sock");
    if (!stream || !stream->writeAll(command)) return std::nullopt;
    return stream->readToEnd();
}

bool HyprlandWindowList::connect() {
    mEvents = UnixStream::connect(mFolder + "/.socket2.sock");
    return mEvents.has_value();
}

bool HyprlandWindowList::drainChanges() {
    return mEvents && mEvents->discardAvailable();
}

std::optional<std::vector<CompositorWindow>> HyprlandWindowList::read() {
    const auto clients = request("j/clients");
    const auto monitors = request("j/monitors");
    const auto active = request("j/activeworkspace");
    if (!clients || !monitors || !active) return std::nullopt;
    // The border is optional: without a usable answer it stays 0 and frames are left as reported.
    double border = 0;
    if (const auto option = request("j/getoption general:border_size")) {
        const json answer = json::parse(*option, nullptr, false);
        if (answer.is_object()) {
            const auto value = answer.find("int");
            if (value != answer.end() && value->is_number()) border = value->get<double>();
        }
    }
    // Answers holds views into the strings above, which live until parse() returns.
    return parse({.clients = *clients, .monitors = *monitors, .activeWorkspace = *active,
                  .borderSize = border});
}

} // namespace tessaly::platform
