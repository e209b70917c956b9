#pragma once

#include "Platform/Windowing/Wayland/CompositorWindowSource.hpp"
#include "Platform/Windowing/Wayland/UnixStream.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

// Hyprland's window list, through the sockets of its instance (HYPRLAND_INSTANCE_SIGNATURE):
// clients, monitors, the active workspace and the border width asked on the request socket, read
// again whenever a line comes on the event socket.
class HyprlandWindowList final : public CompositorWindowSource {
public:
    // The folder of the instance's sockets: under XDG_RUNTIME_DIR/hypr, or /tmp/hypr where older
    // versions put them. Empty without a signature.
    static std::string socketFolder(const std::string& signature);
    explicit HyprlandWindowList(std::string socketFolder) : mFolder(std::move(socketFolder)) {}

    // What Hyprland answers, as JSON.
    struct Answers {
        std::string_view clients;         // j/clients
        std::string_view monitors;        // j/monitors
        std::string_view activeWorkspace; // j/activeworkspace
        double borderSize = 0;            // general:border_size, drawn outside each window
    };
    // The windows, front to back: the shown ones first (a special workspace's over the others;
    // a full-screen window, then pinned and floating windows by how recently they had the
    // focus, then the tiled ones), then the hidden ones. None when the answers are not
    // Hyprland's.
    [[nodiscard]] static std::optional<std::vector<CompositorWindow>> parse(const Answers& answers);

    bool connect() override;
    int changeDescriptor() const override { return mEvents ? mEvents->descriptor() : -1; }
    bool drainChanges() override;
    std::optional<std::vector<CompositorWindow>> read() override;
    std::string name() const override { return "Hyprland"; }

private:
    std::optional<std::string> request(std::string_view command) const;

    std::string mFolder;
    std::optional<UnixStream> mEvents; // .socket2.sock
};

} // namespace tessaly::platform
