/*
 * Builds the uninstall confirmation from a plan asked for at each build, and runs a freshly asked
 * plan when Uninstall is pressed. A refusal or a failed run is written to view state, which brings
 * the reason into the card on the next build.
 */
#include "TessalyApp/SettingsWindow/UninstallDialog.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassButtonStyle.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/SettingsWindow/ProMotionDialog.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"

namespace tessaly {

using namespace platform;

// The first three rows appear for every plan; the last two depend on what it holds. An empty
// `trash` and an empty `leftBehind` give three rows, both filled give five.
std::vector<std::string> UninstallDialog::checklist(const std::optional<Uninstaller::Plan>& plan) {
    if (!plan) return {};
    std::vector<std::string> rows = {L("Puts back the desktop picture you had before tessaly"),
                                     L("Stops tessaly opening at login"),
                                     L("Deletes its downloaded wallpapers and its settings")};
    if (!plan->trash.empty()) rows.push_back(L("Moves tessaly to the Trash"));
    // Shown as the plan words it, without passing through L() here.
    if (!plan->leftBehind.empty()) rows.push_back(plan->leftBehind);
    return rows;
}

AnyView UninstallDialog::body(ViewContext& cx) const {
    cx.observe(*settings);
    // The card's appearance is read from these settings, so a change there has to build the dialog
    // again.
    auto failure = cx.state<std::string>("");
    // Kept in view state because this struct holds only its inputs; a message stored in a local
    // would be gone at the next build.
    const auto isPresented = this->isPresented;
    const auto uninstaller = this->uninstaller;
    // A missing hook and a hook without a `plan` function both count as no plan, which leaves the
    // checklist empty and Uninstall disabled.
    const auto plan = uninstaller && uninstaller->plan ? uninstaller->plan() : std::nullopt;
    const auto close = [isPresented] { isPresented.set(false); };
    const auto uninstall = [uninstaller, failure] {
        // Asked again at the press: the plan read for the checklist may be out of date by then.
        const auto plan = uninstaller && uninstaller->plan ? uninstaller->plan() : std::nullopt;
        // Reached when there was a plan at build time but none now. It also guards the use of
        // `uninstaller` below, since a plan can only come from a hook that exists.
        if (!plan) {
            failure.set(L("tessaly cannot work out which files are its own, so it removes nothing."));
            return;
        }
        const auto outcome = Uninstaller::run(*plan, uninstaller->services);
        // Success changes nothing in the dialog here; only a failure leaves a message.
        if (!outcome.succeeded) failure.set(outcome.message);
    };

    std::vector<AnyView> rows;
    for (const auto& text : checklist(plan))
        rows.push_back(HStack(VAlign::firstTextBaseline, 8,
                              {
                                  Symbol("checkmark").font(Font::system(10, FontWeight::bold)).foreground(Glass::dim),
                                  Text(text).font(Font::system(13)).foreground(Glass::ink).fixedSize(Axes::vertical),
                              }));
    std::vector<AnyView> column = {
        Text(L("Uninstall tessaly?")).font(Font::system(16, FontWeight::bold)).foreground(Glass::ink).accessibilityHeader(),
        VStack(HAlign::leading, 8, std::move(rows)),
    };
    // Placed between the checklist and the buttons, and left out while there is no message so that
    // the column has no empty row.
    if (!failure.get().empty())
        column.push_back(Text(failure.get()).font(Font::system(12.5, FontWeight::medium)).foreground(Glass::accent).fixedSize(Axes::vertical));
    column.push_back(HStack(VAlign::center, 10,
                            {
                                Spacer(),
                                Button(L("Cancel"), close)
                                    .style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::secondary, .height = 36})
                                    .cancelAction(),
                                AnyView(Button(L("Uninstall"), uninstall)
                                            .style(GlassButtonStyle{.kind = GlassButtonStyle::Kind::primary, .height = 36}))
                                    .disabled(!plan),
                            })
                         .padding({.top = 4}));
    // Takes the same `close` as Cancel, so both ways out just clear `isPresented` and remove
    // nothing.
    return modalCard(VStack(HAlign::leading, 16, std::move(column)), 460, "Uninstall tessaly", settings->darkAppearance(),
                     close);
}

} // namespace tessaly
