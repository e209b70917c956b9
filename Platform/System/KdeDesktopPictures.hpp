#pragma once

#include "Platform/System/DesktopPictures.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::platform {

class WindowServer;

// KDE Plasma's wallpaper, through its desktop scripting over D-Bus (org.kde.plasmashell
// /PlasmaShell evaluateScript): the wallpaper of the desktop on each screen (screens in the window
// server's order are Plasma's screen numbers), set as the "org.kde.image" plug-in's Image. A
// reading gives the whole wallpaper under "plasmaWallpaper" (JSON: its plug-in, that plug-in's
// General entries, and the picture plug-in's Image, empty for Plasma's default), which putBack()
// writes back as it was; its picture is the picture plug-in's image (none for a slideshow, a
// plain colour or the default). Paths and entries reach the script as JSON literals, never as
// script text. On the session bus the scripts go to Plasma one at a time in the order they were
// made, on one connection held by a worker thread (PeerWorker): two seconds for a reading of the
// views, ten for the mirror's readings and every change; a Plasma that let one time out is not
// asked for half a minute. The interface answers at once: picture() with what Plasma printed
// last for the screen, or the picture set on it since (none until either), asking again in the
// background; set() sends the script and returns. readPicture(), setPicture() and putBack()
// answer when Plasma has.
class KdeDesktopPictures final : public DesktopPictures {
public:
    // Runs a script and returns what it printed; no value when Plasma cannot be reached.
    using Evaluate = std::function<std::optional<std::string>(const std::string& script)>;

    // `evaluate` empty: Plasma on the session bus. Given, it runs on the calling thread and every
    // answer is there before the call returns (a stand-in that answers at once).
    explicit KdeDesktopPictures(std::shared_ptr<WindowServer> server, Evaluate evaluate = {});
    ~KdeDesktopPictures() override;
    std::vector<std::string> screenKeys() const override;
    std::optional<std::filesystem::path> picture(const std::string& screenKey) const override;
    DesktopPictureOptions options(const std::string& screenKey) const override;
    void set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
             const std::string& screenKey) override;
    void readPicture(const std::string& screenKey, const MainLoopHandle& loop,
                     std::function<void(std::optional<DesktopPictureReading>)> answered) override;
    void setPicture(const std::filesystem::path& picture, const DesktopPictureOptions& options,
                    const std::string& screenKey, const MainLoopHandle& loop,
                    std::function<void(bool applied)> done) override;
    void putBack(const DesktopPictureReading& reading, const std::string& screenKey, const MainLoopHandle& loop,
                 std::function<void(bool applied)> done) override;
    void dropWaiting() override;
    std::string routeName() const override { return "Plasma's desktop wallpaper"; }

    static constexpr std::string_view wallpaperKey = "plasmaWallpaper";

    // The scripts: print the wallpaper of screen `index`'s desktop (as JSON); set it to a
    // wallpaper of that form; set it to the picture at `path`.
    static std::string readScript(int index);
    static std::string wallpaperScript(int index, const nlohmann::json& wallpaper);
    static std::string writeScript(int index, const std::filesystem::path& path);

private:
    struct Memory;
    int indexOf(const std::string& screenKey) const;
    // Runs a script, inline or on the worker with `limit` seconds; `answered` gets what it
    // printed (no value when Plasma did not take it) on `loop`.
    void run(const std::string& script, const MainLoopHandle& loop,
             std::function<void(std::optional<std::string>)> answered, double limit) const;
    void read(int index, const MainLoopHandle& loop, std::function<void(std::optional<nlohmann::json>)> answered,
              double limit) const;
    void write(int index, const nlohmann::json& wallpaper, const MainLoopHandle& loop,
               std::function<void(bool applied)> done);
    bool isQuiet() const;

    std::shared_ptr<WindowServer> mServer;
    Evaluate mEvaluate;
    std::shared_ptr<Memory> mMemory;
};

} // namespace tessaly::platform
