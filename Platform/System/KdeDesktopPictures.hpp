#pragma once

#include "Platform/System/DesktopPictures.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {

class WindowServer;

// KDE Plasma's wallpaper, through its desktop scripting over D-Bus (org.kde.plasmashell
// /PlasmaShell evaluateScript): the "org.kde.image" wallpaper of the desktop on each screen
// (screens in the window server's order are Plasma's screen numbers). Paths reach the script as
// JSON string literals, never as script text. On the session bus the scripts go to Plasma one at a
// time in the order they were made, on one connection held by a worker thread (PeerWorker), two
// seconds each; a Plasma that let one time out is not asked for half a minute. The interface
// answers at once: picture() with what Plasma printed last for the screen, or the picture set
// on it since (none until either), asking again in the background; set() sends the script and
// returns. readPicture() and setPicture() answer when Plasma has.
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
    std::string routeName() const override { return "Plasma's desktop wallpaper"; }

    // The scripts: print the image of screen `index`'s desktops; set it to `path`.
    static std::string readScript(int index);
    static std::string writeScript(int index, const std::filesystem::path& path);

private:
    struct Memory;
    int indexOf(const std::string& screenKey) const;
    // Runs a script, inline or on the worker; `answered` gets what it printed (no value when
    // Plasma did not take it) on `loop`.
    void run(const std::string& script, const MainLoopHandle& loop,
             std::function<void(std::optional<std::string>)> answered) const;
    void read(int index, const MainLoopHandle& loop, std::function<void(std::optional<std::string>)> answered) const;
    void write(int index, const std::filesystem::path& picture, const MainLoopHandle& loop,
               std::function<void(bool applied)> done);
    bool isQuiet() const;

    std::shared_ptr<WindowServer> mServer;
    Evaluate mEvaluate;
    std::shared_ptr<Memory> mMemory;
};

} // namespace tessaly::platform
