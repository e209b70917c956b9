#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tessaly::platform {
class Bitmap;
class MainLoop;
}

namespace tessaly {

class LockScreenModel;
class LyricsStore;
class NowPlayingModel;

// The picture at the top of the lock-screen page: the desktop picture with the lock-screen cards
// over it, drawn by the same card view as the real panel at the main screen's proportions and
// scaled down to the preview's height. The cards are fed a fixed sample track, clock and lyrics;
// no helper process runs and no lyrics are looked up. Main thread only.
struct LockScreenPreview {
    // The objects the cards are drawn from, made once per preview on screen.
    class Sample final : public platform::ObservableObject {
    public:
        // `artwork`: the sample cover, none for no artwork.
        explicit Sample(std::shared_ptr<const platform::Bitmap> artwork);

        // The sample stands still: its models run on a clock of their own that never moves.
        std::shared_ptr<platform::MainLoop> still;
        std::shared_ptr<LockScreenModel> model;
        std::shared_ptr<NowPlayingModel> playing;
        std::shared_ptr<LyricsStore> lyrics;

        // Shows the choices on the model; the pill only on the window route with both the
        // wallpaper and the live wallpaper on.
        void apply(const LockScreenChoices& choices, bool wallpaperOn,
                   LockScreenRules::WallpaperRoute route);

    private:
        std::optional<std::pair<LockScreenChoices, bool>> mApplied;
        bool mHasArtwork = false;
        friend struct LockScreenPreview;
    };

    static constexpr platform::Size kFallbackScreen{1800, 1169};

    LockScreenChoices choices;
    bool wallpaperOn = false;
    // Where the route is read from each time the choices are applied; none: the system route.
    const LockScreenSettings* settings = nullptr;
    // The main screen's size; none when there is no main screen.
    std::optional<platform::Size> screen = std::nullopt;
    // The desktop picture of the moment, read on every draw; none draws the plain blue-grey.
    std::function<std::shared_ptr<const platform::Bitmap>()> background;
    // The sample cover, asked once when the sample is made; with `artworkComesLater`, asked again
    // while it gives none (a picture still being read), and the sample is made again when it comes.
    std::function<std::shared_ptr<const platform::Bitmap>()> artwork;
    bool artworkComesLater = false;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
