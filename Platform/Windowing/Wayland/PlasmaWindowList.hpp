#pragma once

#include "Platform/Windowing/Wayland/CompositorWindowSource.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

// KDE Plasma's window list, through its window management global on a Wayland connection of its
// own: every window with its frame, state and virtual desktops, in the compositor's stacking
// order, and which virtual desktops are shown (from the virtual desktop global, where offered).
// KWin offers the window management global only to programs whose desktop entry asks for it.
class PlasmaWindowList final : public CompositorWindowSource {
public:
    static constexpr std::string_view kGlobal = "org_kde_plasma_window_management";
    // The version bound: the first that announces windows and their stacking order by the
    // compositor's lasting names for them (the numbers before them are deprecated); it also
    // tells each window's frame and virtual desktops.
    static constexpr std::uint32_t kVersion = 13;

    // `display` as WAYLAND_DISPLAY takes it (a socket name or path); empty: WAYLAND_DISPLAY.
    explicit PlasmaWindowList(std::string display);
    ~PlasmaWindowList() override;
    PlasmaWindowList(const PlasmaWindowList&) = delete;
    PlasmaWindowList& operator=(const PlasmaWindowList&) = delete;

    // False also when the compositor does not offer the global (or only an older version).
    bool connect() override;
    int changeDescriptor() const override;
    bool drainChanges() override;
    std::optional<std::vector<CompositorWindow>> read() override;
    std::string name() const override { return "KDE Plasma"; }

    // The connection and what the compositor has told on it.
    struct Impl;

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
