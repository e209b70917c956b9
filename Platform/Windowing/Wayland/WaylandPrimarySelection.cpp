// The primary selection of the seat (zwp_primary_selection_device_v1): text selected in a field
// of ours is offered to every client until another one selects something, and a middle click
// pastes what another client selected.

#include "Platform/Windowing/Wayland/WaylandWindowServerImpl.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace tessaly::platform {

namespace {

using Impl = WaylandWindowServer::Impl;

const zwp_primary_selection_source_v1_listener kSourceListener{
    .send =
        [](void* data, zwp_primary_selection_source_v1*, const char* type, std::int32_t fd) {
            auto& impl = *static_cast<Impl*>(data);
            if (!wayland::isTextType(type)) {
                ::close(fd);
                return;
            }
            wayland::writeAll(fd, impl.primaryText);
        },
    .cancelled =
        [](void* data, zwp_primary_selection_source_v1* source) {
            // Another client selected something.
            auto& impl = *static_cast<Impl*>(data);
            if (impl.primarySource == source) impl.primarySource = nullptr;
            zwp_primary_selection_source_v1_destroy(source);
        },
};

const zwp_primary_selection_offer_v1_listener kOfferListener{
    .offer =
        [](void* data, zwp_primary_selection_offer_v1* offer, const char* type) {
            auto& impl = *static_cast<Impl*>(data);
            if (wayland::isTextType(type)) impl.primaryOfferTypes[offer].push_back(type);
        },
};

const zwp_primary_selection_device_v1_listener kDeviceListener{
    .data_offer =
        [](void* data, zwp_primary_selection_device_v1*, zwp_primary_selection_offer_v1* offer) {
            auto& impl = *static_cast<Impl*>(data);
            impl.primaryOfferTypes[offer];
            zwp_primary_selection_offer_v1_add_listener(offer, &kOfferListener, &impl);
        },
    .selection =
        [](void* data, zwp_primary_selection_device_v1*, zwp_primary_selection_offer_v1* offer) {
            // The new owner's offer (none: nothing is selected); earlier offers go.
            auto& impl = *static_cast<Impl*>(data);
            for (auto it = impl.primaryOfferTypes.begin(); it != impl.primaryOfferTypes.end();) {
                if (it->first == offer) {
                    ++it;
                    continue;
                }
                zwp_primary_selection_offer_v1_destroy(it->first);
                it = impl.primaryOfferTypes.erase(it);
            }
            impl.primaryOffer = offer;
        },
};

} // namespace

void Impl::bindPrimaryDevice() {
    if (primaryDevice || !primaryManager || !seat) return;
    primaryDevice = zwp_primary_selection_device_manager_v1_get_device(primaryManager, seat);
    zwp_primary_selection_device_v1_add_listener(primaryDevice, &kDeviceListener, this);
}

void Impl::releasePrimaryDevice() {
    if (primarySource) zwp_primary_selection_source_v1_destroy(primarySource);
    for (auto& [offer, types] : primaryOfferTypes)
        zwp_primary_selection_offer_v1_destroy(offer);
    primaryOfferTypes.clear();
    if (primaryDevice) zwp_primary_selection_device_v1_destroy(primaryDevice);
    if (primaryManager) zwp_primary_selection_device_manager_v1_destroy(primaryManager);
    primarySource = nullptr, primaryOffer = nullptr, primaryDevice = nullptr,
    primaryManager = nullptr;
}

// The compositor takes the selection on the heels of an input event of ours (the press or key
// that selected the text).
bool Impl::offerPrimary(std::string text) {
    if (!primaryDevice) return false;
    if (primarySource) zwp_primary_selection_source_v1_destroy(primarySource);
    primaryText = std::move(text);
    primarySource = zwp_primary_selection_device_manager_v1_create_source(primaryManager);
    zwp_primary_selection_source_v1_add_listener(primarySource, &kSourceListener, this);
    for (const char* type : wayland::kTextTypes)
        zwp_primary_selection_source_v1_offer(primarySource, type);
    zwp_primary_selection_device_v1_set_selection(primaryDevice, primarySource, lastInputSerial);
    wl_display_flush(display);
    return true;
}

// As the compositor last said; no roundtrip here, for the same reason as the clipboard's paste.
std::optional<std::string> Impl::readPrimary() {
    if (primarySource) return primaryText;
    if (!primaryOffer) return std::nullopt;
    const auto found = primaryOfferTypes.find(primaryOffer);
    if (found == primaryOfferTypes.end() || found->second.empty()) return std::nullopt;
    int pipe[2] = {-1, -1};
    if (pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
    zwp_primary_selection_offer_v1_receive(primaryOffer, found->second.front().c_str(), pipe[1]);
    ::close(pipe[1]);
    wl_display_flush(display);
    return wayland::readOffered(pipe[0]);
}

} // namespace tessaly::platform
