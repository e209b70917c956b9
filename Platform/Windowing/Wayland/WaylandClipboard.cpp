/*
 * Moves text between this process and other Wayland clients over file descriptors: a copy
 * publishes a data source and writes the kept text whenever a reader asks for it, a paste hands
 * the owner the write end of a pipe and collects what arrives. The listeners run while Wayland
 * events are dispatched and keep copySource, selectionOffer and offerTypes on Impl current; the
 * clipboard's methods act on that shared state without asking the compositor again. Primary
 * selection calls branch off to Impl's own functions first, and what the connection cannot serve
 * falls back to the base Clipboard. Nothing reaches other clients until bindDataDevice has found
 * both a manager and a seat.
 */
#include "Platform/Windowing/Wayland/WaylandClipboard.hpp"

#include "Platform/Windowing/Wayland/WaylandWindowServerImpl.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace tessaly::platform {

namespace wayland {

bool isTextType(const char* type) {
    for (const char* known : kTextTypes)
        if (std::strcmp(type, known) == 0) return true;
    return false;
}

// Takes over the descriptor and closes it however the writing ends, as the close is what tells the
// reader the text is complete. An empty text writes nothing and just closes.
void writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const auto count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        // A pipe may take less than it was given: of 100000 bytes with 65536 taken, the next turn
        // offers the remaining 34464.
        written += std::size_t(count);
    }
    ::close(fd);
}

// Closes the descriptor on every path. An empty string means the owner closed without writing,
// nullopt that the time ran out.
std::optional<std::string> readOffered(int fd) {
    std::string text;
    // One deadline for the whole transfer, not one per chunk, so an owner that trickles bytes
    // cannot hold the main thread longer.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // Also keeps a negative timeout from poll, which would take it as waiting without end.
        if (left.count() <= 0) break;
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, int(left.count())) <= 0) continue;
        char buffer[4096];
        const auto count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0)
            ended = true;
        else
            text.append(buffer, std::size_t(count));
    }
    ::close(fd);
    // Text cut off by the deadline is dropped whole rather than pasted in part.
    if (!ended) return std::nullopt;
    return text;
}

} // namespace wayland

