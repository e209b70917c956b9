#pragma once

#include "Platform/Observation/Cancellable.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly::platform {
class MainLoop;
class UserDefaults;
struct HttpClientConfiguration;
} // namespace tessaly::platform

namespace tessaly {

class GlassUserDriver;
class SoftwareUpdater;

// The application's wrapper around the updater (one per application environment): decides whether this build can update at
// all, starts the updater with the application's own user driver, mirrors its three flags for
// views to bind to, and checks on request. Main thread only.
class AppUpdater final : public platform::ObservableObject, public std::enable_shared_from_this<AppUpdater> {
public:
    AppUpdater();
    ~AppUpdater() override;

    // An https feed address and a Base64 key of exactly 32 bytes, both strings, in `info`.
    static bool isConfigured(const nlohmann::json& info);

    // What start() needs from the running program. Set once by the shell before start().
    struct Context {
        platform::MainLoop* loop = nullptr;
        std::optional<std::filesystem::path> installFolder; // none: not an installed build
        std::function<bool(const std::filesystem::path&)> relaunch;
        std::function<void()> activate; // brings the application to the front
    };
    void setContext(Context context) { mContext = std::move(context); }

    // Makes and starts the updater when `info` is configured (the build's information file when
    // none is given); later calls do nothing.
    void start();
    void start(const nlohmann::json& info, platform::UserDefaults defaults,
               const platform::HttpClientConfiguration& http);
    void checkForUpdates();

    bool canCheck() const { return mCanCheck; }
    bool automaticallyChecks() const { return mAutomaticallyChecks; }
    bool automaticallyDownloads() const { return mAutomaticallyDownloads; }
    void setAutomaticallyChecks(bool value);
    void setAutomaticallyDownloads(bool value);

    GlassUserDriver& userDriver() const { return *mUserDriver; }
    const std::shared_ptr<SoftwareUpdater>& updater() const { return mUpdater; }

private:
    platform::Published<bool> mCanCheck{*this, false};
    platform::Published<bool> mAutomaticallyChecks{*this, false};
    platform::Published<bool> mAutomaticallyDownloads{*this, false};
    std::shared_ptr<SoftwareUpdater> mUpdater;
    std::unique_ptr<GlassUserDriver> mUserDriver;
    std::vector<platform::Cancellable> mObservations;
    Context mContext;
};

} // namespace tessaly
