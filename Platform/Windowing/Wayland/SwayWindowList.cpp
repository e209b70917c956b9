#include "Platform/Windowing/Wayland/SwayWindowList.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tessaly::platform {

namespace {

using nlohmann::json;

// The i3 IPC protocol: a magic string, the payload's length and the message type, both in the
// machine's own byte order, then the payload.
constexpr std::string_view kMagic = "i3-ipc";
constexpr std::uint32_t kRunCommand = 0;
constexpr std::uint32_t kSubscribe = 2;
constexpr std::uint32_t kGetTree = 4;
constexpr std::uint32_t kGetVersion = 7;

bool send(UnixStream& stream, std::uint32_t type, std::string_view payload) {
    std::string message(kMagic);
    const auto length = std::uint32_t(payload.size());
    message.append(reinterpret_cast<const char*>(&length), sizeof length);
    message.append(reinterpret_cast<const char*>(&type), sizeof type);
    message.append(payload);
    return stream.writeAll(message);
}

// The next message's payload, when it is of `type`.
std::optional<std::string> receive(UnixStream& stream, std::uint32_t type) {
    const auto header = stream.read(kMagic.size() + 8);
    if (!header || !header->starts_with(kMagic)) return std::nullopt;
    std::uint32_t length = 0, received = 0;
    std::memcpy(&length, header->data() + kMagic.size(), sizeof length);
    std::memcpy(&received, header->data() + kMagic.size() + 4, sizeof received);
    // A tree of thousands of windows is a few megabytes; more is not a tree.
    if (received != type || length > (64u << 20)) return std::nullopt;
    return stream.read(length);
}

// Whether sway takes the subscription (it refuses all of a list with one event it does not know).
bool subscribe(UnixStream& stream, std::string_view events) {
    if (!send(stream, kSubscribe, events)) return false;
    const auto answer = receive(stream, kSubscribe);
    if (!answer) return false;
    const json reply = json::parse(*answer, nullptr, false);
    if (!reply.is_object()) return false;
    const auto success = reply.find("success");
    return success != reply.end() && success->is_boolean() && success->get<bool>();
}

// ---- Reading the tree ----------------------------------------------------------------------

// Front-to-back ranks of the shown windows; hidden ones follow them all.
enum Rank { kGlobalFullscreen, kFullscreen, kFloating, kTiled };

struct Found {
    CompositorWindow window;
    Rank rank = kTiled;
};

Rect rectAt(const json& node, const char* key) {
    const auto found = node.find(key);
    if (found == node.end() || !found->is_object()) return {};
    return {found->value("x", 0.0), found->value("y", 0.0), found->value("width", 0.0),
            found->value("height", 0.0)};
}

const json& children(const json& node, const char* key) {
    static const json none = json::array();
    const auto found = node.find(key);
    return found != node.end() && found->is_array() ? *found : none;
}

std::optional<std::string> text(const json& node, const char* key) {
    const auto found = node.find(key);
    if (found == node.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

bool isTabbed(const std::string& layout) {
    return layout == "tabbed" || layout == "stacked";
}

// The window with its title bar: a window's rect leaves out the tabs of a tabbed or stacked
// parent, which lie above it from the parent's top; its deco_rect, when it has a title bar, is
// placed against the parent.
Rect seenFrame(const json& node, const json& parent) {
    const Rect own = rectAt(node, "rect");
    const Rect deco = rectAt(node, "deco_rect");
    if (deco.height <= 0) return own;
    const Rect around = rectAt(parent, "rect");
    if (isTabbed(parent.value("layout", std::string())) && around.y < own.y)
        return {own.x, around.y, own.width, own.maxY() - around.y};
    const Rect title{around.x + deco.x, around.y + deco.y, deco.width, deco.height};
    const double left = std::min(own.x, title.x), top = std::min(own.y, title.y);
    return {left, top, std::max(own.maxX(), title.maxX()) - left,
            std::max(own.maxY(), title.maxY()) - top};
}

bool isView(const json& node) {
    const auto type = node.value("type", std::string());
    return (type == "con" || type == "floating_con") && children(node, "nodes").empty() &&
           children(node, "floating_nodes").empty();
}

int fullscreenMode(const json& node) {
    const auto found = node.find("fullscreen_mode");
    return found != node.end() && found->is_number_integer() ? found->get<int>() : 0;
}

// Walks a container: its views, with what hides them (a parent's other tab is shown instead).
class TreeWalk {
public:
    explicit TreeWalk(std::vector<Found>& out) : mOut(out) {}

    void container(const json& node, const json& parent, bool shown, Rank rank) {
        if (fullscreenMode(node) == 2) rank = kGlobalFullscreen;
        else if (fullscreenMode(node) == 1 && rank != kGlobalFullscreen) rank = kFullscreen;
        if (isView(node)) {
            view(node, parent, shown, rank);
            return;
        }
        // Of a tabbed or stacked container's children only the focused one shows.
        std::optional<std::int64_t> front;
        if (isTabbed(node.value("layout", std::string()))) {
            const auto& focus = children(node, "focus");
            if (!focus.empty() && focus.front().is_number_integer()) front = focus.front().get<std::int64_t>();
        }
        for (const auto& child : children(node, "nodes"))
            container(child, node, shown && (!front || child.value("id", std::int64_t(-1)) == *front), rank);
    }

private:
    void view(const json& node, const json& parent, bool shown, Rank rank) {
        Found found;
        found.rank = rank;
        auto& window = found.window;
        window.key = std::to_string(node.value("id", std::int64_t(0)));
        window.frame = seenFrame(node, parent);
        // sway says itself whether a view is visible; trees without the field go by structure.
        const auto visible = node.find("visible");
        window.isOnScreen = shown && (visible == node.end() || !visible->is_boolean() || visible->get<bool>());
        if (const auto pid = node.find("pid"); pid != node.end() && pid->is_number_integer())
            window.pid = pid->get<std::int32_t>();
        window.application = text(node, "app_id");
        if (!window.application)
            if (const auto properties = node.find("window_properties");
                properties != node.end() && properties->is_object())
                window.application = text(*properties, "class");
        window.title = text(node, "name");
        mOut.push_back(std::move(found));
    }

    std::vector<Found>& mOut;
};

// The workspace an output shows: named by current_workspace, else the first of its focus order.
std::string shownWorkspace(const json& output) {
    if (auto name = text(output, "current_workspace")) return *name;
    const auto& focus = children(output, "focus");
    if (focus.empty() || !focus.front().is_number_integer()) return {};
    for (const auto& workspace : children(output, "nodes"))
        if (workspace.value("id", std::int64_t(-1)) == focus.front().get<std::int64_t>())
            return workspace.value("name", std::string());
    return {};
}

// A workspace's windows: a full-screen one hides every other; floating windows are drawn over
// the tiled ones, the last of them on top.
void walkWorkspace(const json& workspace, bool shown, std::vector<Found>& out) {
    std::vector<Found> found;
    TreeWalk walk(found);
    const auto& floating = children(workspace, "floating_nodes");
    for (auto it = floating.rbegin(); it != floating.rend(); ++it)
        walk.container(*it, workspace, shown, kFloating);
    for (const auto& tiled : children(workspace, "nodes"))
        walk.container(tiled, workspace, shown, kTiled);
    if (std::any_of(found.begin(), found.end(), [](const Found& f) { return f.rank == kFullscreen; }))
        for (auto& each : found)
            if (each.rank != kFullscreen && each.rank != kGlobalFullscreen) each.window.isOnScreen = false;
    out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
}

} // namespace

std::optional<std::vector<CompositorWindow>> SwayWindowList::parseTree(std::string_view text) {
    const json root = json::parse(text, nullptr, false);
    std::vector<Found> found;
    try {
        if (!root.is_object() || root.value("type", std::string()) != "root") return std::nullopt;
        for (const auto& output : children(root, "nodes")) {
            if (output.value("type", std::string()) != "output") continue;
            // The scratchpad is a workspace of an output no one sees.
            const bool scratchpad = output.value("name", std::string()) == "__i3";
            const std::string current = scratchpad ? std::string() : shownWorkspace(output);
            for (const auto& workspace : children(output, "nodes"))
                walkWorkspace(workspace,
                              !scratchpad && workspace.value("name", std::string()) == current, found);
        }
    } catch (const json::exception&) {
        // A field of another type than sway gives it: not a tree of sway's.
        return std::nullopt;
    }
    // A window full screen on every output hides all the others.
    if (std::any_of(found.begin(), found.end(), [](const Found& f) {
            return f.rank == kGlobalFullscreen && f.window.isOnScreen;
        }))
        for (auto& each : found)
            if (each.rank != kGlobalFullscreen) each.window.isOnScreen = false;
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.window.isOnScreen != b.window.isOnScreen) return a.window.isOnScreen;
        return a.rank < b.rank;
    });
    std::vector<CompositorWindow> windows;
    windows.reserve(found.size());
    for (auto& each : found)
        windows.push_back(std::move(each.window));
    return windows;
}

