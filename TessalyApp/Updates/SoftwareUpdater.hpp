#pragma once

#include "Platform/Foundation/HttpClient.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyApp/Updates/UpdateArchive.hpp"
#include "TessalyApp/Updates/UpdateFeed.hpp"
#include "TessalyApp/Updates/UpdateUserDriver.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaly::platform {
class MainLoop;
class SerialWorker;
class Timer;
} // namespace tessaly::platform

namespace tessaly {

// The updater cannot run with its configuration (a feed that is not https, a key that is not 32
// bytes).
struct SoftwareUpdaterError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keeps an installed tessaly current from a signed update feed. It reads the feed (https only),
// offers the newest release newer than the running one, downloads its archive with progress,
// checks the archive's length and Ed25519 signature before anything is unpacked, unpacks it beside
// the install, swaps the new install in with one atomic exchange of the two folders, and
// relaunches the new program. A failure at any step leaves the running install untouched. The
// feed is not signed, so its archive length is held to a fixed bound before anything is asked of
// the server, and the signed archive is unpacked under limits of its own (see UpdateArchive). An
// install the user cannot write (a distribution package) gets information-only offers that say
// to update through the package manager.
//
// Every step is reported to the user driver; the flags are observable. Main thread only; the
// transfers and the unpacking run elsewhere and report back on the main loop.
class SoftwareUpdater final : public platform::ObservableObject,
                              public std::enable_shared_from_this<SoftwareUpdater> {
public:
    static constexpr std::string_view kAutomaticallyChecks = "update.automaticallyChecks";
    static constexpr std::string_view kAutomaticallyDownloads = "update.automaticallyDownloads";
    static constexpr std::string_view kLastCheck = "update.lastCheckDate";
    static constexpr std::string_view kSkippedVersion = "update.skippedVersion";
    static constexpr double kCheckInterval = 86'400;

    struct Configuration {
        std::string feedURL;
        std::vector<std::uint8_t> publicKey; // Ed25519, 32 bytes
        std::string currentVersion;
        // The install prefix (holding bin/tessaly); none for a build that is not installed.
        std::optional<std::filesystem::path> installFolder;
        std::filesystem::path executable = "bin/tessaly"; // inside the install
        platform::HttpClientConfiguration http;
        // Replaces the running program with the new one; returns only when it could not (tests
        // return false and the updater then reports the install as done without a relaunch).
        std::function<bool(const std::filesystem::path& executable)> relaunch;
        // The largest archive downloaded: a feed announcing more is refused before the download,
        // and no more than this ever reaches the disk.
        std::uint64_t maximumArchiveSize = std::uint64_t{1} << 31;
        UpdateArchive::Limits unpackLimits;
    };

    SoftwareUpdater(Configuration configuration, UpdateUserDriver& driver, platform::MainLoop& loop,
                    platform::UserDefaults defaults);
    ~SoftwareUpdater() override;

    // Starts the schedule of automatic checks. Throws SoftwareUpdaterError for a configuration
    // it cannot use.
    void start();
    // A check the user asked for: every step shows.
    void checkForUpdates();
    // A check of the schedule: shows only an update that was found.
    void checkInBackground();

    bool canCheck() const { return mCanCheck; }
    bool automaticallyChecks() const { return mAutomaticallyChecks; }
    bool automaticallyDownloads() const { return mAutomaticallyDownloads; }
    void setAutomaticallyChecks(bool value);
    void setAutomaticallyDownloads(bool value);
    platform::Publisher<bool> canCheckPublisher() const { return mCanCheck.publisher(); }
    platform::Publisher<bool> automaticallyChecksPublisher() const { return mAutomaticallyChecks.publisher(); }
    platform::Publisher<bool> automaticallyDownloadsPublisher() const { return mAutomaticallyDownloads.publisher(); }

    // Whether the install can be replaced by this user.
    bool canInstall() const;
    // The folder an update is downloaded and unpacked into, beside the install.
    std::filesystem::path stagingFolder() const;

private:
    struct Session;

    void check(bool userInitiated);
    void feedArrived(const platform::HttpResult& result);
    void offer(UpdateItem item);
    void fetchReleaseNotes(const std::string& url);
    void answered(UpdateChoice choice);
    void download();
    void downloaded(const platform::HttpResult& result);
    void extract();
    void verified(bool valid, const std::string& problem);
    void extracted(const std::optional<std::string>& problem);
    void readyAnswered(UpdateChoice choice);
    void install();
    void fail(const std::string& message);
    void finish();
    void setCanCheck(bool value) { mCanCheck = value; }

    Configuration mConfiguration;
    UpdateUserDriver& mDriver;
    platform::MainLoop& mLoop;
    platform::UserDefaults mDefaults;
    platform::Published<bool> mCanCheck{*this, false};
    platform::Published<bool> mAutomaticallyChecks{*this, false};
    platform::Published<bool> mAutomaticallyDownloads{*this, false};
    bool mStarted = false;
    std::shared_ptr<platform::Timer> mTimer;
    std::unique_ptr<platform::HttpClient> mClient;
    // Checks signatures and unpacks archives, away from the main thread.
    std::shared_ptr<platform::SerialWorker> mWorkQueue;
    std::unique_ptr<Session> mSession;
};

} // namespace tessaly
