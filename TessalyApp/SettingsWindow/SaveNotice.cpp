/*
 * Tracks whether saving the settings is failing and draws the notice about it. report() takes each
 * result of the writer and raises or clears the notice when success and failure swap; dismiss()
 * hides it without forgetting the failure. The card observes the model, draws nothing while it is
 * hidden, and its OK button calls dismiss().
 */
#include "TessalyApp/SettingsWindow/SaveNotice.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/Transition.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/Glass/GlassSurface.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

// Compares just the presence of a failure, not its text. None then "disk full" shows the notice;
// after a dismissal a second "disk full" returns early and it stays hidden; none then clears both
// fields, so the next failure shows it again. While failures follow one another, failure() keeps
// the first reason.
void SaveNotice::report(const std::optional<std::string>& failure) {
    if (failure.has_value() == mFailure.has_value()) {
        // Still failing (perhaps for another reason): no news for the user.
        return;
    }
    // Sent before the fields change, as observers are told that a change is coming.
    objectWillChange.send();
    mFailure = failure;
    mShown = failure.has_value();
}

// mFailure stays set on purpose: report() needs it to see that a later failure is not a new one.
void SaveNotice::dismiss() {
    if (!mShown) return;
    objectWillChange.send();
    mShown = false;
}

AnyView SaveNoticeCard::body(ViewContext& cx) const {
    if (!notice) return EmptyView();
    // Observe before testing isShown(): a hidden card must be subscribed already, or a later
    // report() would not bring it up.
    cx.observe(*notice);
    if (!notice->isShown()) return EmptyView();
    // The button captures the raw pointer, so the notice has to outlive the card.
    auto* model = notice;
    const std::string reason = notice->failure().value_or("");
    const AnyView content =
        HStack(VAlign::center, 12,
               {Symbol("exclamationmark.triangle.fill").font(Font::system(16, FontWeight::semibold)).foreground(Glass::accent),
                VStack(HAlign::leading, 2,
                       {Text(L("Your settings could not be saved"))
                            .font(Font::system(12.5, FontWeight::semibold))
                            .foreground(Glass::ink)
                            .lineLimit(1),
                        Text(L("Changes stay while tessaly runs and are saved once the disk takes them again."))
                            .font(Font::system(11))
                            .foreground(Glass::dim)
                            .lineLimit(2),
                        Text(reason).font(Font::system(10.5)).foreground(Glass::dim).lineLimit(1)})
                    .frame({.maxWidth = kInfinity}, Align::leading()),
                AnyView(Button(L("OK"), [model] { model->dismiss(); }).style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::secondary}))
                    .accessibilityLabel(L("Dismiss the notice"))})
            .padding({.top = 12, .leading = 16, .bottom = 12, .trailing = 12})
            .frame({.width = 460});
    return glassSurface(content, 14, Glass::panel, 12)
        .accessibilityElement(AccessibilityGrouping::contain)
        .accessibilityLabel(L("Your settings could not be saved"))
        .transition(Transition::opacity());
}

} // namespace tessaly
