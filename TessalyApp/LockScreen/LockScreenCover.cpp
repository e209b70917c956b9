/*
 * Stacks the full-screen page from back to front: a backdrop that closes the page, the clock line,
 * the artwork, the lyrics when there are any, and the music card. body() observes the three shared
 * models, so a change in them rebuilds the page, and LockScreenCoverLayout supplies the positions
 * that depend on lyrics. Closing means setting showsCover to false on the model; this view does
 * not remove itself.
 */
#include "TessalyApp/LockScreen/LockScreenCover.hpp"

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/UI/Animation.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/Material.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Transition.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/LockScreen/LockScreenArtwork.hpp"
#include "TessalyApp/LockScreen/LockScreenCentred.hpp"
#include "TessalyApp/LockScreen/LockScreenClock.hpp"
#include "TessalyApp/LockScreen/LockScreenCoverLayout.hpp"
#include "TessalyApp/LockScreen/LockScreenCoverWash.hpp"
#include "TessalyApp/LockScreen/LockScreenLyrics.hpp"
#include "TessalyApp/LockScreen/LockScreenMusicCard.hpp"
#include "TessalyApp/LockScreen/LyricsStore.hpp"
#include "TessalyApp/LockScreen/NowPlayingModel.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

bool LockScreenCover::hasLyrics() const {
    return model->showsLyrics.get() && LockScreenLyrics::showsText(*lyrics);
}

AnyView LockScreenCover::body(ViewContext& cx) const {
    cx.observe(*model);
    cx.observe(*playing);
    cx.observe(*lyrics);
    const bool reduceMotion = cx.environment().reduceMotion;
    const bool withLyrics = hasLyrics();
    const LockScreenCoverLayout layout(size, withLyrics);
    // The tap handlers hold the model weakly, so a view that outlives the lock does not keep it
    // alive, and a late tap does nothing.
    std::weak_ptr<LockScreenModel> weakModel = model;
    const auto close = [weakModel] {
        if (auto m = weakModel.lock()) m->showsCover = false;
    };

    std::vector<AnyView> backdrop;
    // The base depends on where the page is drawn; the flat surface gets a plain half-black fill
    // in place of a material.
    switch (surface) {
    case LockScreenSurface::window:
        backdrop.push_back(MaterialView(Material::fullScreenUI));
        break;
    case LockScreenSurface::inline_:
        backdrop.push_back(MaterialView(Material::ultraThin));
        break;
    case LockScreenSurface::flat:
        backdrop.push_back(Rectangle().fill(Color::black(0.5f)));
        break;
    }
    // Without artwork, or when no wash can be made from it, the backdrop is just the base and the
    // dark layer.
    if (const auto& artwork = playing->artwork.get())
        if (const auto wash = LockScreenCoverWash::image(artwork))
            backdrop.push_back(Image(wash)
                                   .resizable()
                                   .scaledToFill()
                                   .interpolation(InterpolationQuality::high)
                                   .accessibilityHidden()
                                   .opacity(0.22));
    // Lies over both the base and the wash, darkening them behind the white text.
    backdrop.push_back(Rectangle().fill(Color::black(0.2f)));
    // The whole area acts as one button: the content shape makes the full rectangle take taps, and
    // assistive technology gets a single labelled element instead of the separate layers.
    AnyView backdropView = ZStack(std::move(backdrop))
                               .frame(Frame::size(size.width, size.height))
                               .clipped()
                               .contentShape(Rectangle())
                               .onTap(close)
                               .accessibilityElement(AccessibilityGrouping::ignore)
                               .accessibilityLabel(L("Back to the player"))
                               .accessibilityAddTraits(AccessibilityTraits::button)
                               .accessibilityAction(close);

    std::vector<AnyView> layers;
    layers.push_back(backdropView);
    // The clock's centre is 7% down the screen but never above 44 points: 70 at a height of 1000,
    // 44 at a height of 500.
    layers.push_back(centred(AnyView(LockScreenCoverTime{}), size,
                             {0.5 * size.width, std::max(0.07 * size.height, 44.0)}));
    // A tap on the artwork closes the page too. It is hidden from accessibility because the
    // backdrop already offers that action.
    layers.push_back(centred(
        AnyView(LockScreenArtwork{
                    .image = playing->artwork.get(), .side = layout.artworkSide, .radius = 22})
            .shadow({.color = Color::black(0.45f), .radius = 40, .x = 0, .y = 18})
            .onTap(close)
            .accessibilityHidden(),
        size, layout.artworkCenter));
    // The layout has a frame exactly when withLyrics is true, so this one test keeps the column
    // and the artwork's position in step.
    if (layout.lyricsFrame) {
        const auto& frame = *layout.lyricsFrame;
        // centred() wants a centre while the frame gives its top left corner, hence the added
        // halves. Hit testing is off, so a click on the lyrics is left to the backdrop below.
        layers.push_back(centred(AnyView(LockScreenLyrics{.lyrics = lyrics,
                                                          .style = LockScreenLyrics::Style::side(
                                                              layout.lyricsScale)})
                                     .frame(Frame::size(frame.width, frame.height))
                                     .allowsHitTesting(false)
                                     .transition(Transition::opacity()),
                                 size, {frame.x + frame.width / 2, frame.y + frame.height / 2})
                             .id("lyrics"));
    }
    // Comes last so that it lies above the backdrop and its own controls get the clicks.
    layers.push_back(centred(AnyView(LockScreenMusicCard{.track = track,
                                                         .playing = playing,
                                                         .appearance = model->appearance.get(),
                                                         .compact = true,
                                                         .surface = surface}),
                             size, {0.5 * size.width, 0.85 * size.height}));
    std::optional<Animation> animation;
    if (!reduceMotion) animation = Animation::spring({.response = 0.45, .damping = 1});
    // The animation is tied to withLyrics: the artwork glides when the lyrics come or go, while
    // other changes are not animated by it. With reduced motion there is no animation.
    return ZStack(Align::topLeading(), std::move(layers))
        .frame(Frame::size(size.width, size.height), Align::topLeading())
        .animation(animation, withLyrics);
}

} // namespace tessaly