namespace {

using Impl = WaylandWindowServer::Impl;
using wayland::isTextType;
using wayland::kTextTypes;
using wayland::writeAll;

const wl_data_source_listener kSourceListener{
    .target = [](void*, wl_data_source*, const char*) {},
    .send =
        [](void* data, wl_data_source*, const char* type, std::int32_t fd) {
            auto& impl = *static_cast<Impl*>(data);
            // Closing at once lets the reader see an end instead of waiting for a type that is not
            // on offer.
            if (!isTextType(type)) {
                ::close(fd);
                return;
            }
            writeAll(fd, impl.copiedText);
        },
    .cancelled =
        [](void* data, wl_data_source* source) {
            // Another client took the selection.
            auto& impl = *static_cast<Impl*>(data);
            if (impl.copySource == source) impl.copySource = nullptr;
            wl_data_source_destroy(source);
        },
    .dnd_drop_performed = [](void*, wl_data_source*) {},
    .dnd_finished = [](void*, wl_data_source*) {},
    .action = [](void*, wl_data_source*, std::uint32_t) {},
};

const wl_data_offer_listener kOfferListener{
    .offer =
        [](void* data, wl_data_offer* offer, const char* type) {
            auto& impl = *static_cast<Impl*>(data);
            // Types stay in the order the owner names them, and string() asks for the first. An
            // offer without text keeps an empty list.
            if (isTextType(type)) impl.offerTypes[offer].push_back(type);
        },
    .source_actions = [](void*, wl_data_offer*, std::uint32_t) {},
    .action = [](void*, wl_data_offer*, std::uint32_t) {},
};

const wl_data_device_listener kDeviceListener{
    .data_offer =
        [](void* data, wl_data_device*, wl_data_offer* offer) {
            auto& impl = *static_cast<Impl*>(data);
            // Makes an empty entry, so an offer that never names a text type is still found and
            // destroyed later.
            impl.offerTypes[offer];
            wl_data_offer_add_listener(offer, &kOfferListener, &impl);
        },
    .enter = [](void*, wl_data_device*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t,
                wl_data_offer*) {},
    .leave = [](void*, wl_data_device*) {},
    .motion = [](void*, wl_data_device*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
    .drop = [](void*, wl_data_device*) {},
    .selection =
        [](void* data, wl_data_device*, wl_data_offer* offer) {
            // The clipboard's new owner's offer (none: the clipboard is empty); drag offers,
            // which this application does not take, go with it.
            auto& impl = *static_cast<Impl*>(data);
            // With a null offer no key matches, so every entry goes. The proxy is destroyed before
            // the erase because the iterator holds it.
            for (auto it = impl.offerTypes.begin(); it != impl.offerTypes.end();) {
                if (it->first == offer) {
                    ++it;
                    continue;
                }
                wl_data_offer_destroy(it->first);
                it = impl.offerTypes.erase(it);
            }
            impl.selectionOffer = offer;
        },
};

} // namespace

// Does nothing until both globals are there, and nothing again once the device exists, so it can
// be called as each one appears.
void Impl::bindDataDevice() {
    if (dataDevice || !dataDeviceManager || !seat) return;
    dataDevice = wl_data_device_manager_get_data_device(dataDeviceManager, seat);
    wl_data_device_add_listener(dataDevice, &kDeviceListener, this);
}

void Impl::releaseDataDevice() {
    if (copySource) wl_data_source_destroy(copySource);
    for (auto& [offer, types] : offerTypes)
        wl_data_offer_destroy(offer);
    offerTypes.clear();
    if (dataDevice) wl_data_device_release(dataDevice);
    if (dataDeviceManager) wl_data_device_manager_destroy(dataDeviceManager);
    // Cleared pointers make a second call harmless, and a null dataDevice sends later copies and
    // pastes to the base Clipboard.
    copySource = nullptr, selectionOffer = nullptr, dataDevice = nullptr,
    dataDeviceManager = nullptr;
}

WaylandClipboard::WaylandClipboard(std::weak_ptr<WaylandWindowServer> server,
                                   WaylandWindowServer::Impl& impl)
    : mServer(std::move(server)), mImpl(&impl) {}

WaylandClipboard::~WaylandClipboard() = default;

void WaylandClipboard::setString(std::string text, Selection selection) {
    // Holds the server for the length of the call. The conditions below test it before they read
    // through mImpl, a plain pointer that does not keep its target alive.
    const auto server = mServer.lock();
    if (selection == Selection::primary && server && !mImpl->lost && mImpl->offerPrimary(text))
        return;
    if (selection == Selection::primary || !server || !mImpl->dataDevice || mImpl->lost) {
        Clipboard::setString(std::move(text), selection);
        return;
    }
    auto& impl = *mImpl;
    if (impl.copySource) wl_data_source_destroy(impl.copySource);
    // In place before the selection is announced, as the send callback reads it from here, once
    // for each reader that asks.
    impl.copiedText = std::move(text);
    impl.copySource = wl_data_device_manager_create_data_source(impl.dataDeviceManager);
    wl_data_source_add_listener(impl.copySource, &kSourceListener, &impl);
    for (const char* type : kTextTypes)
        wl_data_source_offer(impl.copySource, type);
    wl_data_device_set_selection(impl.dataDevice, impl.copySource, impl.lastInputSerial);
    wl_display_flush(impl.display);
}

std::optional<std::string> WaylandClipboard::string(Selection selection) const {
    const auto server = mServer.lock();
    if (selection == Selection::primary && server && !mImpl->lost && mImpl->primaryDevice)
        return mImpl->readPrimary();
    if (selection == Selection::primary || !server || !mImpl->dataDevice || mImpl->lost)
        return Clipboard::string(selection);
    auto& impl = *mImpl;
    // The selection as the compositor last said (it tells each change as it happens, and the
    // current one whenever a window of ours gets the keyboard). No roundtrip here: a paste is
    // asked for while a key event is being handled, and events must not be handled within it.
    if (impl.copySource) return impl.copiedText;
    if (!impl.selectionOffer) return std::nullopt;
    const auto found = impl.offerTypes.find(impl.selectionOffer);
    if (found == impl.offerTypes.end() || found->second.empty()) return std::nullopt;
    int pipe[2] = {-1, -1};
    if (pipe2(pipe, O_CLOEXEC) != 0) return std::nullopt;
    // libwayland duplicates the descriptor when it queues the request, so our write end can be
    // closed before the flush. Left open, it would keep readOffered from ever seeing the end of
    // the text.
    wl_data_offer_receive(impl.selectionOffer, found->second.front().c_str(), pipe[1]);
    ::close(pipe[1]);
    // Without the flush the request could sit in our own buffer while readOffered blocks, and the
    // wait would run out.
    wl_display_flush(impl.display);
    // The owner writes the text straight into the pipe; one that does not answer within a
    // second gives nothing.
    return wayland::readOffered(pipe[0]);
}

// The base Clipboard is emptied first, whatever state the connection is in; only then is the
// selection withdrawn from the compositor, by setting a null source.
void WaylandClipboard::clear() {
    Clipboard::clear();
    auto& impl = *mImpl;
    if (!mServer.lock() || !impl.dataDevice || impl.lost) return;
    if (impl.copySource) wl_data_source_destroy(impl.copySource);
    impl.copySource = nullptr;
    impl.copiedText.clear();
    wl_data_device_set_selection(impl.dataDevice, nullptr, impl.lastInputSerial);
    wl_display_flush(impl.display);
}

} // namespace tessaly::platform
