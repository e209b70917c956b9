/*
 * Feeds JSON replies shaped like Hyprland's to HyprlandWindowList::parse and checks the windows
 * that come out, with no compositor or socket involved. Helper functions build one client or one
 * monitor each, and a table of cases combines them into whole replies. Results are turned into
 * short text lines, so one comparison covers order, frame and visibility. The remaining tests
 * check the fields that identify a window, and that a malformed reply gives no value rather than
 * an empty list.
 */
#include "Platform/Windowing/Wayland/HyprlandWindowList.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tessaly::platform {
namespace {

using nlohmann::json;

// A client as j/clients describes it (with fields the list does not read besides).
json client(const std::string& name, int workspace, std::vector<int> at, std::vector<int> size,
            json extra = json::object()) {
    // The address is made from the name, so clients with different names have different keys:
    // "term" gets "0x5aterm".
    json entry = {{"address", "0x5a" + name},
                  {"mapped", true},
                  {"hidden", false},
                  {"at", at},
                  {"size", size},
                  {"workspace", {{"id", workspace}, {"name", std::to_string(workspace)}}},
                  {"floating", false},
                  {"pinned", false},
                  {"monitor", 0},
                  {"class", name},
                  {"title", name + " window"},
                  {"initialClass", name},
                  {"pid", 5000},
                  {"xwayland", false},
                  {"fullscreen", 0},
                  {"fullscreenClient", 0},
                  {"grouped", json::array()},
                  {"focusHistoryID", 0}};
    // Keys in `extra` replace the defaults or are added to them, so a case states only what
    // differs: {"hidden", true} overrides the false above.
    entry.update(extra);
    return entry;
}

// A `special` of 0 stands for no special workspace shown and gives it an empty name. Only the
// monitor with id 0 is focused.
json monitor(int id, const std::string& name, int x, int workspace, int special = 0) {
    return {{"id", id},
            {"name", name},
            {"x", x},
            {"y", 0},
            {"width", 1280},
            {"height", 720},
            {"scale", 1.0},
            {"activeWorkspace", {{"id", workspace}, {"name", std::to_string(workspace)}}},
            {"specialWorkspace", {{"id", special}, {"name", special ? "special:scratch" : ""}}},
            {"focused", id == 0}};
}

// Keeps the order of the windows, so comparing the lines also checks the stacking, front to back.
// Coordinates are cut to whole numbers, and a window without an application prints as "?".
std::vector<std::string> hyprlandLines(const std::vector<CompositorWindow>& windows) {
    std::vector<std::string> result;
    for (const auto& w : windows)
        result.push_back(w.application.value_or("?") + " " + std::to_string(int(w.frame.x)) + "," +
                         std::to_string(int(w.frame.y)) + " " + std::to_string(int(w.frame.width)) + "x" +
                         std::to_string(int(w.frame.height)) + (w.isOnScreen ? " shown" : " hidden"));
    return result;
}

// One row of the table: the replies to parse, the border width, and the lines expected from
// hyprlandLines, topmost window first.
struct ClientsCase {
    const char* name;
    json clients;
    json monitors;
    double border;
    std::vector<std::string> expected;
};

TEST(HyprlandWindowList, ReadsTheWindowsAUserSeesFromTheClients) {
    const json oneMonitor = json::array({monitor(0, "DP-1", 0, 1)});
    // The border widens a frame on every side: with a border of 2, a client at 12,12 sized 620x696
    // is expected at 10,10 sized 624x700. A full-screen window gets none. Floating windows come
    // before tiled ones, and among them the lower focusHistoryID is nearer the top, so "newer"
    // with 1 precedes "older" with 2, while "tiled" stays last despite its 0.
    const std::vector<ClientsCase> cases{
        {"tiled, the border drawn around each",
         {client("left", 1, {12, 12}, {620, 696}), client("right", 1, {648, 12}, {620, 696})},
         oneMonitor, 2,
         {"left 10,10 624x700 shown", "right 646,10 624x700 shown"}},
        {"floating over tiled, the most recently focused on top",
         {client("tiled", 1, {0, 0}, {1280, 720}, {{"focusHistoryID", 0}}),
          client("older", 1, {100, 100}, {300, 200}, {{"floating", true}, {"focusHistoryID", 2}}),
          client("newer", 1, {150, 150}, {300, 200}, {{"floating", true}, {"focusHistoryID", 1}})},
         oneMonitor, 0,
         {"newer 150,150 300x200 shown", "older 100,100 300x200 shown", "tiled 0,0 1280x720 shown"}},
        {"full screen, without border, hides the rest of its workspace but pinned windows",
         {client("tiled", 1, {0, 0}, {640, 720}),
          client("floating", 1, {100, 100}, {300, 200}, {{"floating", true}}),
          client("pinned", 1, {900, 500}, {200, 100}, {{"floating", true}, {"pinned", true}}),
          client("movie", 1, {0, 0}, {1280, 720}, {{"fullscreen", 2}})},
         oneMonitor, 2,
         {"movie 0,0 1280x720 shown", "pinned 898,498 204x104 shown", "floating 98,98 304x204 hidden",
          "tiled -2,-2 644x724 hidden"}},
        {"full screen as older versions say it",
         {client("tiled", 1, {0, 0}, {640, 720}),
          client("movie", 1, {0, 0}, {1280, 720}, {{"fullscreen", true}, {"fullscreenMode", 0}})},
         oneMonitor, 0,
         {"movie 0,0 1280x720 shown", "tiled 0,0 640x720 hidden"}},
        {"another workspace, a hidden member of a group and an unmapped window",
         {client("away", 2, {0, 0}, {1280, 720}), client("here", 1, {0, 0}, {1280, 720}),
          client("grouped", 1, {0, 0}, {1280, 720}, {{"hidden", true}}),
          client("unmapped", 1, {0, 0}, {1280, 720}, {{"mapped", false}})},
         oneMonitor, 0,
         {"here 0,0 1280x720 shown", "away 0,0 1280x720 hidden", "grouped 0,0 1280x720 hidden"}},
        {"a special workspace (the scratchpad) hidden",
         {client("here", 1, {0, 0}, {1280, 720}),
          client("scratch", -98, {200, 100}, {880, 520}, {{"floating", true}})},
         oneMonitor, 0,
         {"here 0,0 1280x720 shown", "scratch 200,100 880x520 hidden"}},
        {"a special workspace shown over the monitor's own",
         {client("here", 1, {0, 0}, {1280, 720}),
          client("scratch", -98, {200, 100}, {880, 520}, {{"floating", true}})},
         json::array({monitor(0, "DP-1", 0, 1, -98)}), 0,
         {"scratch 200,100 880x520 shown", "here 0,0 1280x720 shown"}},
        {"two monitors, each showing its workspace, in layout coordinates",
         {client("first", 1, {0, 0}, {1280, 720}), client("second", 5, {1280, 0}, {1280, 720}),
          client("third", 3, {1280, 0}, {1280, 720})},
         json::array({monitor(0, "DP-1", 0, 1), monitor(1, "DP-2", 1280, 5)}), 0,
         {"first 0,0 1280x720 shown", "second 1280,0 1280x720 shown", "third 1280,0 1280x720 hidden"}},
    };
    for (const auto& test : cases) {
        const std::string clients = test.clients.dump(), monitors = test.monitors.dump();
        // The same active workspace serves each case. With two monitors, "second" on workspace 5
        // is still shown, so visibility has to come from each monitor's own activeWorkspace.
        const std::string active = json{{"id", 1}, {"name", "1"}, {"monitor", "DP-1"}}.dump();
        const auto windows = HyprlandWindowList::parse(
            {.clients = clients, .monitors = monitors, .activeWorkspace = active, .borderSize = test.border});
        // Ends the test on a missing value, since the next line dereferences the result.
        ASSERT_TRUE(windows) << test.name;
        EXPECT_EQ(hyprlandLines(*windows), test.expected) << test.name;
    }
}

TEST(HyprlandWindowList, KeepsTheAddressProcessAndTitle) {
    const std::string clients = json::array({client("term", 1, {0, 0}, {800, 600}, {{"pid", 4242}})}).dump();
    const std::string monitors = json::array({monitor(0, "DP-1", 0, 1)}).dump();
    // An empty object for the active workspace does not spoil the answer, and the border may be
    // left out.
    const auto windows = HyprlandWindowList::parse({.clients = clients, .monitors = monitors, .activeWorkspace = "{}"});
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 1u);
    EXPECT_EQ(windows->front().key, "0x5aterm");
    EXPECT_EQ(windows->front().pid, 4242);
    EXPECT_EQ(windows->front().title, "term window");
}

TEST(HyprlandWindowList, WhatIsNotAnAnswerGivesNoList) {
    const std::string monitors = json::array({monitor(0, "DP-1", 0, 1)}).dump();
    // A client with an address and a workspace but no position or size.
    const std::string noPlace = json::array({json{{"address", "0x1"}, {"workspace", {{"id", 1}}}}}).dump();
    const std::string textPlace =
        json::array({client("odd", 1, {0, 0}, {1, 1}, {{"at", {"left", "top"}}})}).dump();
    // In turn: nothing, text that is not JSON, an object where an array belongs, a client without
    // a place, and one whose position is text. A single unusable client rejects the whole reply.
    for (const auto& clients : {std::string(""), std::string("unknown request"), std::string("{}"), noPlace, textPlace})
        EXPECT_FALSE(HyprlandWindowList::parse({.clients = clients, .monitors = monitors, .activeWorkspace = "{}"}))
            << clients;
    // The client list is well formed here, though empty, so it is the monitors' reply that makes
    // the parse fail.
    EXPECT_FALSE(HyprlandWindowList::parse({.clients = "[]", .monitors = "ok", .activeWorkspace = "{}"}));
}

} // namespace
} // namespace tessaly::platform
