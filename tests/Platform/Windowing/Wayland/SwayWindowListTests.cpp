/*
 * Feeds hand-built GET_TREE answers to SwayWindowList::parseTree as text, so no running sway is
 * needed, and checks the flat window list that comes back. The json builders nest from view
 * through workspace and output up to tree, and oneWorkspace wraps the single-output case.
 * swayLines then turns the parsed windows into short strings that are compared in front-to-back
 * order. Input that can't be read must give no list, which is kept apart from a list of no
 * windows.
 */
#include "Platform/Windowing/Wayland/SwayWindowList.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tessaly::platform {
namespace {

using nlohmann::json;

// Pieces of a GET_TREE answer, with the fields the list reads and a few it does not.
json box(int x, int y, int width, int height) {
    // Pairs that start with a string make nlohmann build an object here, not an array of arrays.
    return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// Title and pid follow from the arguments, so tests can predict them: id 20 with app "scratch"
// gives pid 4020 and title "scratch window". The default deco of zeros stands for a view without a
// title bar.
json view(int id, const std::string& app, json rect, json deco = box(0, 0, 0, 0), json extra = json::object()) {
    json node = {{"id", id},       {"type", "con"},        {"name", app + " window"},
                 {"app_id", app},  {"pid", 4000 + id},     {"rect", rect},
                 {"deco_rect", deco}, {"window_rect", box(0, 0, 0, 0)}, {"fullscreen_mode", 0},
                 {"nodes", json::array()}, {"floating_nodes", json::array()}, {"focus", json::array()},
                 {"marks", json::array()}, {"shell", "xdg_shell"}};
    // Runs last because update overwrites: an extra {"type", "floating_con"} replaces the "con"
    // set above, while a new key such as "visible" is added.
    node.update(extra);
    return node;
}

json workspace(int id, const std::string& name, json rect, json tiled, json floating = json::array()) {
    return {{"id", id},       {"type", "workspace"}, {"name", name},           {"rect", rect},
            {"layout", "splith"}, {"nodes", tiled},  {"floating_nodes", floating}, {"focus", json::array()}};
}

json output(int id, const std::string& name, json rect, const std::string& current, json workspaces) {
    return {{"id", id},     {"type", "output"}, {"name", name},           {"rect", rect},
            {"current_workspace", current},     {"nodes", workspaces},    {"focus", json::array()}};
}

json tree(json outputs) {
    json scratchpad = {{"id", 2147483647}, {"type", "output"}, {"name", "__i3"},
                       {"rect", box(0, 0, 0, 0)}, {"nodes", json::array({workspace(2147483646, "__i3_scratch", box(0, 0, 0, 0), json::array())})}};
    // The scratchpad goes in front, so nodes[0] is the scratchpad and the caller's first output is
    // nodes[1]. Tests that reach into the tree by index depend on this order.
    outputs.insert(outputs.begin(), scratchpad);
    return {{"id", 1}, {"type", "root"}, {"name", "root"}, {"rect", box(0, 0, 640, 480)},
            {"nodes", outputs}, {"floating_nodes", json::array()}};
}

// What the list says of each window, one line each, front to back.
std::vector<std::string> swayLines(const std::vector<CompositorWindow>& windows) {
    std::vector<std::string> result;
    // int() cuts off fractions, so a coordinate of 24.5 would read 24. A window without an
    // application shows as "?".
    for (const auto& w : windows)
        result.push_back(w.application.value_or("?") + " " + std::to_string(int(w.frame.x)) + "," +
                         std::to_string(int(w.frame.y)) + " " + std::to_string(int(w.frame.width)) + "x" +
                         std::to_string(int(w.frame.height)) + (w.isOnScreen ? " shown" : " hidden"));
    return result;
}

const json kOutputRect = box(0, 0, 640, 480);

// The output's current_workspace "1" equals the workspace's name, which is what makes these
// windows count as shown. Ids 3 and 4 are taken here, so views passed in start at 5.
json oneWorkspace(json tiled, json floating = json::array()) {
    return tree({output(3, "HEADLESS-1", kOutputRect, "1",
                        {workspace(4, "1", kOutputRect, std::move(tiled), std::move(floating))})});
}

struct TreeCase {
    const char* name;
    json tree;
    std::vector<std::string> expected;
};

TEST(SwayWindowList, ReadsTheWindowsAUserSeesFromTheTree) {
    // A tiled window's rect leaves out its title bar (border "normal"), whose deco_rect is placed
    // against the parent; the tabs of a tabbed container lie above its shown child, from the
    // container's top.
    json tabbed = {{"id", 10}, {"type", "con"}, {"layout", "tabbed"}, {"rect", box(320, 0, 320, 480)},
                   {"deco_rect", box(0, 0, 0, 0)}, {"focus", {12, 11}}, {"floating_nodes", json::array()},
                   {"nodes", {view(11, "tab-a", box(320, 24, 320, 456), box(0, 0, 160, 24)),
                              view(12, "tab-b", box(320, 24, 320, 456), box(160, 0, 160, 24))}}};
    // For the tiled "left", the 24-high title bar is added back: y 24 - 24 = 0 and height 456 + 24
    // = 480. A floating_con rect is expected unchanged, so "under" stays at 100,100 200x150
    // despite its 24-high deco_rect. In the tabbed case focus {12, 11} puts tab-b ahead of tab-a,
    // though tab-a comes first in nodes. Hidden windows are expected after the shown ones, and
    // views without a "visible" field are judged by their place in the tree. With two outputs,
    // "float" on the second still precedes the tiled "first".
    const std::vector<TreeCase> cases{
        {"tiled side by side, with title bars",
         oneWorkspace({view(5, "left", box(0, 24, 320, 456), box(0, 0, 320, 24), {{"visible", true}}),
                       view(6, "right", box(320, 24, 320, 456), box(320, 0, 320, 24), {{"visible", true}})}),
         {"left 0,0 320x480 shown", "right 320,0 320x480 shown"}},
        {"tabbed: only the focused tab shows, its top is the tab bar's",
         oneWorkspace({view(5, "left", box(0, 0, 320, 480)), tabbed}),
         {"left 0,0 320x480 shown", "tab-b 320,0 320x480 shown", "tab-a 320,0 320x480 hidden"}},
        {"floating over tiled, the last one on top",
         oneWorkspace({view(5, "tiled", box(0, 0, 640, 480))},
                      {view(7, "under", box(100, 100, 200, 150), box(100, 100, 200, 24), {{"type", "floating_con"}}),
                       view(8, "over", box(150, 120, 200, 150), box(150, 120, 200, 24), {{"type", "floating_con"}})}),
         {"over 150,120 200x150 shown", "under 100,100 200x150 shown", "tiled 0,0 640x480 shown"}},
        {"full screen hides the rest of its workspace",
         oneWorkspace({view(5, "tiled", box(0, 0, 320, 480)),
                       view(6, "movie", box(0, 0, 640, 480), box(0, 0, 0, 0), {{"fullscreen_mode", 1}})},
                      {view(7, "floating", box(100, 100, 200, 150), box(0, 0, 0, 0), {{"type", "floating_con"}})}),
         {"movie 0,0 640x480 shown", "floating 100,100 200x150 hidden", "tiled 0,0 320x480 hidden"}},
        {"another workspace of the output is hidden",
         tree({output(3, "HEADLESS-1", kOutputRect, "2",
                      {workspace(4, "1", kOutputRect, {view(5, "away", box(0, 0, 640, 480))}),
                       workspace(9, "2", kOutputRect, {view(6, "here", box(0, 0, 640, 480))})})}),
         {"here 0,0 640x480 shown", "away 0,0 640x480 hidden"}},
        {"sway's own word that a view is not visible counts",
         oneWorkspace({view(5, "covered", box(0, 0, 640, 480), box(0, 0, 0, 0), {{"visible", false}})}),
         {"covered 0,0 640x480 hidden"}},
        {"two outputs, each showing its workspace, in layout coordinates",
         tree({output(3, "HEADLESS-1", kOutputRect, "1",
                      {workspace(4, "1", kOutputRect, {view(5, "first", box(0, 0, 640, 480))})}),
               output(13, "HEADLESS-2", box(640, 0, 320, 240), "2",
                      {workspace(14, "2", box(640, 0, 320, 240),
                                 {view(15, "second", box(640, 0, 320, 240))},
                                 {view(16, "float", box(700, 50, 100, 80), box(60, 50, 100, 24), {{"type", "floating_con"}})})})}),
         {"float 700,50 100x80 shown", "first 0,0 640x480 shown", "second 640,0 320x240 shown"}},
    };
    for (const auto& test : cases) {
        const auto windows = SwayWindowList::parseTree(test.tree.dump());
        // Must be an ASSERT, since the next line dereferences the result; a failure ends the whole
        // test, whereas a mismatch in the lines lets the later cases run.
        ASSERT_TRUE(windows) << test.name;
        EXPECT_EQ(swayLines(*windows), test.expected) << test.name;
    }
}

TEST(SwayWindowList, ScratchpadWindowsAreHiddenUntilShown) {
    auto hidden = oneWorkspace({view(5, "tiled", box(0, 0, 640, 480))});
    // Steps through the scratchpad output to its only workspace, __i3_scratch, and adds the window
    // to that workspace's floating windows.
    hidden["nodes"][0]["nodes"][0]["floating_nodes"].push_back(
        view(20, "scratch", box(120, 90, 400, 300), box(0, 0, 0, 0), {{"type", "floating_con"}}));
    auto windows = SwayWindowList::parseTree(hidden.dump());
    ASSERT_TRUE(windows);
    EXPECT_EQ(swayLines(*windows), (std::vector<std::string>{"tiled 0,0 640x480 shown", "scratch 120,90 400x300 hidden"}));
    // `scratchpad show` moves it to the shown workspace's floating windows.
    const auto shown = oneWorkspace({view(5, "tiled", box(0, 0, 640, 480))},
                                    {view(20, "scratch", box(120, 90, 400, 300), box(0, 0, 0, 0), {{"type", "floating_con"}})});
    windows = SwayWindowList::parseTree(shown.dump());
    ASSERT_TRUE(windows);
    // The same window moves from last to first: once shown, it floats above the tiled one.
    EXPECT_EQ(swayLines(*windows), (std::vector<std::string>{"scratch 120,90 400x300 shown", "tiled 0,0 640x480 shown"}));
    // What else the list tells of a window: its id as key, its process, application and title.
    EXPECT_EQ(windows->front().key, "20");
    EXPECT_EQ(windows->front().pid, 4020);
    EXPECT_EQ(windows->front().title, "scratch window");
}

TEST(SwayWindowList, AnX11WindowIsNamedByItsClass) {
    auto node = view(5, "", box(0, 0, 640, 480));
    // The field is removed, not left empty, so the application has to come from window_properties.
    // The class and instance differ in case to show which of the two is used.
    node.erase("app_id");
    node["shell"] = "xwayland";
    node["window_properties"] = {{"class", "XTerm"}, {"instance", "xterm"}};
    const auto windows = SwayWindowList::parseTree(oneWorkspace({node}).dump());
    ASSERT_TRUE(windows);
    ASSERT_EQ(windows->size(), 1u);
    EXPECT_EQ(windows->front().application, "XTerm");
}

TEST(SwayWindowList, WhatIsNotATreeGivesNoList) {
    auto badRect = oneWorkspace({view(5, "left", box(0, 0, 320, 480))});
    // nodes[1] is HEADLESS-1, behind the scratchpad, and the path ends at the view's rect. One
    // coordinate of the wrong type must void the whole answer; dropping just that window would
    // leave a list that looks complete.
    badRect["nodes"][1]["nodes"][0]["nodes"][0]["rect"]["x"] = "zero";
    for (const auto& text : {std::string(""), std::string("{\"success\":true}"), std::string("[1,2]"),
                                   std::string("{\"type\":\"root\",\"nodes\":[{\"type\":"), badRect.dump()})
        EXPECT_FALSE(SwayWindowList::parseTree(text)) << text;
    // An empty desktop is a list, of no windows.
    const auto empty = SwayWindowList::parseTree(oneWorkspace(json::array()).dump());
    // Tests that a list exists, before the next line tests that it holds nothing.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

} // namespace
} // namespace tessaly::platform
