/*
 * Decides from the build's information whether updating is possible and, if so, creates the
 * updater and keeps three observable flags in step with it. The context must be set before
 * start(), and the object must be owned by a shared_ptr, since the mirrors reach it through
 * weak_from_this(). Flag changes travel from the updater's publishers through the main loop to the
 * mirrors, while the setters write the mirror first and then the updater.
 */
#include "TessalyApp/Updates/AppUpdater.hpp"

#include "Platform/Foundation/Hashing.hpp"
#include "Platform/Foundation/HttpClient.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TessalyApp/Updates/BuildInfo.hpp"
#include "TessalyApp/Updates/GlassUserDriver.hpp"
#include "TessalyApp/Updates/SoftwareUpdater.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tessaly {

namespace {

// A missing key and a value of another type both give none, so callers need no type check of their
// own.
std::optional<std::string> string(const nlohmann::json& info, std::string_view key) {
    const auto found = info.find(std::string(key));
    if (found == info.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Standard Base64 only: no white space or line breaks.
std::optional<std::vector<std::uint8_t>> strictBase64(const std::string& text) {
    // The parameter is unsigned char because std::isalnum is undefined for negative values, which
    // a plain char can hold.
    const bool plain = std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '/' || c == '=';
    });
    if (!plain || text.size() % 4 != 0) return std::nullopt;
    return platform::Hashing::base64Decode(text);
}

} // namespace

AppUpdater::AppUpdater() : mUserDriver(std::make_unique<GlassUserDriver>()) {}

// Defined here, where GlassUserDriver is a complete type, as the unique_ptr member needs for
// deletion.
AppUpdater::~AppUpdater() = default;

bool AppUpdater::isConfigured(const nlohmann::json& info) {
    if (!info.is_object() || info.empty()) return false;
    const auto feed = string(info, BuildInfo::kUpdateFeed);
    const auto key = string(info, BuildInfo::kUpdatePublicKey);
    if (!feed || !key || !UpdateFeed::isHttps(*feed) || !feed->starts_with("https://")) return false;
    const auto bytes = strictBase64(*key);
    // A key of 32 bytes is 44 Base64 characters: ten groups of four for 30 bytes, and a padded
    // group for the last two.
    return bytes && bytes->size() == 32;
}

void AppUpdater::start() {
    start(BuildInfo::dictionary(), platform::UserDefaults::standard(), {});
}

void AppUpdater::start(const nlohmann::json& info, platform::UserDefaults defaults,
                       const platform::HttpClientConfiguration& http) {
    // An existing updater makes this a repeat call. A call that stops here or at the next check
    // leaves mUpdater null, so a later one can still succeed.
    if (mUpdater || !mContext.loop) return;
    if (!isConfigured(info)) return;
    auto& loop = *mContext.loop;
    // The optionals are dereferenced unchecked because isConfigured() has just found both strings
    // and decoded the key.
    SoftwareUpdater::Configuration configuration{
        .feedURL = *string(info, BuildInfo::kUpdateFeed),
        .publicKey = *strictBase64(*string(info, BuildInfo::kUpdatePublicKey)),
        .currentVersion = BuildInfo::version(),
        .installFolder = mContext.installFolder,
        .http = http,
        .relaunch = mContext.relaunch,
    };
    // Must come before the next line, which moves the configuration away.
    mUserDriver->setCurrentVersion(configuration.currentVersion);
    mUpdater = std::make_shared<SoftwareUpdater>(std::move(configuration), *mUserDriver, loop, std::move(defaults));

    // The mirrors take the updater's values on the main loop's next turn, never inside start().
    std::weak_ptr<AppUpdater> weak = weak_from_this();
    // Builds a sink for one flag from a pointer to the mirror and a pointer to the updater's
    // getter. The sink ignores the value it is handed and reads the getter on the later turn, so
    // the mirror gets the latest state. The weak pointer keeps a queued turn from prolonging this
    // object's life.
    const auto mirror = [weak, loop = loop.handle()](platform::Published<bool> AppUpdater::*property,
                                                     bool (SoftwareUpdater::*read)() const) {
        return [weak, loop, property, read](bool) {
            loop.async([weak, property, read] {
                auto self = weak.lock();
                if (!self || !self->mUpdater) return;
                const bool value = ((*self->mUpdater).*read)();
                // Equal values are not set again, as when a setter below has already written the
                // mirror.
                if ((self.get()->*property).get() != value) (self.get()->*property).set(value);
            });
        };
    };
    // The sinks are attached before mUpdater->start(), so changes made while starting reach the
    // mirrors too.
    mObservations.push_back(mUpdater->canCheckPublisher().sink(mirror(&AppUpdater::mCanCheck, &SoftwareUpdater::canCheck)));
    mObservations.push_back(mUpdater->automaticallyChecksPublisher().sink(
        mirror(&AppUpdater::mAutomaticallyChecks, &SoftwareUpdater::automaticallyChecks)));
    mObservations.push_back(mUpdater->automaticallyDownloadsPublisher().sink(
        mirror(&AppUpdater::mAutomaticallyDownloads, &SoftwareUpdater::automaticallyDownloads)));
    try {
        mUpdater->start();
    } catch (const SoftwareUpdaterError& error) {
        platform::Log("quaystone.tessaly", "updates").error(std::string("tessaly: the updater did not start: ") + error.what());
    }
}

// The mirror changes at once, so bound views need not wait for the loop. Without an updater the
// value stays in the mirror alone.
void AppUpdater::setAutomaticallyChecks(bool value) {
    mAutomaticallyChecks = value;
    if (mUpdater && mUpdater->automaticallyChecks() != value) mUpdater->setAutomaticallyChecks(value);
}

void AppUpdater::setAutomaticallyDownloads(bool value) {
    mAutomaticallyDownloads = value;
    if (mUpdater && mUpdater->automaticallyDownloads() != value) mUpdater->setAutomaticallyDownloads(value);
}

void AppUpdater::checkForUpdates() {
    if (!mUpdater) return;
    if (mContext.activate) mContext.activate();
    mUpdater->checkForUpdates();
}

} // namespace tessaly
