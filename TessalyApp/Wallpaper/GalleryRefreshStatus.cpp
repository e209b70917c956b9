/*
 * Draws a catalogue refresh in three places: a one-line status, a modal card with the outcome, and
 * a round key to ask for one. None of them runs the refresh: the caller passes in the phase,
 * outcome or isRefreshing, and the views keep only a phrase step, a turn count and a hover flag.
 * In the status line a timer raises the step, line() turns it into text, and the changed text
 * plays the transition. The card words its count through the same addedText() as the line, so the
 * two agree.
 */
#include "TessalyApp/Wallpaper/GalleryRefreshStatus.hpp"

#include "Platform/UI/ActivitySpinner.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/Glass/GlassSurface.hpp"
#include "TessalyApp/L.hpp"

#include <array>

namespace tessaly {

using namespace platform;
using Outcome = WallpaperLibrary::RefreshOutcome;

namespace {

// The length 5 is repeated in the modulo in line(). Change both together: with fewer phrases and
// the old modulo the index would run past the end.
constexpr std::array<const char*, 5> kLoadingPhrases = {
    "Looking for new wallpapers…", "Reaching the wallpaper server…", "Reading the catalog…",
    "Checking for new collections…", "Fetching previews…"};

} // namespace

// The count is widened to 64 bits to match the %lld in the localised format.
std::string GalleryRefreshStatus::addedText(int count) { return L("New wallpapers: %lld", {std::int64_t(count)}); }

std::string GalleryRefreshStatus::line(const Phase& phase, int step) {
    // The second modulo keeps the index within 0 to 4 even for a negative step: step 7 gives 2,
    // and step -1 gives -1, then 4.
    if (phase.loading) return L(kLoadingPhrases[std::size_t(((step % 5) + 5) % 5)]);
    switch (phase.outcome.kind) {
    case Outcome::Kind::added: return addedText(phase.outcome.count);
    case Outcome::Kind::upToDate: return L("All synced");
    case Outcome::Kind::failed: return L("Couldn't reach the server. Showing the saved wallpapers.");
    }
    // Reached only by a kind that has no case above. As the switch has no default, a compiler can
    // warn when a new kind is left out.
    return {};
}

AnyView GalleryRefreshStatus::body(ViewContext& cx) const {
    auto step = cx.state<int>(0);
    const bool reduceMotion = cx.environment().reduceMotion;
    // While loading, the outcome is just its default and means nothing, so the loading flag is
    // tested before the kind.
    const bool added = !phase.loading && phase.outcome.kind == Outcome::Kind::added;
    AnyView icon;
    if (phase.loading) {
        icon = ActivitySpinner().controlSize(ControlSize::mini).scaleEffect(0.85);
    } else {
        const char* name = added ? "sparkles"
                           : phase.outcome.kind == Outcome::Kind::failed ? "wifi.slash"
                                                                          : "checkmark.circle";
        icon = symbolBounce(Symbol(name)
                                .font(Font::system(10, FontWeight::semibold))
                                .foreground(added ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::dim)),
                            phase);
    }
    const auto text = line(phase, step.get());
    // With the text as its id, each new phrase counts as a new view, so the transition plays
    // instead of the string changing in place. Clipping keeps the lines being pushed in and out
    // within the 15-point height.
    AnyView row =
        HStack(VAlign::center, 7,
               {icon.frame({.width = 14, .height = 14}),
                Text(text)
                    .font(Font::system(11.5, FontWeight::medium))
                    .foreground(added ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::dim))
                    .lineLimit(1)
                    .id(text)
                    .transition(reduceMotion ? Transition::opacity() : Transition::push(Edge::bottom))
                    .frame({.height = 15}, Align::leading())
                    .clipped()})
            .accessibilityElement(AccessibilityGrouping::combine)
            .accessibilityAddTraits(AccessibilityTraits::updatesFrequently);
    // The phrases step on while loading (never in a picture rendered off screen); a new phase
    // starts again from the first.
    row = row.onChange(phase, std::function<void(const Phase&, const Phase&)>([step](const Phase&, const Phase&) {
        step.set(0);
    }));
    // The task is attached only while loading, so an outcome line has no timer behind it. The
    // first tick comes after 0.85 s, which gives the first phrase its full time, and all five pass
    // in 4.25 s. Each tick reads the step afresh, so it continues from 0 after a reset.
    if (phase.loading && !cx.environment().isOffscreen) {
        const auto animation = reduceMotion ? Animation::easeInOut(0.2)
                                            : Animation::spring({.response = 0.38, .damping = 0.85});
        row = row.task({.delay = 0.85, .repeatInterval = 0.85}, [step, animation] {
            withAnimation(animation, [&] { step.set(step.get() + 1); });
        });
    }
    return row;
}

