#pragma once

#include "Platform/System/DesktopPictures.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

class IsolatedDecoder;
class MainLoop;
class AskedDesktopPictures;
class DesktopPicturesMonitor;
class WindowServer;

// GNOME's desktop background, through its settings tool: one picture for every screen
// ("org.gnome.desktop.background" picture-uri and picture-uri-dark), shown as its
// picture-options says, and the lock screen's ("org.gnome.desktop.screensaver" picture-uri),
// whose earlier value handBack() puts back. Screens are the window server's. Options are kept
// under "gnomeOptions" (the picture-options value); a picture set with scaling 3 and clipping
// allowed is zoomed. A reading also gives each key as the tool has it (the background under
// "gnomePicture", the dark one under "gnomeDarkPicture", the lock screen's under
// "gnomeLockPicture"), which putBack() writes back as they were.
//
// The tool is never waited for: every call to it runs as a child, one at a time in the order the
// calls were made (ProgramAnswer::CallSequence, each with its time limit), and answers through the loop.
// picture() and options() give the tool's last answer (asked as the object is made, then again
// when the answer is old: AskedDesktopPictures, which watch()'s monitor tells), or the picture
// set since; set() and handBack() ask for the change and return; readPicture() and setPicture()
// answer when the tool has.
class GnomeDesktopPictures final : public DesktopPictures {
public:
    static constexpr std::string_view optionsKey = "gnomeOptions";
    static constexpr std::string_view darkPictureKey = "gnomeDarkPicture";
    // A reading's background and lock-screen picture as the tool has them (URIs, or empty).
    static constexpr std::string_view pictureKey = "gnomePicture";
    static constexpr std::string_view lockPictureKey = "gnomeLockPicture";
    // How long one call to the tool may take.
    static constexpr double kCallLimit = 10;

    // `tool` empty: "gsettings" found on PATH.
    GnomeDesktopPictures(std::shared_ptr<WindowServer> server, std::filesystem::path tool = {});
    ~GnomeDesktopPictures() override;
    std::vector<std::string> screenKeys() const override;
    std::optional<std::filesystem::path> picture(const std::string& screenKey) const override;
    DesktopPictureOptions options(const std::string& screenKey) const override;
    // Throws for a picture that is not a file; a refusal, known later, is logged.
    void set(const std::filesystem::path& picture, const DesktopPictureOptions& options,
             const std::string& screenKey) override;
    void readPicture(const std::string& screenKey, const MainLoopHandle& loop,
                     std::function<void(std::optional<DesktopPictureReading>)> answered) override;
    void setPicture(const std::filesystem::path& picture, const DesktopPictureOptions& options,
                    const std::string& screenKey, const MainLoopHandle& loop,
                    std::function<void(bool applied)> done) override;
    // Every key a reading found, as it was: the background (empty where it was), its dark
    // picture, how it is shown, and the lock screen's picture.
    void putBack(const DesktopPictureReading& reading, const std::string& screenKey, const MainLoopHandle& loop,
                 std::function<void(bool applied)> done) override;
    void dropWaiting() override;
    void handBack() override;
    std::string routeName() const override { return "GNOME's background and lock-screen picture"; }
    // Follows "gsettings monitor" of the background's schema: a line per changed key,
    // "picture-uri: '…'" (and "picture-uri-dark") for the picture. While it runs, the picture is
    // asked again only on its word.
    void watch(const MainLoopHandle& loop, std::function<void()> changed) override;
    // Whether the tool has answered what the picture is (picture() gives none until then).
    bool hasAnswer() const;

    // A GVariant string literal of the text ('…' with \ escapes; ProgramAnswer::stringLiteral
    // reads one).
    static std::string quoted(std::string_view text);
    // A file URI of a path, and the path of a file URI.
    static std::string fileURI(const std::filesystem::path& path);
    static std::optional<std::filesystem::path> pathOfFileURI(std::string_view uri);

private:
    struct Memory;
    bool isScreen(const std::string& screenKey) const;

    std::shared_ptr<WindowServer> mServer;
    std::filesystem::path mTool;
    std::shared_ptr<Memory> mMemory;
    std::unique_ptr<DesktopPicturesMonitor> mMonitor;
};

// The real desktop's pictures, by XDG_CURRENT_DESKTOP: GNOME's (and Unity's and Budgie's)
// settings, Xfce's xfconf backdrop, KDE Plasma's wallpaper scripting; on any other X11 desktop the
// root window's pixmap; else (the virtual window server) the window server's. An X11 window
// server is also set to read the desktop's picture from the settings chosen (its
// desktopImageURL): GNOME's and Xfce's tools are asked in the background, the last answer shown
// meanwhile and standing until the tool's monitor says the picture changed (two seconds where
// the monitor is not running), and an answer that differs from the one before is posted as a
// change; without an answer (or such settings) it reads the root pixmap. The tools are found on
// PATH. The root pixmap's pictures are read with `pictureDecoder`. A change of the desktop's
// own picture, where the desktop says so, is posted as kDesktopPicturesDidChange on the server's
// application centre.
std::shared_ptr<DesktopPictures> makeSystemDesktopPictures(std::shared_ptr<WindowServer> server,
                                                           std::shared_ptr<IsolatedDecoder> pictureDecoder);

} // namespace tessaly::platform
