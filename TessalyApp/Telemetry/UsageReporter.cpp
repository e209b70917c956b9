/*
 * Measures how long each wallpaper is shown and sends the totals, skipping a day already marked as
 * sent. Display changes, sleep and wake feed the tally, which is saved after each change. The
 * timer and the delayed checks end in reportIfDue, which builds the report and takes the sent
 * seconds off the tally once delivery is confirmed, so time from a failed report stays for the
 * next. The callbacks hold weak pointers, so the reporter must be owned by a shared_ptr before
 * start is called.
 */
#include "TessalyApp/Telemetry/UsageReporter.hpp"

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "TessalyApp/Updates/BuildInfo.hpp"

#include <chrono>
#include <cstdio>
#include <random>

namespace tessaly {

namespace {

constexpr double kSixHours = 21'600;
constexpr double kTimerTolerance = 3'600;
constexpr double kAfterStart = 90;
constexpr double kAfterWake = 60;
constexpr double kAfterSwitchOn = 5;
constexpr double kPostTimeout = 20;
constexpr std::string_view kWillTerminate = "NSApplicationWillTerminateNotification";

std::string randomUUID() {
    std::random_device device;
    std::uniform_int_distribution<int> nibble(0, 15);
    const char* digits = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 32; ++i) {
        // Dashes before digits 8, 12, 16 and 20 give the usual groups of 8, 4, 4, 4 and 12.
        if (i == 8 || i == 12 || i == 16 || i == 20) text += '-';
        int value = nibble(device);
        if (i == 12) value = 4;                     // version 4
        // Keeps the two low bits and sets the top bits to 10: a drawn 6 becomes 8 | 2 = 10,
        // written "a".
        if (i == 16) value = 8 | (value & 3);       // RFC 4122 variant
        text += digits[value];
    }
    return text;
}

} // namespace

UsageReporter::UsageReporter(platform::UserDefaults defaults, Options options)
    : mDefaults(std::move(defaults)), mOptions(std::move(options)) {
    const auto share = mDefaults.object(kShareUsage);
    // Sharing is on unless a boolean false is stored; a missing value or one of another type
    // leaves it on.
    mIsOn.set(!(share && share->type() == platform::PropertyList::Type::boolean) || *share->boolean());
    if (const auto data = mDefaults.dataForKey(kDesktopTally))
        if (auto stored = DesktopTally::fromJson(std::string_view(reinterpret_cast<const char*>(data->data()), data->size())))
            mTally = std::move(*stored);
    // Starts with no running interval, so time when the application wasn't running is not counted.
    mTally.current.reset();
    mTally.since.reset();
    // A stored endpoint replaces the packaged one even if it fails the check, which leaves no
    // address at all.
    if (mDefaults.object(kEndpoint)) mEndpoint = endpointFrom(mDefaults.stringForKey(kEndpoint));
    else mEndpoint = endpointFrom(mOptions.packagedEndpoint);
}

std::shared_ptr<UsageReporter> UsageReporter::makeForApplication(platform::UserDefaults defaults) {
    return std::make_shared<UsageReporter>(std::move(defaults), Options{.packagedEndpoint = BuildInfo::usageEndpoint()});
}

