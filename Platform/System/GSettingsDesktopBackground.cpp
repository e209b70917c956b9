#include "Platform/System/GSettingsDesktopBackground.hpp"

#include "Platform/Foundation/SerialWorker.hpp"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tessaly::platform {

namespace {
constexpr const char* kPictureKey = "picture-uri";
constexpr const char* kDarkPictureKey = "picture-uri-dark";

std::string stringOf(GSettings* settings, const char* key) {
    gchar* value = g_settings_get_string(settings, key);
    std::string text = value ? value : "";
    g_free(value);
    return text;
}
} // namespace

// How long the last write may still take to reach the backend once the setting goes (the
// application quits, having given the user's picture back).
constexpr auto kLastFlushLimit = std::chrono::milliseconds(500);

// The flushes handed to the worker and not done yet.
struct Flushes {
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;
};

struct GSettingsDesktopBackground::Impl {
    GSettings* settings = nullptr;
    // Flushes writes to the backend (dconf's service, over D-Bus), which may not answer for long:
    // never on the main thread, never waited for beyond kLastFlushLimit.
    SerialWorker flusher{"tessaly.gsettings", SerialWorkerEnd::leaveWork};
    std::shared_ptr<Flushes> flushes = std::make_shared<Flushes>();
    ~Impl() {
        {
            std::unique_lock lock(flushes->mutex);
            flushes->done.wait_for(lock, kLastFlushLimit, [&] { return flushes->pending == 0; });
        }
        if (settings) g_object_unref(settings);
    }
};

std::shared_ptr<GSettingsDesktopBackground> GSettingsDesktopBackground::make() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, std::string(kSchema).c_str(), TRUE);
    if (!schema) return nullptr;
    const bool complete = g_settings_schema_has_key(schema, kPictureKey) && g_settings_schema_has_key(schema, kDarkPictureKey);
    g_settings_schema_unref(schema);
    // Older schemas know no dark picture: those desktops are not the ones this is for.
    if (!complete) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->settings = g_settings_new(std::string(kSchema).c_str());
    if (!impl->settings) return nullptr;
    return std::make_shared<GSettingsDesktopBackground>(std::move(impl));
}

GSettingsDesktopBackground::GSettingsDesktopBackground(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

GSettingsDesktopBackground::~GSettingsDesktopBackground() = default;

std::optional<DesktopBackground> GSettingsDesktopBackground::background() const {
    return DesktopBackground{.pictureURI = stringOf(mImpl->settings, kPictureKey),
                             .pictureURIDark = stringOf(mImpl->settings, kDarkPictureKey)};
}

bool GSettingsDesktopBackground::setBackground(const DesktopBackground& background) {
    // Both keys change together, so the desktop never shows one new look and one old.
    g_settings_delay(mImpl->settings);
    const bool light = g_settings_set_string(mImpl->settings, kPictureKey, background.pictureURI.c_str());
    const bool dark = g_settings_set_string(mImpl->settings, kDarkPictureKey, background.pictureURIDark.c_str());
    g_settings_apply(mImpl->settings);
    {
        std::lock_guard lock(mImpl->flushes->mutex);
        ++mImpl->flushes->pending;
    }
    mImpl->flusher.async([flushes = mImpl->flushes] {
        g_settings_sync();
        std::lock_guard lock(flushes->mutex);
        --flushes->pending;
        flushes->done.notify_all();
    });
    return light && dark;
}

} // namespace tessaly::platform
