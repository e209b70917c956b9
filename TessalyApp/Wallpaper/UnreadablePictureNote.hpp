#pragma once

#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/AnyView.hpp"
#include "TessalyEngine/Overlay/WallpaperView.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

class FilePresence;
class WallpaperSettings;

// The Wallpaper page's note on a wallpaper on the desktop whose picture cannot be read: which
// one, why in a few words, and what the desktop shows in its place. One line in the page's note
// style, emphasised.
struct UnreadablePictureNote {
    enum class Reason { missing, cannotOpen, notAPicture, damaged, tooLarge };

    std::string title; // the wallpaper's title (localisation key)
    Reason reason = Reason::cannotOpen;
    // The desktop's own picture shows in its place; else the screen stays black.
    bool desktopShowsOwn = true;
    bool operator==(const UnreadablePictureNote&) const = default;

    // The reason of a decoder's failure.
    static Reason reasonOf(platform::ImageError::Case which);
    // The note on the first picture wallpaper on the desktop (the shared one, then the displays'
    // own) that is missing or among `unreadable` (what the wallpaper windows could not read);
    // none while the wallpaper is off or every picture reads. A missing shared picture keeps the
    // wallpaper windows away, so the desktop's own picture shows. Whether a file is there is
    // asked of `presence`.
    static std::optional<UnreadablePictureNote> of(const WallpaperSettings& wallpaper, FilePresence& presence,
                                                   const std::vector<WallpaperView::Unreadable>& unreadable);
    // "“Harbour” cannot be shown: its file is missing. The desktop shows its own picture instead."
    std::string text() const;
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
