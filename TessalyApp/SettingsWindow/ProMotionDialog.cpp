/*
 * Builds the confirmation for the display's full frame rate and the modal card it sits in. body()
 * makes the text, the cost table and the two buttons, then hands them to modalCard(), which puts
 * them over a dimming backdrop. Cancel and the backdrop share one closure that just clears
 * isPresented; Enable sets the frame rate first and then clears the same flag. The dialog keeps no
 * state of its own, so the owner of the binding decides when it goes away.
 */
#include "TessalyApp/SettingsWindow/ProMotionDialog.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Grid.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/Transition.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/Glass/GlassPanel.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"

namespace tessaly {

using namespace platform;

// The backdrop is listed first so that the card lies on top of it. The padding is applied before
// the width, so `width` includes it: a 520 pt card leaves 520 - 2 * 24 = 472 pt for the content.
// Pass accessibilityLabel as a localisation key, because it goes through L here.
AnyView modalCard(AnyView content, double width, std::string accessibilityLabel, bool dark,
                  std::function<void()> dismiss) {
    return ZStack({
               Rectangle()
                   .fill(Color::black(dark ? 0.5f : 0.28f))
                   .contentShape(Rectangle())
                   .onTap(dismiss)
                   .accessibilityHidden(true),
               AnyView(GlassPanel{.content = content.padding(24).frame({.width = width})})
                   .background(RoundedRectangle(16).fill(Glass::page))
                   .accessibilityElement(AccessibilityGrouping::contain)
                   .accessibilityLabel(L(accessibilityLabel))
                   .accessibilityAddTraits(AccessibilityTraits::modal)
                   .transition(Transition::scale(0.96).combined(Transition::opacity())),
           })
        .frame(Frame::fill());
}

// `settings` must not be null: it is dereferenced at once. Observing it lets the card follow a
// change of appearance while it is up.
AnyView ProMotionDialog::body(ViewContext& cx) const {
    cx.observe(*settings);
    // The local copies of the binding and the pointer are what the closures capture, so the
    // buttons do not hold on to this short-lived view value.
    const auto isPresented = this->isPresented;
    WeatherSettings* settings = this->settings;
    const auto close = [isPresented] { isPresented.set(false); };
    const auto enable = [settings, isPresented] {
        settings->setFrameRate(FrameRateMode::display);
        isPresented.set(false);
    };
    // Gives one grid row of two cells. Label and figures both go through L, so the cost strings
    // are localisation keys too and a changed figure needs its translations changed.
    const auto costRow = [](const char* label, const char* value) {
        return std::vector<AnyView>{
            Text(L(label)).font(Glass::labelFont).foreground(Glass::dim),
            Text(L(value)).font(Font::system(13, FontWeight::medium)).foreground(Glass::ink),
        };
    };
    const AnyView content = VStack(
        HAlign::leading, 16,
        {
            Text(L("Turn on 120 Hz?")).font(Font::system(16, FontWeight::bold)).foreground(Glass::ink).accessibilityHeader(),
            Text(L("tessaly will draw every frame your display can show. Motion is smoother, but it takes much more "
                   "work."))
                .font(Font::system(13))
                .foreground(Glass::ink)
                .lineSpacing(3)
                .fixedSize(Axes::vertical),
            Grid(GridRowsOptions{.horizontalSpacing = 18, .verticalSpacing = 6, .alignment = Align::leading()},
                 {costRow("Rain only", "3% → 13% of a core"), costRow("Everything on", "15% → 25% of a core")})
                .padding({.top = 2, .bottom = 2}),
            Text(L("About three times the energy, so more battery on a laptop. The desktop's power saver always goes back to 60."))
                .font(Font::system(12))
                .foreground(Glass::dim)
                .lineSpacing(2)
                .fixedSize(Axes::vertical),
            HStack(VAlign::center, 12,
                   {
                       Spacer(),
                       Button(L("Cancel"), close)
                           .style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::secondary, .height = 36, .minWidth = 104})
                           .cancelAction(),
                       Button(L("Enable"), enable)
                           .style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::primary, .height = 36, .minWidth = 104})
                           .defaultAction(),
                   })
                .padding({.top = 4}),
        });
    return modalCard(content, 520, "Turn on 120 Hz", settings->darkAppearance(), close);
}

} // namespace tessaly
