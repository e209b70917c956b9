/*
 * Turns a track and the shared playing model into the card's view tree. The texts come from
 * `track`, while the cover, the progress clock and the play state are read from `playing`, which
 * is observed so that a change builds the card again. Input travels the other way through
 * callbacks: previous and next are sent as commands by the model's helper, play or pause and
 * seeking are calls on the model itself. `compact` drops the artwork, centres the texts and
 * tightens two heights.
 */
#include "TessalyApp/LockScreen/LockScreenMusicCard.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/LockScreen/LockScreenArtwork.hpp"
#include "TessalyApp/LockScreen/LockScreenGlass.hpp"
#include "TessalyApp/LockScreen/LockScreenGlassButtonStyle.hpp"
#include "TessalyApp/LockScreen/LockScreenProgressBar.hpp"
#include "TessalyApp/LockScreen/NowPlayingModel.hpp"

namespace tessaly {

using namespace platform;

// `playing` and its clock are read without a check, so both must be set before the card is drawn.
AnyView LockScreenMusicCard::body(ViewContext& cx) const {
    cx.observe(*playing);
    // The callbacks below hold the model weakly: a view tree that outlives it does not keep it
    // alive, and a click that comes too late does nothing.
    std::weak_ptr<NowPlayingModel> weak = playing;
    // Builds one round key. It captures by reference, so it may be called only while this body
    // runs; the action is moved into the button and must hold what it needs by itself.
    const auto key = [&](const char* symbol, double size, double diameter, const char* label,
                         std::function<void()> action) -> AnyView {
        return Button(Symbol(symbol)
                          .font(Font::system(size, FontWeight::semibold))
                          .foreground(Glass::ink)
                          .frame(Frame::size(diameter, diameter)),
                      std::move(action))
            .style(LockScreenGlassButtonStyle{.shape = LockScreenGlassButtonStyle::Outline::circle,
                                              .appearance = appearance,
                                              .surface = surface})
            .accessibilityLabel(L(label));
    };
    // Read once, so the symbol and the spoken label of the middle key agree within one build. The
    // key's action does not use this value: it asks the model to toggle at the moment of the
    // click.
    const bool isPlaying = playing->clock->isPlaying;

    const HAlign textAlignment = compact ? HAlign::center : HAlign::leading;
    AnyView texts = VStack(textAlignment, 2,
                           {Text(track.title)
                                .font(Font::system(15, FontWeight::semibold))
                                .foreground(Glass::ink)
                                .lineLimit(1),
                            Text(track.artist)
                                .font(Font::system(13, FontWeight::medium))
                                .foreground(Glass::dim)
                                .lineLimit(1)})
                        .accessibilityElement(AccessibilityGrouping::combine)
                        .frame(Frame::fillWidth(), compact ? Align::center() : Align::leading());
    // The order of the pushes is the order on screen, artwork before texts. Compact leaves the
    // texts alone in the row, and their filling width lets them centre across the card.
    std::vector<AnyView> header;
    if (!compact) {
        AnyView artwork =
            LockScreenArtwork{.image = playing->artwork.get(), .side = 58, .radius = 12};
        // With a callback the cover becomes a button whose style returns the bare label, so it
        // looks the same as the plain cover. Without one it is decoration and is hidden from
        // accessibility.
        if (openCover)
            artwork = Button(artwork, openCover)
                          .style([](const ButtonConfiguration& c) { return c.label; })
                          .accessibilityLabel(L("Show artwork in full screen"));
        else
            artwork = artwork.accessibilityHidden();
        header.push_back(artwork);
    }
    header.push_back(texts);

    const auto seek = [weak](double seconds) {
        if (auto model = weak.lock()) model->seek(seconds);
    };
    // The row heights and the padding must add up to the outer frame. Full: 58 + 12 + 22 + 6 + 40
    // = 138, plus 16 above and below gives 170. Compact: 38 + 6 + 22 + 6 + 40 = 112, plus 32 gives
    // 144. A change to one height needs the same change in the frame.
    return VStack(HAlign::center, 0,
                  {HStack(VAlign::center, 12, std::move(header))
                       .frame({.height = compact ? 38.0 : 58.0}),
                   Spacer(0).frame({.height = compact ? 6.0 : 12.0}),
                   AnyView(LockScreenProgressBar{.clock = playing->clock.get(), .seek = seek})
                       .frame({.height = 22}),
                   Spacer(0).frame({.height = 6}),
                   HStack(VAlign::center, 22,
                          {key("backward.fill", 15, 34, "Previous",
                               [weak] {
                                   if (auto model = weak.lock())
                                       model->helper().send("previous_track");
                               }),
                           key(isPlaying ? "pause.fill" : "play.fill", 19, 40,
                               isPlaying ? "Pause" : "Play",
                               [weak] {
                                   if (auto model = weak.lock()) model->togglePlayPause();
                               }),
                           key("forward.fill", 15, 34, "Next",
                               [weak] {
                                   if (auto model = weak.lock()) model->helper().send("next_track");
                               })})
                       .frame({.height = 40})})
        .padding(16)
        .frame(Frame::size(380, compact ? 144 : 170))
        .background(
            AnyView(LockScreenGlass{.appearance = appearance, .radius = 24, .surface = surface}));
}

} // namespace tessaly
