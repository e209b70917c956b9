/*
 * Checks how long each wallpaper is counted as shown, when a usage report is sent, and what is
 * stored or forgotten around it. DesktopTally adds up seconds per id; UsageReporter keeps one in
 * the user defaults, puts it into a report and takes the sent seconds out again once delivery is
 * confirmed. Fixture replaces the clock and the sender, so a test moves time by hand and decides
 * when and how a report is answered. The last tests use the real HTTPS sender against a local
 * server and check the JSON itself.
 */
#include "TessalyApp/Telemetry/UsageReporter.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "TessalyApp/Telemetry/DesktopTally.hpp"
#include "tests/Support/LoopbackHttps.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace tessaly {
namespace {

using namespace platform;

// 2025-03-07 10:00 UTC.
constexpr double kMorning = 1'741'341'600;

// A reporter on the manual clock with a sender the test answers by hand.
struct Fixture {
    // Time comes from two places: this loop runs the timers, while `clock` below is what the
    // reporter reads as the current time. Advancing one does not move the other.
    ManualMainLoopScope scope;
    UserDefaults defaults{"usage-tests"};
    double clock = kMorning;
    std::vector<UsageReport> sent;
    std::vector<std::function<void(bool)>> answers;
    std::shared_ptr<UsageReporter> reporter;

