#include "Platform/Windowing/DoubleClickSettings.hpp"

#include <gio/gio.h>

namespace tessaly::platform {

namespace {

// Times and distances no desktop would set (a garbled property, a zero) are passed over.
bool reasonableTime(int milliseconds) { return milliseconds >= 50 && milliseconds <= 5000; }
bool reasonableDistance(int pixels) { return pixels >= 1 && pixels <= 200; }

} // namespace

DoubleClickSettings DoubleClickSettings::from(std::optional<int> xsettingsTime, std::optional<int> xsettingsDistance,
                                              std::optional<int> gnomeTime, double scale) {
    DoubleClickSettings settings;
    if (xsettingsTime && reasonableTime(*xsettingsTime)) settings.interval = *xsettingsTime / 1000.0;
    else if (gnomeTime && reasonableTime(*gnomeTime)) settings.interval = *gnomeTime / 1000.0;
    if (xsettingsDistance && reasonableDistance(*xsettingsDistance))
        settings.distance = *xsettingsDistance / (scale > 0 ? scale : 1);
    return settings;
}

std::optional<int> DoubleClickSettings::gnomeTime() {
    constexpr const char* kSchema = "org.gnome.desktop.peripherals.mouse";
    constexpr const char* kKey = "double-click";
    // Looked up first: GSettings ends the process when asked for a schema or key it lacks.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
    if (!schema) return std::nullopt;
    const bool hasKey = g_settings_schema_has_key(schema, kKey);
    g_settings_schema_unref(schema);
    if (!hasKey) return std::nullopt;
    GSettings* settings = g_settings_new(kSchema);
    const int value = g_settings_get_int(settings, kKey);
    g_object_unref(settings);
    return value;
}

} // namespace tessaly::platform
