/*
 * Draws the real lock-screen view with sample data, scaled to fit the space the page gives it. The
 * body keeps one sample in view state across builds, makes it again when a late cover arrives, and
 * puts the current choices on its model before reading anything from it. The geometry reader then
 * works out scale and offset from the height it gets and lays the cards over the background. A
 * visible pill decides whether the whole screen height is shown or a closer crop.
 */
#include "TessalyApp/LockScreen/LockScreenPreview.hpp"

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/UI/GeometryReader.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "TessalyApp/LockScreen/LRCLIBLyricsProvider.hpp"
#include "TessalyApp/LockScreen/LockScreenModel.hpp"
#include "TessalyApp/LockScreen/LockScreenView.hpp"
#include "TessalyApp/LockScreen/LyricsStore.hpp"
#include "TessalyApp/LockScreen/NowPlayingHelper.hpp"
#include "TessalyApp/LockScreen/NowPlayingModel.hpp"

namespace tessaly {

using namespace platform;

// `still` must be declared, and so built, before the other members: the playing model and the
// lyrics store are both made on that loop.
LockScreenPreview::Sample::Sample(std::shared_ptr<const Bitmap> artwork)
    : still(std::make_shared<MainLoop>(MainLoop::ClockKind::manual)),
      model(std::make_shared<LockScreenModel>()),
      // The sample shows the cover it is handed and reads none.
      playing(NowPlayingModel::make(*still, NowPlayingHelper::make(*still), nullptr)),
      lyrics(LyricsStore::make(LRCLIBLyricsProvider::make(*still), *still)) {
    // Paused at 18.4 seconds of 204, so the progress bar stands partly filled.
    playing->show({.title = "Night Rain on the Roof",
                   .artist = "The tessaly team",
                   .album = "Wallpapers",
                   .bundleIdentifier = std::nullopt},
                  {.elapsed = 18.4, .anchor = 0, .rate = 1, .isPlaying = false, .duration = 204},
                  std::move(artwork));
    lyrics->state = SyncedLyrics{.lines = {
                                     {.time = 12, .text = "Rain on the slates after midnight"},
                                     {.time = 17, .text = "The street lamps hum in the wet"},
                                     {.time = 22, .text = "Every gutter sings its own song"},
                                     {.time = 27, .text = "And the town sleeps on in the rain"},
                                 }};
    // Set by hand to match the elapsed time: 18.4 lies between the lines at 17 and 22 seconds,
    // which makes the second line, index 1, the current one. Changing the elapsed time or the line
    // times means changing this too.
    lyrics->lineIndex = std::size_t{1};
}

void LockScreenPreview::Sample::apply(const LockScreenChoices& choices, bool wallpaperOn,
                                      LockScreenRules::WallpaperRoute route) {
    // Remembered so that the body can skip builds in which neither value changed.
    mApplied = std::pair{choices, wallpaperOn};
    model->showsPlayer = choices.player;
    // Lyrics hang under the player, so a stored lyrics choice shows nothing while the player is
    // off.
    model->showsLyrics = choices.player && choices.lyrics;
    model->appearance = choices.appearance;
    model->showsWallpaperChrome = true;
    model->showsPill =
        route == LockScreenRules::WallpaperRoute::window && wallpaperOn && choices.liveWallpaper;
}

// The state slot outlives this view value, so the models are not made afresh at each draw.
AnyView LockScreenPreview::body(ViewContext& cx) const {
    const auto sampleSlot = cx.state<std::shared_ptr<Sample>>(nullptr);
    const auto makeSample = [&](std::shared_ptr<const Bitmap> cover) {
        auto made = std::make_shared<Sample>(cover);
        made->mHasArtwork = cover != nullptr;
        sampleSlot.set(made);
    };
    // The first build makes a sample even without a cover. Later builds ask again only when the
    // cover was announced as late and the present sample has none, so once a cover has come the
    // asking stops.
    if (!sampleSlot.get()) makeSample(artwork ? artwork() : nullptr);
    else if (artworkComesLater && artwork && !sampleSlot.get()->mHasArtwork)
        if (auto cover = artwork()) makeSample(std::move(cover));
    // Read after a possible replacement. A new sample has an empty `mApplied`, which equals no
    // pair, so the choices are applied to it below before it is drawn.
    const auto sample = sampleSlot.get();
    // Applied when first shown and whenever the choices or the wallpaper switch change.
    if (sample->mApplied != std::pair{choices, wallpaperOn})
        sample->apply(choices, wallpaperOn,
                      settings ? settings->wallpaperRoute() : LockScreenRules::WallpaperRoute::system);

    const bool offscreen = cx.environment().isOffscreen;
    const Size screenSize = screen.value_or(kFallbackScreen);
    const auto picture = background ? background() : nullptr;
    // Must come after the choices are applied, since that is where the pill is set.
    const bool pill = sample->model->showsPill.get();

    return GeometryReader([=](Size size) {
               // With the pill the full screen height fits; without it 0.68 of the height fills
               // the preview, which makes the cards larger. For a screen 1169 high in a preview
               // 250 high, the scale is 250 / 1169 = 0.214 with the pill and 250 / 794.9 = 0.314
               // without.
               const double fraction = pill ? 1.0 : 1.0 - 0.32;
               // A screen height of zero would divide by zero, so the scale is then 1.
               const double scale =
                   screenSize.height > 0 ? size.height / (screenSize.height * fraction) : 1;
               // The offset is applied after scaling, so it is turned into preview points here:
               // 1169 x 0.12 x 0.314 is about 44.
               const double shift = screenSize.height * (pill ? 0.0 : 0.12) * scale;
               const AnyView back =
                   picture ? AnyView(Image(picture).resizable().scaledToFill())
                           : Rectangle().fill(Color::fromRgba8({27, 42, 58, 255}));
               // The cards are laid out at the full screen size first and scaled afterwards, which
               // keeps their proportions. Scaling does not change the layout size, so the last
               // frame brings it back to the preview's and the clip cuts what sticks out. Hit
               // testing is off, so clicks never reach the sample's keys.
               return ZStack(Align::center(),
                             {
                                 back.frame({.width = size.width, .height = size.height}).clipped(),
                                 AnyView(LockScreenView{.model = sample->model,
                                                        .playing = sample->playing,
                                                        .lyrics = sample->lyrics,
                                                        .size = screenSize,
                                                        .surface = offscreen
                                                                       ? LockScreenSurface::flat
                                                                       : LockScreenSurface::inline_})
                                     .frame({.width = screenSize.width, .height = screenSize.height})
                                     .scaleEffect(scale)
                                     .offset(0, shift)
                                     .allowsHitTesting(false)
                                     .frame({.width = size.width, .height = size.height}),
                             })
                   .clipped();
           })
        .frame(Frame::fill());
}

} // namespace tessaly
