#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/UI/AnyView.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaly::platform {
class Bitmap;
class IsolatedDecoder;
}

namespace tessaly {

class LiveWallpaperService;
class LockScreenMirror;
class LockScreenSettings;
class ThumbnailCache;
class WallpaperSettings;

// The Lock Screen page of the settings window: the preview on top, then one glass panel of rows
// that switch the cards, choose their look, switch the live wallpaper (with its status and a Try
// Again button) and the desktop-picture mirror. It keeps no state: every change goes straight to
// the shared objects, which it observes. Main thread only; the objects must outlive the tree.
struct LockScreenPage {
    LockScreenSettings* choices = nullptr;
    std::shared_ptr<LockScreenMirror> mirror;
    std::shared_ptr<WallpaperSettings> wallpaper;
    std::shared_ptr<LiveWallpaperService> live;
    // Whether this window server lets windows stand over the lock screen.
    bool available = true;
    // Why the session's lock cannot be seen here; none when it can.
    std::optional<std::string> lockUnobserved = std::nullopt;
    // What the mirror's picture becomes on this desktop (DesktopPictures::routeName()).
    std::string mirrorRoute;
    // The main screen's size for the preview; none when there is no main screen.
    std::optional<platform::Size> screen = std::nullopt;
    // The preview's desktop picture and sample cover; none: the wallpaper settings' own, read
    // through `thumbnails` (on its queue, shown when they arrive; at once when drawn off screen),
    // else with `pictureDecoder` on the calling thread (without either, none is shown).
    std::function<std::shared_ptr<const platform::Bitmap>()> background;
    std::function<std::shared_ptr<const platform::Bitmap>()> artwork;
    ThumbnailCache* thumbnails = nullptr;
    std::shared_ptr<platform::IsolatedDecoder> pictureDecoder;

    platform::AnyView body(platform::ViewContext& cx) const;

    // The note under "Live wallpaper", whether it is emphasised, and whether Try Again shows.
    struct LiveNote {
        std::string text;
        bool emphasised = false;
        bool offersRetry = false;
    };
    LiveNote liveNote() const;
    // The note under "Music player" and under "Also on the Lock Screen": each names the route
    // that works on this desktop.
    std::string playerNote() const;
    std::string mirrorNote() const;
    // Whether the live wallpaper has a route here: windows over the lock, or a system wallpaper
    // store for the plug-in.
    bool hasLiveRoute() const;
};

} // namespace tessaly
