#pragma once

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/System/DesktopBackgroundSetter.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// Where the desktop cannot keep our windows behind its own (a Wayland desktop without
// layer-shell, reached through XWayland), still pictures reach its background setting instead:
// a still wallpaper, or the sky's picture of the moment. Each picture is written into the
// folder under a new name (written aside and renamed into place), so the desktop, which reloads
// only a changed name, shows it; the one it replaces is deleted.
//
// The background the user had before the first picture is kept in the defaults (so a run that
// ended without restoring is mended by the next one) and set back by restore(), unless the user
// has meanwhile chosen another one. Only files inside the folder are ever deleted. Main thread
// only.
class StillBackground final {
public:
    static constexpr std::string_view kSavedKey = "desktopBackground.before";

    StillBackground(std::shared_ptr<platform::DesktopBackgroundSetter> setter, std::filesystem::path folder,
                    platform::UserDefaults defaults);
    // Over the standard defaults, with "tessaly/Background" in Application Support.
    static std::shared_ptr<StillBackground> makeStandard(std::shared_ptr<platform::DesktopBackgroundSetter> setter);

    // Shows a copy of the picture file; nothing happens when that file is already on show.
    // False when it cannot be read or written, or the desktop refused it.
    bool showFile(const std::filesystem::path& picture);
    // Shows the picture, written as PNG. False when it cannot be written or the desktop refused it.
    bool showPicture(const platform::Bitmap& picture);
    // Puts the user's background back (if the desktop still shows ours) and deletes our files.
    void restore();

    // The file on show, none after restore().
    const std::optional<std::filesystem::path>& shown() const { return mShown; }
    const std::filesystem::path& folder() const { return mFolder; }
    // Whether the URI names a file inside the folder.
    bool isOurs(std::string_view uri) const;

private:
    bool show(const std::function<void(const std::filesystem::path&)>& write, std::string_view extension);
    std::filesystem::path freshName(std::string_view extension);
    void keepPrevious();
    void deleteOurFilesBut(const std::optional<std::filesystem::path>& kept) const;

    std::shared_ptr<platform::DesktopBackgroundSetter> mSetter;
    std::filesystem::path mFolder;
    platform::UserDefaults mDefaults;
    std::optional<std::filesystem::path> mShown;
    // The picture file mShown is a copy of.
    std::optional<std::filesystem::path> mShownSource;
    int mWritten = 0;
};

} // namespace tessaly
