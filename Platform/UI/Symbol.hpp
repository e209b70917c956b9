#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/ViewContext.hpp"

#include <cmath>

#include <string>

namespace tessaly::platform {

// A named symbol drawn like text: sized by the environment's font (a square of 1.2 font sizes),
// thickened by its weight, in the foreground colour, sitting on the text baseline. A name the
// symbol table does not know takes its room and draws nothing.
AnyView Symbol(std::string name);

inline constexpr double kSymbolScale = 1.2;

// A symbol whose change of name plays the replace effect: the old symbol shrinks to half and fades
// out while the new one grows from half and fades in, over kSymbolReplaceDuration, whether or not
// the change was animated. Instant under reduce motion.
AnyView ReplacingSymbol(std::string name);
inline constexpr double kSymbolReplaceDuration = 0.25;

// The one-time bounce of a symbol: it swells by a fifth and settles back over 0.4 s.
inline constexpr double kSymbolBounceScale = 0.2;
inline constexpr double kSymbolBounceDuration = 0.4;

// The scale of a bouncing view `progress` (0...1) into its bounce.
double symbolBounceScale(double progress);

// Plays the bounce once, about the centre of `content`, each time `value` differs from the one of
// the previous build (not when the view first appears). Under reduce motion it does not play.
template <std::equality_comparable T>
struct SymbolBounce {
    AnyView content;
    T value;

    AnyView body(ViewContext& cx) const {
        auto bounces = cx.state<int>(0);
        const int count = bounces.get();
        return content
            .geometryEffect({double(count)},
                            [](const std::vector<double>& data, Size size) {
                                const double s = symbolBounceScale(data[0] - std::floor(data[0]));
                                return AffineTransform::translation(-size.width / 2, -size.height / 2)
                                    .concatenated(AffineTransform::scaling(s, s))
                                    .concatenated(AffineTransform::translation(size.width / 2, size.height / 2));
                            })
            .animation(Animation::linear(kSymbolBounceDuration), count)
            .template onChange<T>(value, [bounces](const T&, const T&) { bounces.set(bounces.get() + 1); });
    }
};

template <std::equality_comparable T>
AnyView symbolBounce(AnyView content, T value) {
    return AnyView(SymbolBounce<T>{std::move(content), std::move(value)});
}

} // namespace tessaly::platform
