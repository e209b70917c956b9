/*
 * Puts a label and its value at opposite ends of one line, both looked up as localisation keys.
 */
#include "TessalyApp/Settings/ReadoutRow.hpp"

#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Readout.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView ReadoutRow::body(ViewContext&) const {
    // Cutting in the middle keeps the start and the end of a long value readable; the environment
    // flag is set on the value alone, not on the label.
    return HStack(VAlign::center,
                  {
                      Text(L(label)).font(Font::system(11, FontWeight::medium)).foreground(Readout::dim),
                      Spacer(12),
                      Text(L(value))
                          .font(Font::system(13))
                          .foreground(Readout::ink)
                          .lineLimit(1)
                          .environment([](Environment& environment) { environment.truncatesMiddle = true; }),
                  })
        .accessibilityElement(AccessibilityGrouping::combine);
}

} // namespace tessaly
