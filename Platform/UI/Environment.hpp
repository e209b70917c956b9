#pragma once

#include "Platform/Foundation/StringTable.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/Font.hpp"
#include "Platform/Graphics/TextLayout.hpp"

#include <optional>

namespace tessaly::platform {

enum class ColorScheme { light, dark };
enum class ControlSize { mini, small, regular, large };
enum class TextCase { none, uppercase, lowercase };
// Whether scroll views show their scroller: automatic shows it for a moment after each scroll,
// visible whenever the content does not fit, hidden never.
enum class ScrollIndicators { automatic, visible, hidden };

// Values a view reads from its surroundings. Each node receives its parent's environment, as
// changed by the modifiers between them (.font, .foreground, .environment, ...).
struct Environment {
    ColorScheme appearance = ColorScheme::light;
    double displayScale = 1;
    bool reduceMotion = false;
    // Set while a tree is drawn into a picture off screen: scroll views lay out at their ideal
    // size and no timed task starts.
    bool isOffscreen = false;
    ControlSize controlSize = ControlSize::regular;
    ScrollIndicators scrollIndicators = ScrollIndicators::automatic;
    bool isEnabled = true;
    // False while the window showing the tree is hidden: hosted surfaces pause.
    bool isVisible = true;
    // Whether the desktop blurs what lies behind the window (see
    // WindowServer::blursBehindWindows): without it, behind-window materials hide it.
    bool blursBehindWindow = false;

    // Text: inherited by every Text below.
    Font font = Font::system(13);
    // The colour for text, symbols and shapes without a fill of their own; none: the
    // appearance's primary label colour.
    std::optional<Color> foreground = std::nullopt;
    double tracking = 0;
    TextCase textCase = TextCase::none;
    int lineLimit = 0;             // 0: no limit
    double minimumScaleFactor = 1; // below 1: shrink up to this factor before truncating
    // A one-line text cut to fit loses its middle rather than its end.
    bool truncatesMiddle = false;
    TextAlignment multilineTextAlignment = TextAlignment::leading;
    double lineSpacing = 0;
    // Where LocalizedText finds its keys (none: the key is the text). Not owned; it must outlive
    // the trees that use it.
    const StringTable* strings = nullptr;

    bool operator==(const Environment&) const = default;

    Color primaryColor() const {
        return foreground.value_or(appearance == ColorScheme::dark ? Color::white(0.85f)
                                                                  : Color::black(0.85f));
    }
};

} // namespace tessaly::platform
