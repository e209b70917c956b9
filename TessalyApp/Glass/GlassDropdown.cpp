/*
 * Draws the closed face of a dropdown and owns the state that opens its list. The selected id is
 * looked up among the options to fill the face, and a click flips the open flag that drives the
 * popover. GlassDropdownList receives a snapshot of the options and the id and reports a pick
 * through a callback, which writes the selection binding and closes the popover. The button's
 * measured width is stored so that the list can match it.
 */
#include "TessalyApp/Glass/GlassDropdown.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassDropdownList.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/L.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

AnyView GlassDropdown::body(ViewContext& cx) const {
    auto open = cx.state<bool>(false);
    auto hovering = cx.state<bool>(false);
    auto width = cx.state<double>(240);
    const Environment& environment = cx.environment();
    const bool enabled = environment.isEnabled;
    const bool reduceMotion = environment.reduceMotion;
    const bool isOpen = open.get();

    const std::string current = selection.get();
    // The first option with the selected id wins. An id that matches none leaves `chosen` empty,
    // so the face reads "Choose", shows no symbol and has a blank accessibility value.
    const auto found = std::find_if(options.begin(), options.end(), [&](const Option& o) { return o.id == current; });
    const std::optional<Option> chosen = found == options.end() ? std::nullopt : std::optional<Option>(*found);

    std::vector<AnyView> parts;
    if (chosen && chosen->symbol)
        parts.push_back(Symbol(*chosen->symbol).font(Font::system(12, FontWeight::medium)).foreground(Glass::dim));
    parts.push_back(Text(chosen ? L(chosen->title) : L("Choose"))
                        .font(Font::system(13, FontWeight::medium))
                        .foreground(Glass::ink)
                        .lineLimit(1));
    parts.push_back(Spacer(6));
    parts.push_back(Symbol("chevron.down")
                        .font(Font::system(9, FontWeight::bold))
                        .foreground(isOpen ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::dim))
                        .rotationEffect(isOpen ? 180 : 0));
    const Shape shape = RoundedRectangle(10);
    // Hover brightens the face only while the control is enabled; an open list keeps it bright
    // either way.
    const AnyView face = HStack(VAlign::center, 8, std::move(parts))
                             .padding(Insets::horizontal(12))
                             .frame({.maxWidth = kInfinity, .minHeight = height})
                             .background(shape.fill(isOpen || (hovering.get() && enabled) ? Glass::controlHover
                                                                                          : Glass::control))
                             .overlay(shape.strokeBorder(isOpen ? ShapeStyle(withOpacity(Glass::accent, 0.7))
                                                                : ShapeStyle(Glass::panelEdge),
                                                         {.lineWidth = 1}))
                             .contentShape(shape);

    auto binding = selection;
    // Picking the option that is already selected writes nothing and plays no haptic, but still
    // closes the list. The closure holds its own copies of the binding and the open flag, since it
    // runs after `body` has returned.
    auto pick = [binding, open](const std::string& id) {
        if (id != binding.get()) {
            binding.set(id);
            playHaptic(HapticPattern::alignment);
        }
        open.set(false);
    };
    // The width is read when the popover asks for its content, so a later measurement counts,
    // while the options and the id are those of this pass.
    const auto list = [opts = options, current, width, pick] {
        return AnyView(GlassDropdownList{.options = opts, .selection = current, .width = width.get(), .onPick = pick});
    };
    const std::optional<Animation> openAnimation =
        reduceMotion ? std::nullopt : std::optional<Animation>(Animation::easeOut(0.15));
    const std::optional<Animation> hoverAnimation =
        reduceMotion ? std::nullopt : std::optional<Animation>(Animation::easeOut(0.12));
    return Button(face,
                  [open] {
                      open.set(!open.get());
                      playHaptic(HapticPattern::generic);
                  })
        .opacity(enabled ? 1 : 0.45)
        .onHover([hovering](bool inside) { hovering.set(inside); })
        .onSizeChange([width](Size size) {
            // The list is never narrower than 180: a button 150 wide gives 180, one 300 wide gives
            // 300. An unchanged width is not written again, which avoids a needless state change.
            const double wanted = std::max(size.width, 180.0);
            if (wanted != width.get()) width.set(wanted);
        })
        .animation(openAnimation, isOpen)
        .animation(hoverAnimation, hovering.get())
        .popover(open.binding(), list, Edge::bottom)
        .accessibilityLabel(L(label))
        .accessibilityValue(chosen ? L(chosen->title) : std::string())
        .accessibilityHint(L("Opens a list of choices"));
}

} // namespace tessaly
