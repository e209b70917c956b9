/*
 * Builds the tour's content from the model: a header and step for the current page, above a footer
 * of lamps and keys. The header, the choice of step, the lamps and the footer keys all read the
 * model's navigator, its page list and index, so they agree on which page is shown. Control runs
 * back through the footer keys, which call the model; the body observes the model, so a change
 * there leads to a new build. Moving and closing the window are left to callbacks from the view's
 * owner.
 */
#include "TessalyApp/Onboarding/OnboardingView.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/AccentKeyStyle.hpp"
#include "TessalyApp/Glass/CloseDot.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassKeyStyle.hpp"
#include "TessalyApp/Glass/LED.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Onboarding/OnboardingModel.hpp"
#include "TessalyApp/Onboarding/OnboardingSteps.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"

#include <cstdio>

namespace tessaly {

using namespace platform;

namespace {

// The title goes through L, so callers pass the untranslated text as the key.
AnyView label(const std::string& title) { return Text(L(title)).font(Glass::labelFont).foreground(Glass::ink); }

// The capsule key of the footer and the permissions page.
GlassKeyStyle capsuleKey() {
    // The radius of 18 is half the minimum height of 36 that the footer gives these keys' labels.
    return {.tone = GlassKeyStyle::Tone::light, .radius = 18, .flat = false, .latched = false, .shadow = 1, .rise = 3,
            .ring = false, .capsule = true};
}

} // namespace

AnyView OnboardingHeader::body(ViewContext&) const {
    char numberText[8];
    // Pads to two digits, so page 1 reads "01" here while the counter at the end of the row reads
    // "1 / 6" for six pages.
    std::snprintf(numberText, sizeof numberText, "%02d", number);
    // The thin rule has no width limit, so it takes the space left over and pushes the counter to
    // the trailing edge. The casts match the %lld in the format, which needs long long.
    const auto eyebrowRow =
        HStack(VAlign::center, 8,
               {
                   Text(numberText).font(Glass::labelFont).foreground(Glass::accent),
                   Text(L(page.eyebrow)).font(Glass::labelFont).foreground(Glass::dim),
                   Rectangle().fill(Glass::line).frame({.height = 1, .maxWidth = kInfinity}),
                   Text(L("%lld / %lld", {static_cast<long long>(number), static_cast<long long>(count)}))
                       .font(Glass::labelFont)
                       .foreground(Glass::dim),
               })
            .accessibilityElement(AccessibilityGrouping::combine);
    // Title and subtitle share one font and have no gap between them, so they read as a single
    // heading told apart by colour. The body text is fixed vertically so that it wraps within 560
    // instead of being cut short.
    return VStack(HAlign::leading, 0,
                  {
                      eyebrowRow,
                      Text(L(page.title))
                          .font(Font::system(27, FontWeight::semibold))
                          .foreground(Glass::ink)
                          .padding({.top = 22}),
                      Text(L(page.subtitle)).font(Font::system(27, FontWeight::semibold)).foreground(Glass::dim),
                      Text(L(page.body))
                          .font(Font::system(13))
                          .foreground(Glass::dim)
                          .fixedSize(Axes::vertical)
                          .frame({.maxWidth = 560}, Align::leading())
                          .padding({.top = 12}),
                  })
        .accessibilityElement(AccessibilityGrouping::combine)
        .accessibilityHeader();
}

AnyView OnboardingView::content() const {
    using enum OnboardingPage::Content;
    switch (model->navigator().current().id) {
    // The using enum above hides the member of the same name, so the preview has to be reached
    // through this.
    case welcome: return WelcomeStep{model, this->welcome};
    case weather: return WeatherStep{model};
    case backdrop: return BackdropStep{model, library, thumbnails};
    case sound: return SoundStep{model};
    case permissions: return PermissionsStep{model};
    case ready: return ReadyStep{model};
    }
    // Reached only when the page's id matches none of the cases; the header and footer are still
    // drawn around the empty step.
    return EmptyView();
}

AnyView OnboardingView::footer() const {
    const auto& navigator = model->navigator();
    const auto index = navigator.index;
    const auto count = navigator.pages.size();
    std::vector<AnyView> lamps;
    // Only the lamp at the current index is lit. Each lamp is hidden from accessibility because
    // the row speaks for them all: index 1 of six pages is read as "Page 2 of 6".
    for (std::size_t i = 0; i < count; ++i) lamps.push_back(AnyView(LED{.isOn = i == index, .size = 6}).accessibilityHidden());
    const auto lampRow = HStack(VAlign::center, 8, std::move(lamps))
                             .accessibilityElement(AccessibilityGrouping::ignore)
                             .accessibilityLabel(L("Page %lld of %lld", {static_cast<long long>(index + 1),
                                                                         static_cast<long long>(count)}));
    auto weak = std::weak_ptr<OnboardingModel>(model);
    // Turns a model method into a key's action. The action holds the model weakly, so a key does
    // not keep it alive and does nothing once it is gone; the locked pointer keeps the model in
    // place until the call returns.
    const auto call = [weak](void (OnboardingModel::*action)()) {
        return [weak, action] {
            if (auto strong = weak.lock()) ((*strong).*action)();
        };
    };
    // The first page has nothing to go back to, so the same key leaves the tour there.
    const bool first = index == 0;
    AnyView leading = Button(label(first ? "Skip tour" : "Back")
                                 .padding({.leading = 18, .trailing = 18})
                                 .frame({.minWidth = 96, .minHeight = 36}),
                             call(first ? &OnboardingModel::skipTour : &OnboardingModel::back))
                          .style(capsuleKey());
    // Left out on the first page, where a stray left arrow would otherwise skip the whole tour.
    if (!first) leading = leading.keyboardShortcut(SpecialKey::leftArrow, Mods::none);
    // The spacer keeps this key at the leading edge and sends the keys added below to the trailing
    // one.
    std::vector<AnyView> keys = {leading, Spacer()};
    using enum OnboardingPage::Content;
    const auto id = navigator.current().id;
    if (id == weather || id == backdrop || id == sound) {
        keys.push_back(Button(label("Skip for now")
                                  .padding({.leading = 18, .trailing = 18})
                                  .frame({.minWidth = 120, .minHeight = 36}),
                              call(&OnboardingModel::skipForNow))
                           .style(capsuleKey())
                           .help(L("Keep things as they were and set this up later in Settings"))
                           .padding({.trailing = 10}));
    }
    keys.push_back(Button(Text(L(model->primaryTitle())), call(&OnboardingModel::primary))
                       .style(AccentKeyStyle{})
                       .defaultAction());
    // The lamps are a layer of their own, so they stay centred however wide the keys beside them
    // grow.
    return ZStack({lampRow, HStack(VAlign::center, std::nullopt, std::move(keys))});
}

AnyView OnboardingView::body(ViewContext& cx) const {
    // Without this a page turn or a new primary title in the model would not redraw the view.
    cx.observe(*model);
    const auto& navigator = model->navigator();
    const auto& page = navigator.current();
    const bool reduceMotion = cx.environment().reduceMotion;
    // An arriving page slides by 8 while it fades in, and a leaving one only fades. With reduced
    // motion both only fade.
    const auto rise = Transition::offset(0, 8).combined(Transition::opacity());
    // The id comes from the page, so a page turn counts as replacing one view with another, which
    // is what makes the transition run. The header numbers pages from 1, hence index + 1.
    AnyView pageBand = VStack(HAlign::leading, 0,
                              {
                                  OnboardingHeader{.page = page.onDesktop(model->dockFound),
                                                   .number = static_cast<int>(navigator.index + 1),
                                                   .count = static_cast<int>(navigator.pages.size())},
                                  content().padding({.top = 22}),
                                  Spacer(0),
                              })
                           .id(std::string(caseName(page.id)))
                           .transition(reduceMotion ? Transition::opacity()
                                                    : Transition::asymmetric(rise, Transition::opacity()));
    // The padding lies inside the fixed frame, so page and footer share 760 - 72 = 688 across and
    // 610 - 46 - 26 = 538 down. The page band fills what the footer leaves, which holds the footer
    // at the bottom on every page.
    AnyView root = VStack(HAlign::leading, 0,
                          {
                              pageBand.frame(Frame::fill(), Align::topLeading()),
                              footer(),
                          })
                       .padding({.top = kTopBand, .leading = 36, .bottom = 26, .trailing = 36})
                       .frame({.width = kWidth, .height = kHeight})
                       .background(Glass::page)
                       .foreground(Glass::ink);
    if (moveWindow && !cx.environment().isOffscreen) {
        // The band above the page moves the window, as a title bar would.
        const auto move = moveWindow;
        // The clear fill draws nothing, so the content shape is what lets the band take the
        // pointer. A minimum distance of 0 reports the drag from the press itself, giving the
        // owner the starting point before the pointer has moved.
        root = root.overlay(Rectangle()
                                .fill(Color::clear())
                                .contentShape(Rectangle())
                                .onDrag({.minimumDistance = 0}, [move](const DragValue&) { move(true); },
                                        [move](const DragValue&) { move(false); })
                                .frame({.height = kTopBand, .maxWidth = kInfinity})
                                .accessibilityHidden(true),
                            Align::top());
    }
    // Added after the drag band so that it lies on top; beneath it, presses on the dot would start
    // a window move.
    if (close && !cx.environment().isOffscreen)
        root = root.overlay(AnyView(CloseDot{close}).padding({.top = 12, .trailing = 12}), Align::topTrailing());
    return root;
}

} // namespace tessaly
