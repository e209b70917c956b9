/*
 * Draws a key as its label with layers behind and over it. makeBody receives no view context, so
 * it only packs the configuration and the style's fields into a KeyBody, whose body reads the
 * reduce-motion setting from the environment. Both outlines are drawn with capsule shapes, so a
 * circle key comes out round only when its label is as wide as it is high.
 */
#include "TessalyApp/LockScreen/LockScreenGlassButtonStyle.hpp"

#include "Platform/UI/Animation.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/LockScreen/LockScreenGlass.hpp"

namespace tessaly {

using namespace platform;

namespace {

struct KeyBody {
    ButtonConfiguration configuration;
    LockScreenGlassButtonStyle::Outline outline;
    LockScreenAppearance appearance;
    LockScreenSurface surface;

    AnyView body(ViewContext& cx) const {
        const bool reduceMotion = cx.environment().reduceMotion;
        const bool pressed = configuration.isPressed;
        // The label sets the size; every layer is drawn behind or over it.
        std::vector<AnyView> behind;
        // Pushed first, so the glass lies below the control fill. Its corner radius is fixed at
        // 17, which matches the capsule around it when the label is 34 high.
        if (outline == LockScreenGlassButtonStyle::Outline::capsule)
            behind.push_back(AnyView(
                LockScreenGlass{.appearance = appearance, .radius = 17, .surface = surface}));
        behind.push_back(Capsule().fill(pressed ? Glass::controlPressed : Glass::control));
        const AnyView edge =
            Capsule().strokeBorder(Glass::panelEdge, {.lineWidth = 1}).allowsHitTesting(false);
        const AnyView rim =
            Capsule()
                .strokeBorder(
                    LinearGradientStyle{.stops = {{.location = 0, .color = Glass::highlight},
                                                  {.location = 0.5, .color = Color::clear()}},
                                        .start = UnitPoint::top(),
                                        .end = UnitPoint::bottom()},
                    {.lineWidth = 1})
                .blendMode(BlendMode::plusLighter)
                .opacity(0.6)
                .allowsHitTesting(false);
        std::optional<Animation> animation;
        // With reduced motion a press still changes the fill, but at once, and the scale stays at
        // 1.
        if (!reduceMotion) animation = Animation::easeOut(0.12);
        return configuration.label.background(ZStack(std::move(behind)))
            .overlay(edge)
            .overlay(rim)
            .contentShape(Capsule())
            .scaleEffect(pressed && !reduceMotion ? 0.94 : 1)
            .animation(animation, pressed);
    }
};

} // namespace

AnyView LockScreenGlassButtonStyle::makeBody(const ButtonConfiguration& configuration) const {
    return KeyBody{configuration, shape, appearance, surface};
}

} // namespace tessaly
