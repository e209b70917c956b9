#pragma once

#include "Platform/Graphics/Bitmap.hpp"

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {
class IsolatedDecoder;
}

namespace tessaly {

// The icons of the sample Dock in the weather previews: the file manager first, then the
// desktop's launcher favourites (GNOME's "favorite-apps", else a short list of common
// applications that are installed), an entry without a picture for the divider, and the trash.
// Each application is found by its ".desktop" entry and its icon in the icon theme (freedesktop
// rules), drawn at 96 × 96 pixels (SVG through librsvg, other pictures read with the picture
// decoder it is given). Loaded once, on first use, and kept for
// the run; empty when no icon could be drawn. Main thread only.
class DockIcons final {
public:
    using Picture = std::shared_ptr<const platform::Bitmap>;
    static constexpr int kPixels = 96;
    static constexpr std::size_t kMaxApplications = 24;

    // Where applications and icons are looked up.
    struct Sources {
        // The desktop's settings tool, asked for the favourites and the icon theme; run directly.
        std::filesystem::path settingsTool = "/usr/bin/gsettings";
        // XDG data folders, most important first ("<folder>/applications", "<folder>/icons").
        std::vector<std::filesystem::path> dataFolders;
        // Icon base folders in lookup order ("~/.icons", "<data>/icons", then "/usr/share/pixmaps").
        std::vector<std::filesystem::path> iconFolders;
        // The icon theme; empty: the desktop's, else "Adwaita" when installed, else "hicolor".
        std::string theme;

        // From XDG_DATA_HOME, XDG_DATA_DIRS and HOME.
        static Sources fromEnvironment();
    };

    DockIcons(Sources sources, std::shared_ptr<platform::IsolatedDecoder> pictureDecoder);

    // The list, loaded on the first call (or taken from prefetch()'s load, waiting for it).
    const std::vector<Picture>& icons();
    // Starts loading the list on a thread of its own, so that icons() finds it ready: loading
    // runs the settings tool and decodes a dozen icons. Main thread, like icons().
    void prefetch();
    std::vector<Picture> load() const;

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
    std::optional<std::string> setting(std::string_view schema, std::string_view key) const;
    std::string theme() const;
    std::optional<std::filesystem::path> lookup(const std::string& name, const std::string& theme,
                                                std::vector<std::string>& visited) const;

    Sources mSources;
    std::shared_ptr<platform::IsolatedDecoder> mPictureDecoder;
    std::optional<std::vector<Picture>> mLoaded;
    std::future<std::vector<Picture>> mLoading; // while prefetch()'s load runs
    mutable std::optional<std::string> mTheme;
};

} // namespace tessaly
