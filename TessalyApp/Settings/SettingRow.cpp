/*
 * Draws the rows of a settings list and the lines between them. A row stacks its title and
 * optional note on the left, caps them at 560 pt and lets a spacer push the control to the right.
 */
#include "TessalyApp/Settings/SettingRow.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView SettingRow::body(ViewContext&) const {
    std::vector<AnyView> texts = {
        Text(L(title)).font(Font::system(13.5, FontWeight::medium)).foreground(Glass::ink)};
    if (note)
        texts.push_back(Text(L(*note))
                            .font(Font::system(11.5))
                            .foreground(emphasised ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::dim))
                            .fixedSize(Axes::vertical));
    // The minimum height is applied after the padding, so its 52 pt include the 13 pt above and
    // below the texts.
    return HStack(VAlign::center, 16,
                  {
                      VStack(HAlign::leading, 3, std::move(texts)).frame({.maxWidth = 560}, Align::leading()),
                      Spacer(8),
                      control.fixedSize(),
                  })
        .padding({.top = 13, .leading = 16, .bottom = 13, .trailing = 16})
        .frame({.minHeight = kMinimumHeight});
}

// The 16 pt inset equals SettingRow's leading padding; change both together.
AnyView SettingRowDivider::body(ViewContext&) const {
    return Rectangle()
        .fill(Glass::line)
        .frame({.height = 1, .maxWidth = kInfinity})
        .padding({.leading = 16})
        .accessibilityHidden(true);
}

} // namespace tessaly
