#include "TessalyApp/Wallpaper/UnreadablePictureNote.hpp"

#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

UnreadablePictureNote::Reason UnreadablePictureNote::reasonOf(ImageError::Case which) {
    switch (which) {
    case ImageError::Case::unsupportedFormat: return Reason::notAPicture;
    case ImageError::Case::corruptData: return Reason::damaged;
    case ImageError::Case::tooLarge: return Reason::tooLarge;
    case ImageError::Case::unreadableFile:
    case ImageError::Case::encodingFailed:
    case ImageError::Case::writeFailed: return Reason::cannotOpen;
    }
    return Reason::cannotOpen;
}

std::optional<UnreadablePictureNote>
UnreadablePictureNote::of(const WallpaperSettings& wallpaper, FilePresence& presence,
                          const std::vector<WallpaperView::Unreadable>& unreadable) {
    if (!wallpaper.isOn()) return std::nullopt;
    std::vector<Wallpaper> shown;
    if (auto selected = wallpaper.selected()) shown.push_back(std::move(*selected));
    for (auto& [key, own] : wallpaper.ownWallpapers()) shown.push_back(std::move(own));
    for (const auto& candidate : shown) {
        if (candidate.source.kind != WallpaperSource::Kind::image) continue;
        const bool exists = WallpaperSettings::fileExists(presence, candidate);
        const auto failed = std::ranges::find(unreadable, candidate.source.url.path(), &WallpaperView::Unreadable::file);
        if (failed != unreadable.end())
            return UnreadablePictureNote{.title = candidate.title,
                                         .reason = exists ? reasonOf(failed->which) : Reason::missing,
                                         .desktopShowsOwn = failed->showsFallback};
        if (!exists) return UnreadablePictureNote{.title = candidate.title, .reason = Reason::missing};
    }
    return std::nullopt;
}

std::string UnreadablePictureNote::text() const {
    const char* why = "its file cannot be opened.";
    switch (reason) {
    case Reason::missing: why = "its file is missing."; break;
    case Reason::cannotOpen: break;
    case Reason::notAPicture: why = "its file is not a picture tessaly reads."; break;
    case Reason::damaged: why = "its picture is damaged."; break;
    case Reason::tooLarge: why = "its picture is too large."; break;
    }
    return L("\u201C%@\u201D cannot be shown: %@", {L(title), L(why)}) + " " +
           L(desktopShowsOwn ? "The desktop shows its own picture instead." : "Its screen stays black.");
}

AnyView UnreadablePictureNote::body(ViewContext&) const {
    return HStack(VAlign::center, 7,
                  {Symbol("exclamationmark.triangle.fill").font(Font::system(9, FontWeight::semibold)).foreground(Glass::accent),
                   Text(text()).font(Font::system(11.5)).foreground(Glass::accent).lineLimit(1)})
        .accessibilityElement(AccessibilityGrouping::combine);
}

} // namespace tessaly
