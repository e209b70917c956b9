#pragma once

#include "Platform/Foundation/HttpClient.hpp"
#include "Platform/Foundation/ObserverToken.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyApp/Telemetry/DesktopTally.hpp"
#include "TessalyApp/Telemetry/UsageReport.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {
class MainLoop;
class NotificationCenter;
class Timer;
} // namespace tessaly::platform

namespace tessaly {

// Sends at most one anonymous usage report per local calendar day while sharing is on (it is on
// by default), with how long each wallpaper or the live sky was on the desktop since the last
// delivered report. All its state lives in the user defaults under "telemetry.".
//
// Where reports go: "telemetry.endpoint" when it is set (and then only when it is an https
// address: a malformed or empty value sends nothing and never falls back), else the receiver the
// packaging wrote into the build's information file. There is no built-in receiver. Main thread
// only; the network transfer runs on the HTTP client's thread and reports back on the main loop.
class UsageReporter final : public platform::ObservableObject,
                            public std::enable_shared_from_this<UsageReporter> {
public:
    using Snapshot = std::function<std::optional<UsageReport>()>;
    // Delivers one report; calls back on the main loop with true when it was delivered.
    using Send = std::function<void(const UsageReport&, std::function<void(bool)>)>;

    static constexpr std::string_view kShareUsage = "telemetry.shareUsage";
    static constexpr std::string_view kDesktopTally = "telemetry.desktopTally";
    static constexpr std::string_view kLastSentDay = "telemetry.lastSentDay";
    static constexpr std::string_view kInstallID = "telemetry.installID";
    static constexpr std::string_view kEndpoint = "telemetry.endpoint";

    struct Options {
        // The clock, seconds since 1970; the system's time when empty.
        std::function<double()> now;
        // Replaces posting to the endpoint (tests).
        Send send;
        // The receiver the packaging set, when any.
        std::optional<std::string> packagedEndpoint;
        // For the HTTPS transfer (a test's own certificate authority).
        platform::HttpClientConfiguration http;
    };

    UsageReporter(platform::UserDefaults defaults, Options options);
    // The application's reporter: on `defaults`, the packaged receiver from the build's
    // information file.
    static std::shared_ptr<UsageReporter> makeForApplication(platform::UserDefaults defaults);

    // Once, after launching. Nothing happens for a build that is not packaged unless
    // "telemetry.endpoint" holds a string. `loop` runs the timers and the transfers; the
    // centres deliver sleep and wake (workspace) and the quit notice (application).
    void start(bool packaged, platform::MainLoop& loop, platform::NotificationCenter& workspace,
               platform::NotificationCenter& application);
    // What the desktop shows now: a wallpaper id, "_sky" or none. Repeats are normal.
    void desktopShows(const std::optional<std::string>& id);

    bool isOn() const { return mIsOn; }
    void setIsOn(bool on);
    void setSnapshot(Snapshot snapshot) { mSnapshot = std::move(snapshot); }

    // Sends a report when one is due; `done` (optional) hears whether one was delivered.
    void reportIfDue(std::function<void(bool)> done = {});

    // Read by tests and the settings.
    const DesktopTally& tally() const { return mTally; }
    bool isStarted() const { return mStarted; }
    bool isSending() const { return mSending; }
    const std::optional<std::string>& endpoint() const { return mEndpoint; }
    std::string installID();
    bool isDue(double date) const;
    void pauseCounting();
    void resumeCounting();

    // The local calendar day of a date, "2025-03-07".
    static std::string day(double date);
    // The receiver "telemetry.endpoint" names, when it is an https address; none otherwise.
    static std::optional<std::string> endpointFrom(const std::optional<std::string>& text);
    // Posts the JSON of `report` to `url` with a fresh client; true for a 2xx answer.
    static void post(const UsageReport& report, const std::string& url, platform::HttpClientConfiguration http,
                     platform::MainLoop& loop, std::function<void(bool)> done);

private:
    void saveTally();
    void schedule(double seconds);
    void reportSoon();
    void forget();
    double now() const;

    platform::UserDefaults mDefaults;
    Options mOptions;
    platform::Published<bool> mIsOn{*this, true};
    Snapshot mSnapshot;
    DesktopTally mTally;
    std::optional<std::string> mLastShown;
    std::optional<std::string> mEndpoint;
    platform::MainLoop* mLoop = nullptr;
    std::shared_ptr<platform::Timer> mTimer;
    bool mSending = false;
    bool mStarted = false;
    std::vector<platform::ObserverToken> mObservers;
};

} // namespace tessaly