// The card has no button to close it and takes no account of time: it stays for as long as the
// caller keeps it in the view tree.
AnyView GallerySyncDialog::body(ViewContext&) const {
    const bool added = outcome.kind == Outcome::Kind::added;
    const bool failed = outcome.kind == Outcome::Kind::failed;
    const char* symbol = added ? "sparkles" : failed ? "wifi.slash" : "checkmark";
    const std::string title = added ? GalleryRefreshStatus::addedText(outcome.count)
                              : failed ? L("Couldn't sync")
                                       : L("All synced");
    const std::string detail = added    ? L("They're in the gallery now.")
                               : failed ? L("Couldn't reach the server. Showing the saved wallpapers.")
                                        : L("Every wallpaper on the server is already here.");
    const AnyView disc = symbolBounce(Symbol(symbol).font(Font::system(22, FontWeight::bold)).foreground(Color::white()),
                                      outcome)
                             .frame({.width = 52, .height = 52})
                             .background(Circle().fill(failed ? ShapeStyle(Glass::dim) : ShapeStyle(Glass::accent)));
    const AnyView stack = VStack(HAlign::center, 12,
                                 {disc,
                                  Text(title).font(Font::system(17, FontWeight::bold)).foreground(Glass::ink),
                                  Text(detail)
                                      .font(Font::system(13))
                                      .foreground(Glass::dim)
                                      .multilineTextAlignment(TextAlignment::center)
                                      .fixedSize(Axes::vertical)})
                              .padding({.top = 28, .leading = 32, .bottom = 28, .trailing = 32})
                              .frame({.width = 360});
    // The radius 16 appears twice, for the glass and for the page fill behind it. They must stay
    // equal, or the fill's corners would not line up with the card's.
    const AnyView card = glassSurface(stack, 16, Glass::panel, 1)
                             .background(RoundedRectangle(16).fill(Glass::page))
                             .accessibilityElement(AccessibilityGrouping::combine)
                             .accessibilityAddTraits(AccessibilityTraits::modal)
                             .transition(Transition::scale(0.94).combined(Transition::opacity()));
    // The empty tap handler is there to take clicks beside the card, so that they do not reach the
    // controls underneath. The backdrop has nothing to say, so accessibility skips it. The dark
    // setting needs the stronger dimming, 0.5 against 0.28.
    const AnyView backdrop = Rectangle()
                                 .fill(Color::black(dark ? 0.5f : 0.28f))
                                 .contentShape(Rectangle())
                                 .onTap([] {})
                                 .accessibilityHidden(true);
    return ZStack({backdrop, card}).frame(Frame::fill());
}

AnyView RefreshKey::body(ViewContext& cx) const {
    // Counts whole turns and is not reset: after three presses it is 3, or 1080 degrees. Each
    // press therefore turns the arrow onward from where it rests, and it comes to rest upright.
    // Going back to 0 would spin it backwards.
    auto turns = cx.state<double>(0);
    auto hovering = cx.state<bool>(false);
    const bool reduceMotion = cx.environment().reduceMotion;
    // The hover fill is withheld during a refresh, when the key is disabled and a lighter face
    // would suggest it can be pressed.
    const AnyView face = Symbol("arrow.clockwise")
                             .font(Glass::labelFont)
                             .foreground(Glass::ink)
                             .rotationEffect(turns.get() * 360)
                             .frame({.width = 32, .height = 32})
                             .background(Circle().fill(hovering.get() && !isRefreshing ? ShapeStyle(Glass::controlHover)
                                                                                       : ShapeStyle(Glass::control)))
                             .overlay(Circle().strokeBorder(Glass::panelEdge, {.lineWidth = 1}))
                             .contentShape(Circle());
    auto run = action;
    return Button(face,
                  [run, turns, reduceMotion] {
                      // Only the turn is inside the animation. The action runs after it and
                      // outside, so what the action changes does not take on the 0.6 s curve.
                      if (!reduceMotion) withAnimation(Animation::easeInOut(0.6), [&] { turns.set(turns.get() + 1); });
                      if (run) run();
                      playHaptic(HapticPattern::generic);
                  })
        .style(Button::plainStyle)
        .disabled(isRefreshing)
        .opacity(isRefreshing ? 0.5 : 1)
        .onHover([hovering](bool inside) { hovering.set(inside); })
        .help(L("Check for new wallpapers"))
        .accessibilityLabel(L("Check for new wallpapers"));
}

} // namespace tessaly
