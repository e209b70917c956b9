/*
 * Renders the lock screen over a desktop picture once for each entry of a fixed table and writes
 * each result as a PNG. The track and lyrics come from a built-in sample or, in live mode, from
 * the running session, which gets a limited time to deliver them. These sources and the desktop
 * picture are prepared once and shared by all the pictures, while the view model is made anew for
 * each. The list of names and the rendering walk the same table with the same naming function, so
 * they agree in content and order.
 */
#include "TessalyApp/Snapshots/LockScreenSnapshot.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "TessalyApp/Wallpaper/PictureThumbnail.hpp"
#include "TessalyApp/LockScreen/LRCLIBLyricsProvider.hpp"
#include "TessalyApp/LockScreen/LockScreenModel.hpp"
#include "TessalyApp/LockScreen/LockScreenPreview.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/LockScreen/LockScreenView.hpp"
#include "TessalyApp/LockScreen/LyricsStore.hpp"
#include "TessalyApp/LockScreen/NowPlayingHelper.hpp"
#include "TessalyApp/LockScreen/NowPlayingModel.hpp"
#include "TessalyApp/Snapshots/SettingsSnapshot.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"

#include <filesystem>

namespace tessaly::LockScreenSnapshot {

namespace {

constexpr platform::Size kScreen{1440, 900};
// Seconds to wait for the session at most, checked in slices of a tenth of a second, which comes
// to about 80 rounds.
constexpr double kLiveWait = 8;
constexpr double kLiveTick = 0.1;
constexpr const char* kBackdropID = "vending-machines";

struct Configuration {
    const char* name;
    LockScreenAppearance appearance;
    bool showsLyrics, showsWallpaperChrome, showsCover;
};

// Entries are filled by position, and the three flags stand for lyrics, wallpaper chrome and cover
// in that order. Swapping them would still compile but change the pictures.
constexpr Configuration kConfigurations[] = {
    {"lock-screen-player", LockScreenAppearance::liquidGlass, false, false, false},
    {"lock-screen-lyrics", LockScreenAppearance::liquidGlass, true, false, false},
    {"lock-screen-lyrics-frosted", LockScreenAppearance::frosted, true, false, false},
    {"lock-screen-live-wallpaper", LockScreenAppearance::liquidGlass, true, true, false},
    {"lock-screen-cover", LockScreenAppearance::liquidGlass, true, false, true},
};

// The live marker keeps the two kinds from overwriting each other in one folder:
// "lock-screen-cover-dark.png" beside "lock-screen-cover-live-dark.png".
std::string fileName(const Configuration& configuration, bool live) {
    return std::string(configuration.name) + (live ? "-live" : "") + "-dark.png";
}

// The still of the first built-in picture at up to `maxPixels`; none without one.
std::shared_ptr<const platform::Bitmap> firstPicture(platform::IsolatedDecoder& decoder, int maxPixels) {
    const auto& pictures = WallpaperCatalog::pictures();
    if (pictures.empty()) return nullptr;
    return pictureThumbnail(decoder, pictures.front().source.stillURL(), maxPixels);
}

// The desktop behind the cards: a built-in picture with bright detail where the cards stand (lit
// machines), so the glass and the frosted looks show what each does to it; the first picture
// where that one is not shipped.
std::shared_ptr<const platform::Bitmap> backdrop(platform::IsolatedDecoder& decoder, int maxPixels) {
    for (const auto& picture : WallpaperCatalog::pictures())
        if (picture.id == kBackdropID) return pictureThumbnail(decoder, picture.source.stillURL(), maxPixels);
    // Reached only if no picture has the wanted identifier. A match returns its thumbnail
    // directly, even if that is null, and the renderer then uses a plain colour.
    return firstPicture(decoder, maxPixels);
}

// Needs a track and a lyrics state past both idle and loading. Any other state ends the wait,
// whatever it holds, so a lookup need not find lyrics to count.
bool settled(const NowPlayingModel& playing, const LyricsStore& lyrics) {
    const auto& state = lyrics.state.get();
    return playing.track.get() && !std::holds_alternative<LyricsStore::Idle>(state) &&
           !std::holds_alternative<LyricsStore::Loading>(state);
}

} // namespace

std::vector<std::string> names(bool live) {
    std::vector<std::string> list;
    for (const auto& configuration : kConfigurations) list.push_back(fileName(configuration, live));
    return list;
}

std::vector<std::string> render(const std::string& folder, bool live, platform::MainLoop& loop,
                                const std::shared_ptr<platform::IsolatedDecoder>& pictureDecoder) {
    // Creates missing parent folders too and accepts an existing folder; a failure is thrown as an
    // exception.
    std::filesystem::create_directories(folder);
    // The sample track, clock, cover and lyrics; live mode replaces them with the session's.
    LockScreenPreview::Sample sample(live ? nullptr : firstPicture(*pictureDecoder, 232));
    // Starts with the sample's sources in both modes. Live mode then points these two at the
    // session's objects, so the rendering below needs no second path.
    auto playing = sample.playing;
    auto lyrics = sample.lyrics;
    if (live) {
        playing = NowPlayingModel::make(loop, NowPlayingHelper::make(loop), pictureDecoder);
        lyrics = LyricsStore::make(LRCLIBLyricsProvider::make(loop), loop);
        playing->start();
    }
    // Stops the live source on every way out of the function, including an exception while a
    // picture is written. It holds its own shared pointer, and in sample mode it does nothing
    // because nothing was started.
    struct Stop {
        std::shared_ptr<NowPlayingModel> playing;
        bool live;
        ~Stop() {
            if (live) playing->stop();
        }
    } stop{playing, live};
    if (live) {
        const double deadline = loop.now() + kLiveWait;
        while (loop.now() < deadline) {
            // Running the loop, not sleeping, lets work queued on it go on during the wait. The
            // lyrics are updated after each slice, since the track may have arrived only in that
            // slice.
            loop.runFor(kLiveTick);
            lyrics->update(playing->track.get(), playing->clock.get());
            // Leaves early once all is there. When the deadline passes first, rendering goes on
            // with whatever has arrived.
            if (settled(*playing, *lyrics)) break;
        }
    }
    // 2880 is twice the width of the rendered screen, which leaves detail for a picture drawn at
    // two pixels per point.
    const auto desktop = backdrop(*pictureDecoder, 2880);
    std::vector<std::string> paths;
    for (const auto& configuration : kConfigurations) {
        // A fresh model for each entry keeps flags set for one picture from carrying over into the
        // next.
        auto model = std::make_shared<LockScreenModel>();
        model->showsPlayer = true;
        model->showsLyrics = configuration.showsLyrics;
        model->showsWallpaperChrome = configuration.showsWallpaperChrome;
        model->appearance = configuration.appearance;
        model->setOpensCover(true);
        model->showsCover = configuration.showsCover;
        const platform::AnyView back = desktop ? platform::AnyView(platform::Image(desktop).resizable().scaledToFill())
                                               : platform::AnyView(platform::Rectangle().fill(
                                                     platform::Color::fromRgba8({27, 42, 58, 255})));
        // The desktop picture is scaled to fill and may run past the screen's proportions, so the
        // finished stack is framed again and clipped to 1440 by 900.
        const auto view =
            platform::ZStack(platform::Align::center(),
                             {back.frame({.width = kScreen.width, .height = kScreen.height}),
                              platform::AnyView(LockScreenView{.model = model,
                                                               .playing = playing,
                                                               .lyrics = lyrics,
                                                               .size = kScreen,
                                                               .surface = LockScreenSurface::flat})})
                .frame({.width = kScreen.width, .height = kScreen.height})
                .clipped();
        paths.push_back(SettingsSnapshot::write(view, folder + "/" + fileName(configuration, live), true));
    }
    return paths;
}

} // namespace tessaly::LockScreenSnapshot