std::optional<std::string> UsageReporter::endpointFrom(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // An https address with a host and nothing a request line could be split on.
    constexpr std::string_view scheme = "https://";
    if (text->size() <= scheme.size() || text->compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    const auto host = text->substr(scheme.size(), text->find_first_of("/?#", scheme.size()) - scheme.size());
    if (host.empty()) return std::nullopt;
    // Reading the bytes as unsigned keeps those above 0x7F from comparing as negative and failing
    // the test.
    for (const unsigned char c : *text)
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    return text;
}

double UsageReporter::now() const {
    if (mOptions.now) return mOptions.now();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void UsageReporter::start(bool packaged, platform::MainLoop& loop, platform::NotificationCenter& workspace,
                          platform::NotificationCenter& application) {
    if (mStarted) return;
    // A build that isn't packaged stays silent unless an endpoint was stored on purpose. Since
    // mStarted stays false, schedule does nothing either.
    if (!packaged && !mDefaults.stringForKey(kEndpoint)) return;
    mStarted = true;
    // Kept by address, so the loop has to outlive its use here.
    mLoop = &loop;
    std::weak_ptr<UsageReporter> weak = weak_from_this();
    // Closing the interval at sleep and opening a new one at wake keeps the time asleep out of the
    // tally.
    mObservers.push_back(workspace.addObserver(std::string(platform::WorkspaceNotifications::kWillSleep), nullptr,
                                               [weak](const platform::Notification&) {
                                                   if (auto self = weak.lock()) self->pauseCounting();
                                               }));
    mObservers.push_back(workspace.addObserver(std::string(platform::WorkspaceNotifications::kDidWake), nullptr,
                                               [weak](const platform::Notification&) {
                                                   if (auto self = weak.lock()) {
                                                       self->resumeCounting();
                                                       self->schedule(kAfterWake);
                                                   }
                                               }));
    mObservers.push_back(application.addObserver(std::string(kWillTerminate), nullptr,
                                                 [weak](const platform::Notification&) {
                                                     if (auto self = weak.lock()) self->pauseCounting();
                                                 }));
    schedule(kAfterStart);
    // Checks about four times a day; isDue turns away the checks that come after a delivered
    // report.
    mTimer = loop.scheduleTimer(
        kSixHours, true,
        [weak](platform::Timer&) {
            if (auto self = weak.lock()) self->reportSoon();
        },
        kTimerTolerance);
}

void UsageReporter::schedule(double seconds) {
    if (!mStarted || !mLoop) return;
    mLoop->after(seconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->reportSoon();
    });
}

void UsageReporter::reportSoon() { reportIfDue(); }

void UsageReporter::desktopShows(const std::optional<std::string>& id) {
    // An unchanged id leaves the running interval alone.
    if (id == mLastShown) return;
    // Remembered even while sharing is off, so that resumeCounting knows what is on screen when it
    // is switched on.
    mLastShown = id;
    if (!mIsOn) return;
    const double t = now();
    // Must come before current changes, or the old wallpaper's time would go to the new one.
    mTally.close(t);
    mTally.current = id;
    mTally.since = id ? std::optional<double>(t) : std::nullopt;
    saveTally();
}

// Ends the interval but leaves mLastShown, from which resumeCounting picks up again.
void UsageReporter::pauseCounting() {
    if (!mIsOn) return;
    mTally.close(now());
    mTally.current.reset();
    mTally.since.reset();
    saveTally();
}

void UsageReporter::resumeCounting() {
    if (!mIsOn) return;
    const double t = now();
    // Does nothing after a pause. If an interval is still running, its time is credited before the
    // restart.
    mTally.close(t);
    mTally.current = mLastShown;
    mTally.since = mLastShown ? std::optional<double>(t) : std::nullopt;
    saveTally();
}

void UsageReporter::saveTally() {
    const auto text = mTally.json();
    mDefaults.set(kDesktopTally, platform::PropertyList::Data(text.begin(), text.end()));
}

void UsageReporter::setIsOn(bool on) {
    if (on == mIsOn.get()) return;
    // Set before resumeCounting, which returns at once while sharing is off.
    mIsOn.set(on);
    mDefaults.set(kShareUsage, on);
    if (on) {
        resumeCounting();
        schedule(kAfterSwitchOn);
    } else {
        forget();
    }
}

// Clears the install id and the day mark with the tally, so switching on again starts under a new
// id and may report the same day.
void UsageReporter::forget() {
    mTally = DesktopTally{};
    mDefaults.removeObject(kInstallID);
    mDefaults.removeObject(kLastSentDay);
    mDefaults.removeObject(kDesktopTally);
}

std::string UsageReporter::installID() {
    if (auto stored = mDefaults.stringForKey(kInstallID)) return *stored;
    auto id = randomUUID();
    mDefaults.set(kInstallID, id);
    return id;
}

std::string UsageReporter::day(double date) {
    const auto parts = platform::Calendar().components(date);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.year, parts.month, parts.day);
    return text;
}

