/*
 * Turns opening at login on or off through a replaceable service and translates the service's
 * status into the small state the settings show. A change is always followed by a fresh status
 * read unless it was refused or failed while switching on, so the answer reflects what the system
 * reports, not what was asked for.
 */
#include "TessalyApp/SettingsModels/LoginItem.hpp"

#include "TessalyApp/AppResources.hpp"
#include "TessalyApp/L.hpp"

#include <exception>

namespace tessaly::LoginItem {

namespace {

class AutostartService final : public LoginItemService {
public:
    explicit AutostartService(platform::AutostartLoginItem item) : mItem(std::move(item)) {}
    platform::LoginItemStatus status() const override { return mItem.status(); }
    void registerItem() override { mItem.registerEntry(); }
    void unregisterItem() override { mItem.unregisterEntry(); }

private:
    platform::AutostartLoginItem mItem;
};

} // namespace

LoginItemService& service() {
    // Built on the first call and kept for the rest of the process, so the executable path is read
    // once.
    static AutostartService instance(platform::AutostartLoginItem({
        .identifier = "app.tessaly.Tessaly",
        .name = "tessaly",
        .executable = AppResources::executablePath(),
    }));
    return instance;
}

bool isBundled() { return AppResources::isInstalled(); }

State state(platform::LoginItemStatus status) {
    switch (status) {
    case platform::LoginItemStatus::enabled: return State::on();
    case platform::LoginItemStatus::requiresApproval: return State::needsApproval();
    case platform::LoginItemStatus::notRegistered:
    case platform::LoginItemStatus::notFound: return State::off();
    }
    return State::off();
}

// Only switching on needs an installed build; switching off is passed on from a development build
// too. A registration that succeeds can still end as needsApproval, as the status decides.
State set(bool on, LoginItemService& service, bool bundled) {
    if (on) {
        if (!bundled)
            return State::unavailable(
                "Needs an installed tessaly: opening at login works for the installed app, not a development build.");
        try {
            service.registerItem();
        } catch (const std::exception& error) {
            return State::unavailable(L("The system did not allow it: %@", {error.what()}));
        }
    } else {
        try {
            service.unregisterItem();
        } catch (const std::exception&) {
            // A failed removal shows through the status read below.
        }
    }
    return state(service.status());
}

} // namespace tessaly::LoginItem
