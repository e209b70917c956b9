#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Observation/ObservableObject.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {
class SerialWorker;
class IsolatedDecoder;
class MainLoop;
} // namespace tessaly::platform

namespace tessaly {

// The icons of the sample Dock in the weather previews: the file manager first, then the
// desktop's launcher favourites (GNOME's "favorite-apps", else a short list of common
// applications that are installed), an entry without a picture for the divider, and the trash.
// Each application is found by its ".desktop" entry and its icon in the icon theme (freedesktop
// rules), drawn at 96 × 96 pixels (SVG through librsvg, other pictures read with the picture
// decoder it is given). Loaded once, on first use, and kept for the run; empty when no icon could
// be drawn. Nothing waits for the load: the desktop's settings tool is asked as a child through
// the loop (with a time limit: a tool that never answers counts as one that says nothing) and
// the icons are drawn on a thread of their own; until the list is there it is empty (the Dock
// shows no icons), and its arrival is announced on objectWillChange, so views that show it
// observe this model. Main thread only.
class DockIcons final : public platform::ObservableObject {
public:
    using Picture = std::shared_ptr<const platform::Bitmap>;
    static constexpr int kPixels = 96;
    static constexpr std::size_t kMaxApplications = 24;
    // How long the settings tool may take to answer.
    static constexpr double kSettingsToolLimit = 10;

    // Where applications and icons are looked up.
    struct Sources {
        // The desktop's settings tool, asked for the favourites and the icon theme; empty:
        // "gsettings" found on PATH.
        std::filesystem::path settingsTool;
        // XDG data folders, most important first ("<folder>/applications", "<folder>/icons").
        std::vector<std::filesystem::path> dataFolders;
        // Icon base folders in lookup order ("~/.icons", "<data>/icons", then "/usr/share/pixmaps").
        std::vector<std::filesystem::path> iconFolders;
        // The icon theme; empty: the desktop's, else "Adwaita" when installed, else "hicolor".
        std::string theme;

        // From XDG_DATA_HOME, XDG_DATA_DIRS and HOME.
        static Sources fromEnvironment();
    };

    // What the desktop's settings tool printed for the favourites and the icon theme; no value
    // where it did not answer.
    struct DesktopAnswers {
        std::optional<std::string> favourites;
        std::optional<std::string> iconTheme;
        bool operator==(const DesktopAnswers&) const = default;
    };

    DockIcons(Sources sources, std::shared_ptr<platform::IsolatedDecoder> pictureDecoder, platform::MainLoop& loop);
    ~DockIcons() override;

    // The list as loaded so far: empty until the load is done. The first call starts it.
    const std::vector<Picture>& icons();
    bool isLoaded() const { return mLoaded; }
    // Starts the load (once): the settings tool is asked, then the icons are drawn on a thread.
    void prefetch();
    // The list for what the settings tool said: reads the entries and draws the icons. Any thread.
    std::vector<Picture> load(const DesktopAnswers& answers) const;

    // The desktop ids of a "favorite-apps" value as the settings tool prints it
    // ("['a.desktop', 'b.desktop']" or "@as []"); none when it is not a list of quoted names.
    static std::optional<std::vector<std::string>> favourites(std::string_view printed);
    static const std::vector<std::string>& fileManagers();
    static const std::vector<std::string>& standardApplications();

    // The ".desktop" entry of a desktop id; none for an id that is not a plain file name.
    std::optional<std::filesystem::path> desktopEntry(const std::string& id) const;
    // The "Icon" of an entry's [Desktop Entry] group.
    static std::optional<std::string> iconName(const std::filesystem::path& entry);
    // An icon file for a name (or an absolute path) at the Dock's size, in the theme, its parents
    // and "hicolor", then in the plain icon folders.
    std::optional<std::filesystem::path> findIcon(const std::string& name) const;
    // The icon drawn into a 96 × 96 picture (read with `decoder` unless it is SVG); none when it
    // cannot be read.
    static Picture render(platform::IsolatedDecoder& decoder, const std::filesystem::path& icon);

private:
    // A copy that only loads (on the drawing thread): no loop, never prefetches.
    DockIcons(Sources sources, std::shared_ptr<platform::IsolatedDecoder> pictureDecoder);
    std::string theme() const;
    std::optional<std::filesystem::path> lookup(const std::string& name, const std::string& theme,
                                                std::vector<std::string>& visited) const;
    void loaded(std::vector<Picture> icons);

    Sources mSources;
    std::shared_ptr<platform::IsolatedDecoder> mPictureDecoder;
    platform::MainLoop* mLoop;
    std::vector<Picture> mIcons;
    bool mLoading = false;
    bool mLoaded = false;
    // What load() was given, and the theme chosen from it on first use.
    mutable DesktopAnswers mAnswers;
    mutable std::optional<std::string> mTheme;
    // Lets answers and the drawing thread's result that come after this object has gone go
    // nowhere.
    std::shared_ptr<DockIcons*> mSelf;
    // Draws the icons off the main thread; never waited for (an icon may sit on a share that hangs).
    std::unique_ptr<platform::SerialWorker> mDrawing;
};

} // namespace tessaly