bool UsageReporter::isDue(double date) const {
    if (!mIsOn) return false;
    const auto last = mDefaults.stringForKey(kLastSentDay);
    // Compares for difference, not order, so a clock set back to an earlier day also makes a
    // report due.
    return !last || *last != day(date);
}

void UsageReporter::reportIfDue(std::function<void(bool)> done) {
    // Every early return goes through here, so the caller hears false. It refers to done and must
    // not be used once done has been moved into the delivery callback.
    const auto finish = [&done](bool delivered) {
        if (done) done(delivered);
    };
    const double t = now();
    // mSending stops a second report from carrying the same seconds while the first is in flight.
    if (!isDue(t) || mSending || !mSnapshot) return finish(false);
    // With nowhere to send a report, nothing is made for one (not even the install id).
    if (!mOptions.send && !(mEndpoint && mLoop)) return finish(false);
    auto report = mSnapshot();
    if (!report) return finish(false);
    mSending = true;
    // Brings the running interval in up to t; counting then goes on from t.
    mTally.close(t);
    saveTally();
    // What goes out now; time that arrives while the report is in flight stays for the next one.
    const auto sent = mTally.seconds;
    report->install = installID();
    report->wallpaper.seconds = mTally.reported();
    // Captures t so that the day marked is the one the report was made on, even if the answer
    // arrives after midnight.
    auto delivered = [weak = weak_from_this(), t, sent, done = std::move(done)](bool ok) {
        auto self = weak.lock();
        if (!self) {
            if (done) done(false);
            return;
        }
        self->mSending = false;
        // If sharing was switched off meanwhile, forget has cleared the stored values, and writing
        // here would bring them back.
        if (!ok || !self->mIsOn) {
            if (done) done(false);
            return;
        }
        for (const auto& [id, value] : sent) {
            auto entry = self->mTally.seconds.find(id);
            if (entry == self->mTally.seconds.end()) continue;
            // Subtracts the exact amount, not the rounded one that was reported: with 90.4 sent
            // and 120.4 now, 30 stays. The small threshold below removes entries left with nothing
            // but rounding error.
            entry->second -= value;
            if (entry->second <= 1e-9) self->mTally.seconds.erase(entry);
        }
        self->saveTally();
        self->mDefaults.set(kLastSentDay, day(t));
        if (done) done(true);
    };
    // A supplied send function takes the place of the network. It must call the callback, because
    // mSending is cleared there. The other branch can use the endpoint and loop, as both were
    // checked above.
    if (mOptions.send) mOptions.send(*report, std::move(delivered));
    else post(*report, *mEndpoint, mOptions.http, *mLoop, std::move(delivered));
}

void UsageReporter::post(const UsageReport& report, const std::string& url, platform::HttpClientConfiguration http,
                         platform::MainLoop& loop, std::function<void(bool)> done) {
    // A fresh client per report: nothing carries over from one report to the next.
    auto client = std::make_shared<platform::HttpClient>(std::move(http), loop);
    platform::HttpRequest request{.method = "POST",
                                  .url = url,
                                  .headers = {{"Content-Type", "application/json"}},
                                  .body = report.json(),
                                  .timeout = kPostTimeout,
                                  .resourceTimeout = kPostTimeout};
    // The completion holds the client, which keeps it alive until the answer comes; the lambda is
    // mutable so that it can move the client out again.
    client->send(std::move(request), [client, loop = loop.handle(), done = std::move(done)](platform::HttpResult result) mutable {
        // A failure without a response counts as not delivered, just like an unsuccessful status.
        const bool ok = result.response && result.response->isSuccess();
        // The client goes on the next turn, not from inside its own completion.
        loop.async([keep = std::move(client)] {});
        if (done) done(ok);
    });
}

} // namespace tessaly
