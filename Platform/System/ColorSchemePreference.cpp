#include "Platform/System/ColorSchemePreference.hpp"

#include "Platform/Foundation/DBusConnection.hpp"

#include <systemd/sd-bus.h>

#include <cstring>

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
    std::shared_ptr<DBusConnection> bus;
    sd_bus_slot* slot = nullptr;
    ColorSchemePreference* owner = nullptr;
    ~Impl() {
        if (slot) sd_bus_slot_unref(slot);
    }
};

ColorSchemePreference::Scheme ColorSchemePreference::fromPortalValue(std::uint32_t value) {
    if (value == 1) return Scheme::dark;
    if (value == 2) return Scheme::light;
    return Scheme::noPreference;
}

ColorSchemePreference::ColorSchemePreference(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
ColorSchemePreference::~ColorSchemePreference() = default;

std::shared_ptr<ColorSchemePreference> ColorSchemePreference::make(std::shared_ptr<DBusConnection> bus) {
    if (!bus) return nullptr;
    std::optional<std::uint32_t> value;
    for (const char* method : {"ReadOne", "Read"}) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::uint32_t number = 0;
        if (sd_bus_call_method(bus->bus(), kPortal, kPath, kSettings, method, &error, &reply, "ss", kNamespace, kKey) >=
                0 &&
            readNumber(reply, number))
            value = number;
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (value) break;
    }
    if (!value) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->bus = bus;
    auto preference = std::make_shared<ColorSchemePreference>(std::move(impl));
    preference->mCurrent = fromPortalValue(*value);
    preference->mImpl->owner = preference.get();
    sd_bus_match_signal(
        bus->bus(), &preference->mImpl->slot, kPortal, kPath, kSettings, "SettingChanged",
        [](sd_bus_message* message, void* data, sd_bus_error*) -> int {
            auto* self = static_cast<ColorSchemePreference*>(data);
            const char* space = nullptr;
            const char* key = nullptr;
            std::uint32_t number = 0;
            if (sd_bus_message_read(message, "ss", &space, &key) < 0 || !space || !key) return 0;
            if (std::strcmp(space, kNamespace) != 0 || std::strcmp(key, kKey) != 0) return 0;
            if (!readNumber(message, number)) return 0;
            self->mCurrent = fromPortalValue(number);
            if (self->onChange) self->onChange(self->mCurrent);
            return 0;
        },
        preference.get());
    return preference;
}

} // namespace tessaly::platform
