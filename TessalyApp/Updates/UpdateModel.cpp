/*
 * Holds what the update window shows and words each step of an update. UpdateModel keeps the
 * phase, the offer and the button actions; the UpdateText functions are given phase, offer and
 * running version and return the texts, so they keep no state. Phases without a case of their own
 * fall to each switch's default.
 */
#include "TessalyApp/Updates/UpdateModel.hpp"

#include "Platform/Foundation/NumberFormatter.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using Case = UpdatePhase::Case;

// UpdateView picks its layout and height by this.
bool UpdatePhase::isTall() const {
    switch (which) {
    case Case::offer:
    case Case::downloading:
    case Case::preparing:
    case Case::ready:
    case Case::installing:
    case Case::releaseNotes: return true;
    default: return false;
    }
}

UpdateModel::UpdateModel(UpdatePhase phase, std::optional<UpdateOffer> offer, std::string current)
    : mPhase(*this, std::move(phase)), mOffer(*this, std::move(offer)), mCurrent(std::move(current)) {}

// The view draws a button only for an action that is set. Clearing redraws nothing by itself; the
// buttons change with the next redraw.
void UpdateModel::clearActions() {
    install = nullptr;
    later = nullptr;
    skip = nullptr;
    cancel = nullptr;
    done = nullptr;
}

namespace UpdateText {

std::string title(const UpdatePhase& phase, const std::optional<UpdateOffer>& offer, const std::string& current) {
    switch (phase.which) {
    case Case::checking: return L("Looking for updates…");
    case Case::installed: return L("Update installed");
    case Case::upToDate: return L("You're up to date");
    case Case::failed: return L("Couldn't check for updates");
    case Case::releaseNotes: return L("What's new in tessaly %@", {current});
    // The steps from offer to installing share this title; without an offer the running version
    // stands in.
    default: return L("tessaly %@ is here", {offer ? offer->version : current});
    }
}

std::optional<std::string> subtitle(const UpdatePhase& phase, const std::optional<UpdateOffer>& offer,
                                    const std::string& current) {
    switch (phase.which) {
    case Case::checking: return std::nullopt;
    case Case::installed:
    case Case::upToDate: return L("tessaly %@ is the newest version.", {current});
    case Case::failed: return phase.message;
    case Case::releaseNotes: return L("The notes that came with the version you have.");
    default: return L("You have %@. Your settings stay as they are.", {offer ? offer->current : current});
    }
}

// None makes the footer show the automatic-install switch in place of a status line.
std::optional<std::string> status(const UpdatePhase& phase) {
    switch (phase.which) {
    case Case::downloading: return L("Downloading the update");
    case Case::preparing: return L("Getting it ready");
    case Case::ready: return L("Ready to install");
    case Case::installing: return L("Installing…");
    default: return std::nullopt;
    }
}

std::string percent(double fraction) {
    // Made for each call, so a changed locale shows at once.
    return platform::NumberFormatter(platform::NumberFormatter::Style::percent).format(fraction);
}

} // namespace UpdateText

} // namespace tessaly
