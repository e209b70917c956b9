/*
 * Chooses the view for a settings section: page() looks up the section's maker and calls it with
 * the window's context, and falls back to placeholder() when there is none.
 */
#include "TessalyApp/SettingsWindow/SettingsPages.hpp"

#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView SettingsPages::page(SettingsSection section, const SettingsPageContext& context) const {
    const auto found = makers.find(section);
    // An entry may hold an empty function, and calling one would throw std::bad_function_call, so
    // it counts as no maker.
    if (found == makers.end() || !found->second) return placeholder(section);
    return found->second(context);
}

AnyView SettingsPages::placeholder(SettingsSection section) {
    // The section's title is a localisation key, hence L before it is drawn.
    const std::string title = L(SettingsSections::title(section));
    return VStack(HAlign::center, 10,
                  {
                      Symbol(std::string(SettingsSections::symbol(section))).font(Font::system(30)).foreground(Glass::dim),
                      Text(title).font(Font::system(16, FontWeight::semibold)).foreground(Glass::ink),
                      Text(L("This page is not part of this build yet.")).font(Font::system(12.5)).foreground(Glass::dim),
                  })
        .frame(Frame::fill())
        .accessibilityElement(AccessibilityGrouping::combine);
}

} // namespace tessaly
