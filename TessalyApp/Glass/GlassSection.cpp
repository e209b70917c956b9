/*
 * Stacks a translated caption over the caller's content and keeps no state. The caption is one
 * line and marked as an accessibility header; the margins are set here, so the content needs none.
 */
#include "TessalyApp/Glass/GlassSection.hpp"

#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView GlassSection::body(ViewContext&) const {
    return VStack(HAlign::leading, 12, {
               Text(L(caption))
                   .font(Font::system(11.5, FontWeight::semibold))
                   .foreground(Glass::dim)
                   .lineLimit(1)
                   .accessibilityHeader(),
               content.frame(Frame::fill(), Align::topLeading()),
           })
        .padding({.top = 14, .leading = 16, .bottom = 16, .trailing = 16});
}

} // namespace tessaly