    // Pass false to keep what an earlier fixture stored in the same domain, which is how a restart
    // is played. The time zone is fixed so that the day written after a delivery does not depend
    // on the machine.
    explicit Fixture(bool fresh = true) {
        if (fresh) defaults.removeDomain();
        ::setenv("TZ", "UTC", 1);
        make();
    }
    void make() {
        reporter = std::make_shared<UsageReporter>(
            defaults, UsageReporter::Options{.now = [this] { return clock; },
                                             .send = [this](const UsageReport& report, std::function<void(bool)> done) {
                                                 sent.push_back(report);
                                                 answers.push_back(std::move(done));
                                             }});
        reporter->setSnapshot([] { return UsageReport{.app = "1.0"}; });
    }
    // Starts a report and returns whether it was delivered once `ok` is answered.
    bool report(bool ok) {
        // When nothing is due, the callback has to come at once with false. If it came late, this
        // helper would take the pending answer of an earlier report and answer that one instead.
        std::optional<bool> delivered;
        reporter->reportIfDue([&](bool result) { delivered = result; });
        if (!delivered && !answers.empty()) {
            auto answer = std::move(answers.back());
            answers.pop_back();
            answer(ok);
        }
        return delivered.value_or(false);
    }
};

TEST(DesktopTally, CountsIntervalsWithinBounds) {
    struct Case {
        const char* name;
        double interval;
        double added;
    };
    for (const auto& c : {Case{"half an hour", 1800, 1800}, Case{"exactly 26 hours", 93'600, 93'600},
                          Case{"one second more", 93'601, 0}, Case{"none", 0, 0}, Case{"clock set back", -5, 0}}) {
        // The interval starts at 100, so half an hour closes at 1900 and adds 1800. 26 hours still
        // count in full; one second more adds nothing at all, rather than being cut to the limit.
        DesktopTally tally{.current = "a", .since = 100};
        tally.close(100 + c.interval);
        EXPECT_DOUBLE_EQ(tally.seconds["a"], c.added) << c.name;
        // The start moves to the closing time even when nothing is added, so a rejected interval
        // is not counted again. With the clock set back it moves from 100 to 95.
        EXPECT_EQ(tally.since, 100 + c.interval) << c.name;
    }
    DesktopTally full;
    for (int i = 0; i < 300; ++i) full.seconds["id" + std::to_string(i)] = 1;
    full.current = "new";
    full.since = 0;
    full.close(10);
    // With 300 ids present there is no room for another, but those already there go on counting:
    // id7 starts at 1 and gains the 10 seconds between the two closes.
    EXPECT_FALSE(full.seconds.contains("new"));
    full.current = "id7";
    full.close(20);
    EXPECT_DOUBLE_EQ(full.seconds["id7"], 11);

    // Seconds are rounded to whole numbers and zeros are left out: 0.4 vanishes, while 1.5 and 2.4
    // both become 2.
    const DesktopTally rounding{.seconds = {{"a", 0.4}, {"b", 1.5}, {"c", 2.4}}};
    EXPECT_EQ(rounding.reported(), (std::map<std::string, std::int64_t>{{"b", 2}, {"c", 2}}));
}

// A stored tally is outside input (an edited or damaged settings file): impossible values go.
TEST(DesktopTally, StoredTalliesKeepOnlyPossibleValues) {
    // The largest value kept here, 31536000, is 365 days of 86400 seconds.
    const auto tally = DesktopTally::fromJson(
        R"({"seconds": {"huge": 1e75, "max": 1.7976931348623157e308, "negative": -5, "fine": 12.6, "year": 31536000}})");
    ASSERT_TRUE(tally);
    EXPECT_EQ(tally->seconds, (std::map<std::string, double>{{"fine", 12.6}, {"year", 31536000}}));
    EXPECT_EQ(tally->reported(), (std::map<std::string, std::int64_t>{{"fine", 13}, {"year", 31536000}}));
    // This tally did not pass through fromJson, so reported() has to drop such values itself;
    // neither fits a 64-bit integer.
    const DesktopTally made{.seconds = {{"huge", 1e75}, {"nan", std::nan("")}}};
    EXPECT_TRUE(made.reported().empty());
    std::string many = R"({"seconds": {)";
    for (int i = 0; i < 400; ++i) many += (i ? "," : "") + std::string("\"id") + std::to_string(i) + "\": 5";
    EXPECT_EQ(DesktopTally::fromJson(many + "}}")->seconds.size(), DesktopTally::kMostIds);
}

TEST(UsageReporter, MakesNoInstallIdWhileNoReportCanBeSent) {
    ManualMainLoopScope scope;
    UserDefaults defaults("usage-no-receiver-tests");
    defaults.removeDomain();
    // With no sender, no packaged endpoint and an emptied domain there is nowhere to send to, so
    // the callback gets false before reportIfDue returns.
    auto reporter = std::make_shared<UsageReporter>(defaults, UsageReporter::Options{.now = [] { return kMorning; }});
    reporter->setSnapshot([] { return UsageReport{.app = "1.0"}; });
    std::optional<bool> delivered;
    reporter->reportIfDue([&](bool ok) { delivered = ok; });
    EXPECT_EQ(delivered, false);
    EXPECT_FALSE(defaults.object(UsageReporter::kInstallID));
    EXPECT_FALSE(reporter->isSending());

    // With somewhere to send it, the id is made with the first report.
    Fixture f;
    EXPECT_FALSE(f.defaults.object(UsageReporter::kInstallID));
    f.report(true);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.defaults.stringForKey(UsageReporter::kInstallID), f.sent[0].install);
}

TEST(UsageReporter, TalliesWhatTheDesktopShows) {
    Fixture f;
    f.reporter->desktopShows("meadow");
    f.clock += 1800;
    f.reporter->desktopShows("meadow"); // a repeat changes nothing
    // Showing another id closes the running interval, which adds the 1800 seconds to meadow and
    // starts _sky at the present time.
    f.reporter->desktopShows("_sky");
    EXPECT_DOUBLE_EQ(f.reporter->tally().seconds.at("meadow"), 1800);
    EXPECT_EQ(f.reporter->tally().current, "_sky");
    EXPECT_EQ(f.reporter->tally().since, f.clock);

    // The tally survives a restart, without the interval that was running.
    Fixture again(false);
    EXPECT_DOUBLE_EQ(again.reporter->tally().seconds.at("meadow"), 1800);
    EXPECT_FALSE(again.reporter->tally().current);
}

TEST(UsageReporter, SendsOncePerDayAndKeepsTimeCountedInFlight) {
    Fixture f;
    f.reporter->desktopShows("meadow");
    f.clock += 100;
    // A failed delivery keeps its seconds for the next try the same day.
    EXPECT_FALSE(f.report(false));
    f.clock += 50;
    std::optional<bool> delivered;
    f.reporter->reportIfDue([&](bool ok) { delivered = ok; });
    ASSERT_EQ(f.sent.size(), 2u);
    // The failed 100 seconds and the 50 since then go out together.
    EXPECT_EQ(f.sent.back().wallpaper.seconds.at("meadow"), 150);
    EXPECT_FALSE(f.sent.back().install.empty());
    // A second trigger while the report is in flight sends nothing.
    EXPECT_FALSE(f.report(true));
    EXPECT_EQ(f.sent.size(), 2u);
    // Time that passes while the report is in flight goes with the next report.
    f.clock += 30;
    f.reporter->desktopShows("_sky");
    // By now meadow has run for 180 seconds. Delivery takes off the 150 that were sent and leaves
    // 30; clearing the tally instead would lose the time counted in flight.
    f.answers.back()(true);
    EXPECT_EQ(delivered, true);
    EXPECT_DOUBLE_EQ(f.reporter->tally().seconds.at("meadow"), 30);
    EXPECT_EQ(f.defaults.stringForKey(UsageReporter::kLastSentDay), "2025-03-07");

    // Not again today; the next day's first trigger sends.
    EXPECT_FALSE(f.report(true));
    EXPECT_EQ(f.sent.size(), 2u);
    f.clock += 86'400;
    EXPECT_TRUE(f.report(true));
}

TEST(UsageReporter, SwitchingOffForgetsEverythingEvenDuringAReport) {
    Fixture f;
    f.reporter->desktopShows("meadow");
    f.clock += 100;
    f.reporter->reportIfDue();
    f.reporter->setIsOn(false);
    // The answer arrives after the switch. A success must not write the day, the id or the tally
    // back into settings that were just emptied.
    f.answers.back()(true);
    EXPECT_FALSE(f.defaults.object(UsageReporter::kLastSentDay));
    EXPECT_FALSE(f.defaults.object(UsageReporter::kInstallID));
    EXPECT_FALSE(f.defaults.object(UsageReporter::kDesktopTally));
    EXPECT_TRUE(f.reporter->tally().seconds.empty());
    EXPECT_FALSE(f.defaults.boolForKey(UsageReporter::kShareUsage));
}

TEST(UsageReporter, ReportsOnlyToAnHttpsReceiverItWasGiven) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        // The address expected back, unchanged; an empty optional means that the text is refused.
        std::optional<std::string> endpoint;
    };
    for (const auto& c : {Case{"https", "https://reports.example.test/v1/report", "https://reports.example.test/v1/report"},
                          Case{"empty", "", {}}, Case{"http", "http://reports.example.test/v1/report", {}},
                          Case{"no host", "https:///v1/report", {}}, Case{"blank inside", "https://a b/", {}},
                          Case{"none", {}, {}}})
        EXPECT_EQ(UsageReporter::endpointFrom(c.text), c.endpoint) << c.name;

