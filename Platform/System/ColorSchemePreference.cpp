#include "Platform/System/ColorSchemePreference.hpp"

#include "Platform/Foundation/DBusConnection.hpp"

#include <systemd/sd-bus.h>

#include <cstring>
#include <utility>

namespace tessaly::platform {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Reads a "u" that may sit inside one or two variants (Read wraps its answer once more than
// ReadOne does).
bool readNumber(sd_bus_message* message, std::uint32_t& value) {
    for (int depth = 0; depth < 3; ++depth) {
        char type = 0;
        const char* contents = nullptr;
        if (sd_bus_message_peek_type(message, &type, &contents) <= 0) return false;
        if (type == 'u') return sd_bus_message_read(message, "u", &value) >= 0;
        if (type != 'v' || sd_bus_message_enter_container(message, 'v', contents) < 0) return false;
    }
    return false;
}

} // namespace

struct ColorSchemePreference::Impl {
    std::shared_ptr<DBusConnection> bus; // outlives the slots, which go first
    DBusSlot changes;
    DBusSlot request;

    // Asks the portal for the setting with `method` ("ReadOne", or "Read" of an older portal).
    void ask(ColorSchemePreference& owner, const char* method) {
        sd_bus_message* call = nullptr;
        if (sd_bus_message_new_method_call(bus->bus(), &call, kPortal, kPath, kSettings, method) >= 0 &&
            sd_bus_message_append(call, "ss", kNamespace, kKey) >= 0) {
            const bool readOne = std::strcmp(method, "ReadOne") == 0;
            request = bus->callAsync(call, [&owner, readOne](sd_bus_message* reply) {
                auto& impl = *owner.mImpl;
                std::uint32_t number = 0;
                if (readOne && sd_bus_message_is_method_error(reply, SD_BUS_ERROR_UNKNOWN_METHOD)) {
                    impl.ask(owner, "Read");
                    return;
                }
                impl.request.reset();
                // Taken only where nothing newer came meanwhile: a change the portal announced
                // while the answer was on its way is the later value.
                if (!sd_bus_message_is_method_error(reply, nullptr) && readNumber(reply, number) && !owner.mHasAnswer)
                    owner.take(number);
            });
        }
        sd_bus_message_unref(call);
    }
};

ColorSchemePreference::Scheme ColorSchemePreference::fromPortalValue(std::uint32_t value) {
    if (value == 1) return Scheme::dark;
    if (value == 2) return Scheme::light;
    return Scheme::noPreference;
}

ColorSchemePreference::ColorSchemePreference(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
ColorSchemePreference::~ColorSchemePreference() = default;

void ColorSchemePreference::take(std::uint32_t portalValue) {
    mCurrent = fromPortalValue(portalValue);
    mHasAnswer = true;
    if (onChange) onChange(mCurrent);
}

std::shared_ptr<ColorSchemePreference> ColorSchemePreference::make(std::shared_ptr<DBusConnection> bus) {
    if (!bus) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->bus = std::move(bus);
    auto preference = std::make_shared<ColorSchemePreference>(std::move(impl));
    auto& self = *preference;
    // The match goes to the bus before the question: no change between the answer and the match
    // is missed. The slots live in the preference, so their handlers never outlive it.
    self.mImpl->changes =
        self.mImpl->bus->matchSignal(kPortal, kPath, kSettings, "SettingChanged", [&self](sd_bus_message* message) {
            const char* space = nullptr;
            const char* key = nullptr;
            std::uint32_t number = 0;
            if (sd_bus_message_read(message, "ss", &space, &key) < 0 || !space || !key) return;
            if (std::strcmp(space, kNamespace) != 0 || std::strcmp(key, kKey) != 0) return;
            if (readNumber(message, number)) self.take(number);
        });
    self.mImpl->ask(self, "ReadOne");
    return preference;
}

} // namespace tessaly::platform
