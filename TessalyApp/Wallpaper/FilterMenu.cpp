/*
 * Turns a list of options and a bound optional value into a capsule with a menu. chosen() resolves
 * the bound string to an option, and body() takes the symbol, title, colours and accessibility
 * value from that result. Picking an entry writes the binding and nothing else, so the choice
 * lives with the binding's owner.
 */
#include "TessalyApp/Wallpaper/FilterMenu.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

const FilterMenu::Option* FilterMenu::chosen() const {
    const auto current = selection.get();
    if (!current) return nullptr;
    // The result points into options, so it holds only while this struct lives and the vector is
    // left unchanged.
    const auto found = std::ranges::find(options, *current, &Option::value);
    return found == options.end() ? nullptr : &*found;
}

AnyView FilterMenu::body(ViewContext& cx) const {
    const Option* picked = chosen();
    const ShapeStyle ink = picked ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::ink);
    const AnyView label =
        HStack(VAlign::center, 6,
               {Symbol(picked ? picked->symbol : symbol).font(Font::system(11, FontWeight::semibold)),
                Text(L(picked ? picked->title : title)).font(Font::system(12.5, FontWeight::semibold)).lineLimit(1),
                Symbol("chevron.down").font(Font::system(8, FontWeight::bold)).opacity(0.6)})
            .foreground(ink)
            .fixedSize()
            .padding({.leading = 13, .trailing = 13})
            .frame({.height = 32})
            .background(Capsule().fill(Glass::control))
            .overlay(Capsule().strokeBorder(picked ? ShapeStyle(withOpacity(Glass::accent, 0.7)) : ShapeStyle(Glass::panelEdge),
                                            {.lineWidth = 1}))
            .contentShape(Capsule());
    AnyView face = label;
    // A picture rendered off screen gets the bare label, which looks the same and needs no menu
    // entries.
    if (!cx.environment().isOffscreen) {
        std::vector<ContextMenuItem> items;
        // The entries run after body() has returned, so they hold their own copy of the binding.
        const auto binding = selection;
        items.push_back({.title = L(anyTitle), .action = [binding] { binding.set(std::nullopt); }});
        items.push_back(ContextMenuItem::divider());
        // The check mark takes the place of the chosen option's own symbol.
        for (const auto& option : options)
            items.push_back({.title = L(option.title),
                             .action = [binding, value = option.value] { binding.set(value); },
                             .symbol = selection.get() == option.value ? "checkmark" : option.symbol});
        face = MenuButton(label, std::move(items));
    }
    // The label stays the filter's name and the value carries the choice, so a screen reader gets
    // both although the capsule shows one at a time.
    return face.accessibilityLabel(L(title)).accessibilityValue(picked ? L(picked->title) : L("Any"));
}

} // namespace tessaly
