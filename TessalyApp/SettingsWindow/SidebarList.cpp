/*
 * Draws the column of section buttons and the key that folds it to symbols. The list turns each
 * section into an item made of plain values and a press closure; the item draws them and the
 * closure writes the selection binding. An item keeps just its hover state, while selection and
 * openness come from outside. Selection, label fade and folding share one curve, which gives no
 * animation under reduce motion.
 */
#include "TessalyApp/SettingsWindow/SidebarList.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassKeyStyle.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/SettingsWindow/SidebarCurve.hpp"

namespace tessaly {

using namespace platform;

AnyView SidebarList::body(ViewContext& cx) const {
    const bool reduceMotion = cx.environment().reduceMotion;
    std::vector<AnyView> items;
    // The id comes from the section, not the position, so a section listed twice would give two
    // items the same id. On opening, the titles follow one another by 0.025 s: the fourth item (i
    // = 3) waits 0.075 s. On closing the delay is 0 and they go together.
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const SettingsSection section = sections[i];
        const auto selection = this->selection;
        items.push_back(AnyView(SidebarItem{.section = section,
                                            .isSelected = section == selection.get(),
                                            .expanded = isOpen,
                                            .labelDelay = isOpen ? double(i) * 0.025 : 0,
                                            .action =
                                                [selection, section, reduceMotion] {
                                                    // The closure holds copies of the binding and the
                                                    // section, so it doesn't depend on this list value
                                                    // still existing when the press comes.
                                                    withAnimation(sidebarCurve(0.15, reduceMotion),
                                                                  [&] { selection.set(section); });
                                                }})
                            .id(std::string(rawValue(section))));
    }
    return VStack(HAlign::leading, 3, std::move(items))
        .accessibilityElement(AccessibilityGrouping::contain)
        .accessibilityLabel(L("Sections"));
}

AnyView SidebarItem::body(ViewContext& cx) const {
    auto hovering = cx.state<bool>(false);
    const bool reduceMotion = cx.environment().reduceMotion;
    const std::string title = L(SettingsSections::title(section));
    std::optional<Animation> fade = sidebarCurve(0.3, reduceMotion);
    if (fade) fade = fade->delay(labelDelay);
    // The collapsed title stays in the row at opacity 0, 8 points to the left, so it can fade
    // instead of being added and removed. `fixedSize` keeps its full width while the row narrows,
    // and `clipped` cuts off what sticks out. The collapsed width is the symbol with its padding:
    // 8 + 20 + 8 = 36. Selection is tested before hover, so hovering leaves the selected fill as
    // it is.
    const AnyView label =
        HStack(VAlign::center, 10,
               {
                   Symbol(std::string(SettingsSections::symbol(section)))
                       .font(Font::system(14, isSelected ? FontWeight::semibold : FontWeight::regular))
                       .frame({.width = 20}),
                   Text(title)
                       .font(Font::system(13.5, isSelected ? FontWeight::semibold : FontWeight::medium))
                       .fixedSize()
                       .opacity(expanded ? 1 : 0)
                       .offset(expanded ? 0 : -8, 0)
                       .animation(fade, expanded),
                   Spacer(0),
               })
            .foreground(isSelected ? ShapeStyle(Glass::accent) : ShapeStyle(withOpacity(Glass::ink, 0.86)))
            .padding({.leading = 8, .trailing = 8})
            .frame({.width = expanded ? 240.0 : 36.0, .height = 34}, Align::leading())
            .clipped()
            .background(RoundedRectangle(14).fill(
                isSelected        ? ShapeStyle(Glass::control)
                : hovering.get() ? ShapeStyle(withOpacity(Glass::control, 0.5))
                                  : ShapeStyle(Color::clear())))
            .contentShape(RoundedRectangle(14));
    // The style returns the label unchanged, so the fills above are what shows selection and
    // hover. The tooltip names the section when just its symbol is visible.
    AnyView button = Button(label, action)
                         .style([](const ButtonConfiguration& configuration) { return configuration.label; })
                         .onHover([hovering](bool inside) { hovering.set(inside); })
                         .help(title)
                         .keyboardShortcut(SettingsSections::shortcut(section), Mods::control)
                         .accessibilityLabel(title)
                         .accessibilityHint("Control " + SettingsSections::shortcut(section));
    if (isSelected) button = button.accessibilityAddTraits(AccessibilityTraits::selected);
    return button;
}

AnyView SidebarToggle::body(ViewContext& cx) const {
    const bool reduceMotion = cx.environment().reduceMotion;
    const auto isOpen = this->isOpen;
    // `open` picks the wording at drawing time; the press reads the binding again and flips the
    // value it finds then.
    const bool open = isOpen.get();
    return AnyView(Button(AnyView(Symbol("sidebar.left")
                                      .font(Font::system(12.5, FontWeight::medium))
                                      .foreground(Glass::ink)
                                      .frame(Frame::size(28, 28))),
                          [isOpen, reduceMotion] {
                              withAnimation(sidebarCurve(0.3, reduceMotion), [&] { isOpen.set(!isOpen.get()); });
                          })
                       .style(GlassKeyStyle{.tone = GlassKeyStyle::Tone::light,
                                            .radius = 14,
                                            .flat = true,
                                            .latched = false,
                                            .shadow = 1,
                                            .rise = 3,
                                            .ring = false,
                                            .capsule = false}))
        .keyboardShortcut("s", Mods::control | Mods::option)
        .help(L(open ? "Hide sidebar (Ctrl+Alt+S)" : "Show sidebar (Ctrl+Alt+S)"))
        .accessibilityLabel(L(open ? "Hide sidebar" : "Show sidebar"));
}

} // namespace tessaly
