#pragma once

#include "Platform/Windowing/Wayland/CompositorWindowSource.hpp"
#include "Platform/Windowing/Wayland/UnixStream.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly::platform {

// sway's window list, through its IPC socket (SWAYSOCK; the i3 IPC protocol): the tree as
// GET_TREE gives it, read again whenever a window, workspace or output event comes on a second
// connection subscribed to them.
class SwayWindowList final : public CompositorWindowSource {
public:
    explicit SwayWindowList(std::string socketPath) : mSocketPath(std::move(socketPath)) {}

    // The windows of a GET_TREE answer, front to back: the shown ones first (a full-screen
    // window before floating windows, floating ones topmost first, then the tiled ones), then
    // the hidden ones (other workspaces, the scratchpad, the tabs behind the shown one, what a
    // full-screen window hides). None when the text is not such a tree.
    [[nodiscard]] static std::optional<std::vector<CompositorWindow>> parseTree(std::string_view json);

    // The version of the sway listening at `socketPath` (major, minor), asked over a connection of
    // its own; none when no sway answers there within half a second.
    [[nodiscard]] static std::optional<std::pair<int, int>> version(const std::string& socketPath);
    // Gives the keyboard to the topmost shown window at (x, y) of sway's layout (top-left logical
    // points), over `sway`: whether one took it; no value when sway did not answer (the stream is
    // then of no further use). Blocks for as long as the stream's time-outs allow: for a worker
    // thread (SwayCommands).
    static std::optional<bool> focusWindowAt(UnixStream& sway, double x, double y);

    bool connect() override;
    int changeDescriptor() const override { return mEvents ? mEvents->descriptor() : -1; }
    bool drainChanges() override;
    std::optional<std::vector<CompositorWindow>> read() override;
    std::string name() const override { return "sway"; }

private:
    std::string mSocketPath;
    std::optional<UnixStream> mEvents;   // subscribed to changes
    std::optional<UnixStream> mCommands; // GET_TREE
};

} // namespace tessaly::platform
