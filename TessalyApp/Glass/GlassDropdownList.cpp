/*
 * Builds the rows of an open dropdown and handles its keyboard. The lit row is separate from the
 * selection: hovering and the movement keys only change the highlight, and a click, Return or
 * Space hands an id to `onPick`, leaving it to the owner to store the choice and close the list.
 * Row ids are the option ids, so the highlight, the lookup in `move` and the scroll proxy all
 * speak of a row by the same string; option ids therefore need to be unique.
 */
#include "TessalyApp/Glass/GlassDropdownList.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/ScrollView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"

#include <algorithm>
#include <limits>

namespace tessaly {

using namespace platform;

namespace {

// Also sets the Page Up and Page Down distance. The test that hides the scroll indicators below
// nine options has to agree with it.
constexpr int kRowsShown = 8; // the rows the open list shows before it scrolls

} // namespace

// Each row counts 32: its height of 30 plus the gap of 2. The remaining 8 is the column's padding
// of 5 above and below, less the gap that the last row lacks. Three rows give 3 × 32 + 8 = 104,
// which is 90 + 4 + 10; nine or more stay at 264.
double GlassDropdownList::listHeight(std::size_t count) {
    return double(std::min<std::size_t>(count, kRowsShown)) * 32 + 8;
}

AnyView GlassDropdownList::body(ViewContext& cx) const {
    auto lit = cx.state<std::optional<std::string>>(std::nullopt);
    auto focused = cx.state<bool>(false);
    auto proxy = cx.state<ScrollProxy>(ScrollProxy());
    const bool offscreen = cx.environment().isOffscreen;

    std::vector<AnyView> rows;
    for (const auto& option : options) {
        const bool chosen = option.id == selection;
        // An empty `lit` equals no id, so nothing is highlighted before the list appears.
        const bool isLit = lit.get() == option.id;
        std::vector<AnyView> parts;
        if (option.symbol)
            parts.push_back(Symbol(*option.symbol)
                                .font(Font::system(12, FontWeight::medium))
                                .foreground(chosen ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::dim))
                                .frame({.width = 16}));
        parts.push_back(Text(L(option.title))
                            .font(Font::system(13, chosen ? FontWeight::semibold : FontWeight::regular))
                            .foreground(chosen ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::ink))
                            .lineLimit(1));
        parts.push_back(Spacer(8));
        // The checkmark is drawn transparent on the other rows instead of being left out, so it
        // takes the same room in every row.
        parts.push_back(Symbol("checkmark")
                            .font(Font::system(10, FontWeight::bold))
                            .foreground(Glass::accent)
                            .opacity(chosen ? 1 : 0));
        const Shape shape = RoundedRectangle(7);
        const AnyView label = HStack(VAlign::center, 8, std::move(parts))
                                  .padding(Insets::horizontal(10))
                                  .frame({.height = 30})
                                  .background(shape.fill(isLit ? ShapeStyle(Glass::controlHover) : ShapeStyle(Color::clear())))
                                  .overlay(shape.strokeBorder(isLit ? ShapeStyle(Glass::panelEdge) : ShapeStyle(Color::clear()),
                                                              {.lineWidth = 1}))
                                  .contentShape(shape);
        auto pick = onPick;
        const std::string id = option.id;
        AnyView row = Button(label, [pick, id] {
                          if (pick) pick(id);
                      })
                          .onHover([lit, id](bool inside) {
                              // Leaving a row keeps it lit, so the arrow keys carry on from the
                              // last row the pointer touched.
                              if (inside) lit.set(id);
                          })
                          .accessibilityLabel(L(option.title))
                          .id(option.id);
        if (chosen) row = row.accessibilityAddTraits(AccessibilityTraits::selected);
        rows.push_back(row);
    }
    const AnyView column = VStack(HAlign::center, 2, std::move(rows)).padding(5);
    // This form returns before the key handling and the appear action are attached, so it takes no
    // focus and starts with no lit row.
    if (offscreen) return column.frame({.width = width}).fixedSize(Axes::vertical);

    // Moves the highlight by `step` rows from the lit one, or from the selection if none is lit,
    // and scrolls the new row into view. An id that is not among the options counts as row 0.
    auto move = [opts = options, sel = selection, lit, proxy](int step) {
        if (opts.empty()) return;
        const std::string current = lit.get().value_or(sel);
        const auto found = std::find_if(opts.begin(), opts.end(), [&](const auto& o) { return o.id == current; });
        const int index = found == opts.end() ? 0 : int(found - opts.begin());
        // Stops at the ends without wrapping: with ten options, Page Down from row 5 gives 5 + 7 =
        // 12, clamped to 9. The empty list has returned above, so the upper bound is at least 0.
        const int next = std::clamp(index + step, 0, int(opts.size()) - 1);
        lit.set(opts[std::size_t(next)].id);
        proxy.get().scrollTo(opts[std::size_t(next)].id);
    };
    auto pick = onPick;
    const std::string sel = selection;
    return ScrollView(Axis::vertical, column, proxy.get())
        .scrollIndicators(options.size() < 9 ? ScrollIndicators::hidden : ScrollIndicators::automatic)
        .frame({.width = width, .height = listHeight(options.size())})
        .background(withOpacity(Glass::page, 0.35))
        .focusable(focused.binding())
        .onKey([move, pick, lit, sel](const KeyPress& key) {
            switch (key.special) {
            // The list's own keys, so that none of them scrolls the page behind the open list.
            case SpecialKey::downArrow: move(1); return true;
            case SpecialKey::upArrow: move(-1); return true;
            case SpecialKey::pageDown: move(kRowsShown - 1); return true;
            case SpecialKey::pageUp: move(1 - kRowsShown); return true;
            // Half the integer limit goes past the end of the list while leaving headroom, so
            // adding the current index in `move` cannot overflow.
            case SpecialKey::end: move(std::numeric_limits<int>::max() / 2); return true;
            case SpecialKey::home: move(std::numeric_limits<int>::min() / 2); return true;
            case SpecialKey::returnKey:
            case SpecialKey::space:
                // With no row lit, this reports the current selection, which the dropdown treats
                // as a plain close.
                if (pick) pick(lit.get().value_or(sel));
                return true;
            default: return false;
            }
        })
        .onAppear([lit, focused, proxy, sel] {
            // Starting the highlight on the selection makes the first arrow key step from it, and
            // taking focus lets the keys arrive without a click.
            lit.set(sel);
            focused.set(true);
            proxy.get().scrollTo(sel, UnitPoint::center());
        });
}

} // namespace tessaly