    // A malformed override never falls back to the packaged receiver.
    UserDefaults defaults("usage-endpoint-tests");
    defaults.set(UsageReporter::kEndpoint, "not an address");
    UsageReporter reporter(defaults, {.packagedEndpoint = "https://packaged.example.test/v1/report"});
    EXPECT_EQ(reporter.endpoint(), std::nullopt);
}

TEST(UsageReporter, AnUnpackagedBuildStartsOnlyWithAReceiverSetByHand) {
    Fixture f;
    NotificationCenter workspace, application;
    f.reporter->start(false, f.scope.loop(), workspace, application);
    EXPECT_FALSE(f.reporter->isStarted());
    f.defaults.set(UsageReporter::kEndpoint, "https://reports.example.test/v1/report");
    // A refused start leaves the reporter free to be started again, and the receiver is looked up
    // anew at that point.
    f.reporter->start(false, f.scope.loop(), workspace, application);
    EXPECT_TRUE(f.reporter->isStarted());
    // Sleep stops the clock of the tally; wake starts it again and tries a report a minute later.
    f.reporter->desktopShows("meadow");
    f.clock += 10;
    workspace.post(std::string(WorkspaceNotifications::kWillSleep));
    f.clock += 5000;
    workspace.post(std::string(WorkspaceNotifications::kDidWake));
    f.clock += 10;
    f.reporter->desktopShows("_sky");
    // 10 seconds before sleep and 10 after waking; the 5000 in between are left out.
    EXPECT_DOUBLE_EQ(f.reporter->tally().seconds.at("meadow"), 20);
    // Runs the loop just past the minute after waking. The reporter's own clock does not need to
    // move, as no report has gone out yet.
    f.scope.loop().advance(61);
    EXPECT_EQ(f.sent.size(), 1u);
}

TEST(UsageReporter, PostsJsonOverHttpsAndCountsOnly2xxAsDelivered) {
    ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    testing::LoopbackHttpsServer server(folder.path());
    std::string body;
    server.server().Post("/v1/report", [&](const httplib::Request& request, httplib::Response& response) {
        body = request.body;
        // A wrong content type is answered with 415, which post() reports as not delivered, so the
        // header is checked through the result.
        response.status = request.get_header_value("Content-Type") == "application/json" ? 204 : 415;
    });
    server.server().Post("/broken", [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
    const UsageReport report{.install = "id", .app = "1.0", .wallpaper = {.favorites = {"a"}}};
    for (const auto& [path, expected] : {std::pair{"/v1/report", true}, std::pair{"/broken", false}}) {
        std::optional<bool> delivered;
        // The local server's certificate is passed as the authority, so that the connection to it
        // can be verified.
        UsageReporter::post(report, server.url(path), {.certificateAuthorities = server.certificate()}, scope.loop(),
                            [&](bool ok) { delivered = ok; });
        ASSERT_TRUE(scope.loop().runUntil([&] { return delivered.has_value(); }, 20)) << path;
        EXPECT_EQ(*delivered, expected) << path;
    }
    // The body comes from the first post, since the handler for /broken does not touch it. Reading
    // it back has to give an equal report.
    EXPECT_EQ(UsageReport::fromJson(body), report);
}

TEST(UsageReport, WritesItsKeysInOrderAndLeavesOutAnAbsentCurrent) {
    UsageReport report{.install = "x", .app = "1.0", .build = "7", .os = "debian 12", .arch = "x86_64",
                       .locale = "en_GB", .screens = 2, .settings = {{"rain", "true"}},
                       .wallpaper = {.favorites = {}, .seconds = {}}};
    // Compared as text, so the order of keys counts. Empty favorites and seconds are still
    // written, while an unset current has no key.
    EXPECT_EQ(report.json(),
              R"({"v":1,"install":"x","app":"1.0","build":"7","os":"debian 12","arch":"x86_64","locale":"en_GB",)"
              R"("screens":2,"settings":{"rain":"true"},"wallpaper":{"favorites":[],"seconds":{}}})");
    report.wallpaper.current = "_sky";
    EXPECT_NE(report.json().find(R"("wallpaper":{"current":"_sky")"), std::string::npos);
    // A version by itself is not enough: with its other keys absent, the text is refused rather
    // than filled with defaults.
    EXPECT_EQ(UsageReport::fromJson(R"({"v":1})"), std::nullopt);
}

} // namespace
} // namespace tessaly
