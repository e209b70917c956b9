/*
 * Turns the model's flags and the current track into a stack of layers. Clock, pill and player are
 * built only while the cover is closed, and the cover only while it is open, so the cover replaces
 * them. Buttons do not change the view directly: they act on the model, which body observes, and
 * the next pass builds the new set of layers.
 */
#include "TessalyApp/LockScreen/LockScreenView.hpp"

#include "Platform/UI/Animation.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/Transition.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/LockScreen/LockScreenCentred.hpp"
#include "TessalyApp/LockScreen/LockScreenClock.hpp"
#include "TessalyApp/LockScreen/LockScreenCover.hpp"
#include "TessalyApp/LockScreen/LockScreenGlassButtonStyle.hpp"
#include "TessalyApp/LockScreen/LockScreenLyrics.hpp"
#include "TessalyApp/LockScreen/LockScreenMusicCard.hpp"
#include "TessalyApp/LockScreen/LockScreenScrim.hpp"
#include "TessalyApp/LockScreen/LyricsStore.hpp"
#include "TessalyApp/LockScreen/NowPlayingModel.hpp"

namespace tessaly {

using namespace platform;

AnyView LockScreenView::body(ViewContext& cx) const {
    // The flags and the track come from these two objects, so both must be observed for the view
    // to follow them. The lyrics store is left out here, as the lyrics scrim observes it for
    // itself.
    cx.observe(*model);
    cx.observe(*playing);
    const bool reduceMotion = cx.environment().reduceMotion;
    const auto& track = playing->track.get();
    const bool hasTrack = track.has_value();
    const bool showsCover = model->showsCover.get();
    const bool chrome = model->showsWallpaperChrome.get();
    const auto appearance = model->appearance.get();
    // The closures below outlive this call. Holding the model weakly, they do not keep it alive,
    // and they do nothing once it is gone.
    std::weak_ptr<LockScreenModel> weakModel = model;
    const double w = size.width;
    const double h = size.height;

    std::vector<AnyView> layers;
    // Positions are fractions of the view's size: at 1920 x 1080 the clock's point is (960,
    // 183.6), the player's (960, 507.6) and the pill's (960, 1015.2). Layers come and go, which
    // shifts their index in the vector, so each carries an id of its own.
    if (chrome && !showsCover)
        layers.push_back(centred(AnyView(LockScreenClock{.height = h}), size, {0.5 * w, 0.17 * h})
                             .transition(Transition::opacity())
                             .id("clock"));
    if (chrome && model->showsPill.get() && !showsCover) {
        AnyView pill = Button(Text(L("Enter Password"))
                                  .font(Font::system(13, FontWeight::semibold))
                                  .foreground(Glass::ink)
                                  .padding({.leading = 18, .trailing = 18})
                                  .frame({.height = 34}),
                              [weakModel] {
                                  if (auto m = weakModel.lock()) m->enterPassword();
                              })
                           .style(LockScreenGlassButtonStyle{
                               .shape = LockScreenGlassButtonStyle::Outline::capsule,
                               .appearance = appearance,
                               .surface = surface});
        layers.push_back(
            centred(pill, size, {0.5 * w, 0.94 * h}).transition(Transition::opacity()).id("pill"));
    }
    // hasTrack also guards `*track` below, since dereferencing an empty optional is undefined
    // behaviour.
    if (model->showsPlayer.get() && !showsCover && hasTrack) {
        std::function<void()> openCover;
        // Without this the card is given an empty function, which is how it can tell that there is
        // no cover to open.
        if (model->opensCover())
            openCover = [weakModel] {
                if (auto m = weakModel.lock()) m->showsCover = true;
            };
        std::vector<AnyView> column;
        column.push_back(AnyView(LockScreenMusicCard{.track = *track,
                                                     .playing = playing,
                                                     .appearance = appearance,
                                                     .compact = false,
                                                     .openCover = openCover,
                                                     .surface = surface}));
        // The lyrics take 540 x 86. The negative top and bottom padding lets the scrim spill over
        // that box: it is offered 86 + 10 + 24 = 120 in height and 540 - 30 - 30 = 480 in width,
        // while the layout still counts 86. Those 86 and the 14 of spacing leave 70 of the
        // column's 170 for the card.
        if (model->showsLyrics.get())
            // The scrim keeps the white lines readable on a pale wallpaper.
            column.push_back(
                ZStack({AnyView(LockScreenLyricsScrim{lyrics})
                            .padding({.top = -10, .leading = 30, .bottom = -24, .trailing = 30}),
                        AnyView(LockScreenLyrics{.lyrics = lyrics,
                                                 .style = LockScreenLyrics::Style::stacked()})})
                    .frame(Frame::size(540, 86)));
        // Reduced motion drops the scaling and keeps the plain opacity transition.
        const Transition transition = reduceMotion
                                          ? Transition::opacity()
                                          : Transition::opacity().combined(Transition::scale(0.96));
        // The column is 170 high whatever hangs below the card, so the card never moves.
        AnyView player =
            VStack(HAlign::center, 14, std::move(column)).frame({.height = 170}, Align::top());
        layers.push_back(
            centred(player, size, {0.5 * w, 0.47 * h}).transition(transition).id("player"));
    }

    // Above every other layer.
    if (showsCover && model->showsPlayer.get() && hasTrack)
        layers.push_back(AnyView(LockScreenCover{.model = model,
                                                 .track = *track,
                                                 .playing = playing,
                                                 .lyrics = lyrics,
                                                 .size = size,
                                                 .surface = surface})
                             .transition(Transition::opacity())
                             .id("cover"));

    // Both stay empty under reduced motion, so the modifiers below are given no animation.
    std::optional<Animation> fade;
    std::optional<Animation> coverFade;
    if (!reduceMotion) {
        fade = Animation::easeOut(0.3);
        coverFade = Animation::easeOut(0.35);
    }
    return ZStack(Align::topLeading(), std::move(layers))
        .frame(Frame::size(w, h), Align::topLeading())
        .animation(fade, hasTrack)
        .animation(fade, chrome)
        .animation(coverFade, showsCover)
        .onChange<bool>(hasTrack,
                        [weakModel](const bool&, const bool& now) {
                            // When the track goes while the cover is open, the flag has to be
                            // cleared. Left set, it would keep the clock, pill and player hidden
                            // with no cover to show in their place, and the next track would open
                            // straight into the cover.
                            if (auto m = weakModel.lock(); m && !now && m->showsCover.get())
                                m->showsCover = false;
                        })
        .environment([](Environment& environment) { environment.appearance = ColorScheme::dark; });
}

} // namespace tessaly