std::optional<std::pair<int, int>> SwayWindowList::version(const std::string& socketPath) {
    auto stream = UnixStream::connect(socketPath, 0.5);
    if (!stream || !send(*stream, kGetVersion, {})) return std::nullopt;
    const auto answer = receive(*stream, kGetVersion);
    if (!answer) return std::nullopt;
    const json reply = json::parse(*answer, nullptr, false);
    if (!reply.is_object()) return std::nullopt;
    const auto major = reply.find("major"), minor = reply.find("minor");
    if (major == reply.end() || minor == reply.end() || !major->is_number_integer() || !minor->is_number_integer())
        return std::nullopt;
    return std::pair(major->get<int>(), minor->get<int>());
}

std::optional<bool> SwayWindowList::focusWindowAt(UnixStream& sway, double x, double y) {
    if (!send(sway, kGetTree, {})) return std::nullopt;
    const auto tree = receive(sway, kGetTree);
    if (!tree) return std::nullopt;
    const auto windows = parseTree(*tree);
    if (!windows) return false;
    const auto at = std::ranges::find_if(*windows, [&](const CompositorWindow& window) {
        return window.isOnScreen && window.frame.contains({x, y});
    });
    if (at == windows->end()) return false;
    if (!send(sway, kRunCommand, "[con_id=" + at->key + "] focus")) return std::nullopt;
    const auto answer = receive(sway, kRunCommand);
    if (!answer) return std::nullopt;
    const json reply = json::parse(*answer, nullptr, false);
    return reply.is_array() && !reply.empty() && reply[0].is_object() && reply[0].value("success", false);
}

bool SwayWindowList::connect() {
    mEvents.reset();
    mCommands = UnixStream::connect(mSocketPath);
    auto events = UnixStream::connect(mSocketPath);
    if (!mCommands || !events) return false;
    if (!subscribe(*events, R"(["window","workspace"])")) return false;
    // Output events came with sway 1.8; before them a change of outputs is seen by looking again.
    subscribe(*events, R"(["output"])");
    mEvents = std::move(events);
    return true;
}

bool SwayWindowList::drainChanges() {
    return mEvents && mEvents->discardAvailable();
}

std::optional<std::vector<CompositorWindow>> SwayWindowList::read() {
    if (!mCommands || !send(*mCommands, kGetTree, {})) return std::nullopt;
    const auto tree = receive(*mCommands, kGetTree);
    if (!tree) return std::nullopt;
    return parseTree(*tree);
}

} // namespace tessaly::platform
