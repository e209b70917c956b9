#pragma once

#include "Platform/System/DesktopPictures.hpp"

#include <functional>
#include <memory>

namespace tessaly::platform {

class WindowServer;

// KDE Plasma's wallpaper, through its desktop scripting over D-Bus (org.kde.plasmashell
// /PlasmaShell evaluateScript): the "org.kde.image" wallpaper of the desktop on each screen
// (screens in the window server's order are Plasma's screen numbers). Paths reach the script as
// JSON string literals, never as script text. The interface answers at once: on the session bus the
// scripts run on threads of their own, a reading answering with what Plasma printed last, and a
// Plasma that let one time out is not asked for half a minute.
class KdeDesktopPictures final : public DesktopPictures {
public:
    // Runs a script and returns what it printed; no value when Plasma cannot be reached.
    using Evaluate = std::function<std::optional<std::string>(const std::string& script)>;

    // `evaluate` empty: Plasma on the session bus.
    explicit KdeDesktopPictures(std::shared_ptr<WindowServer> server, Evaluate evaluate = {});
    std::vector<std::string> screenKeys() const override;
    std::optional<std::filesystem::path> picture(const std::string& screenKey) const override;
    DesktopPictureOptions options(const std::string& screenKey) const override;
    void set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
             const std::string& screenKey) override;
    std::string routeName() const override { return "Plasma's desktop wallpaper"; }

    // The scripts: print the image of screen `index`'s desktops; set it to `path`.
    static std::string readScript(int index);
    static std::string writeScript(int index, const std::filesystem::path& path);

private:
    int indexOf(const std::string& screenKey) const;

    std::shared_ptr<WindowServer> mServer;
    Evaluate mEvaluate;
};

} // namespace tessaly::platform
