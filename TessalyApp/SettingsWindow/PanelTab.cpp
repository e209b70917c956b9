/*
 * Draws one top-bar tab as a plain text button and decides what a press does. body() keeps the
 * hover state, builds the label from it and hands pointer and shortcut presses alike to press(),
 * which leaves a selected tab alone. The tab holds no selection itself: the owner passes
 * isSelected in and changes it through action.
 */
#include "TessalyApp/SettingsWindow/PanelTab.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

// A selected tab has no shortcut to offer, since press() returns at once for it.
std::string PanelTab::tooltip() const {
    if (isSelected || isOnly) return L(title);
    return L(title) + " (" + L("Ctrl+Alt+%@", {shortcut}) + ")";
}

// The guard has to be here because allowsHitTesting(false) in body() stops the pointer, not the
// keyboard shortcut.
void PanelTab::press() const {
    if (isSelected) return;
    if (action) action();
    playHaptic(HapticPattern::generic);
}

AnyView PanelTab::body(ViewContext& cx) const {
    auto hovering = cx.state<bool>(false);
    const bool lit = isSelected || hovering.get();
    const AnyView label = Text(L(title))
                              .font(Font::system(13.5, isSelected ? FontWeight::semibold : FontWeight::medium))
                              .foreground(lit ? Glass::ink : Glass::dim)
                              .lineLimit(1)
                              .frame(Frame::fill())
                              // The tab's drawn outline: its top corners are round.
                              .contentShape(UnevenRoundedRectangle({.topLeft = kCornerRadius, .topRight = kCornerRadius}));
    // The button's closure keeps a copy, so it does not depend on this tab value still existing
    // when the press comes.
    const PanelTab tab = *this;
    AnyView button = Button(label, [tab] { tab.press(); })
                         .style([](const ButtonConfiguration& configuration) { return configuration.label; })
                         .keyboardShortcut(shortcut, Mods::control | Mods::option)
                         .onHover([hovering](bool inside) { hovering.set(inside); })
                         .help(tooltip())
                         .accessibilityLabel(L(title));
    if (isSelected) button = button.accessibilityAddTraits(AccessibilityTraits::selected | AccessibilityTraits::header);
    if (isOnly) button = button.allowsHitTesting(false);
    return button;
}

} // namespace tessaly
