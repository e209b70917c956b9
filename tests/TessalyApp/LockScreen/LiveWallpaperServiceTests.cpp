/*
 * Drives the live wallpaper service through starting, showing, failing and being switched off. The
 * service works with a real elector on a store file in a temporary directory, while registration,
 * agent restarts, the process check and the route are callbacks that the fixture counts or
 * controls. A test calls apply, moves the manual clock and writes plug-in reports, then reads the
 * status. Deadlines, delays and repeated checks all run on that clock, so the order of advance and
 * report decides the outcome.
 */
#include "TessalyApp/LockScreen/LiveWallpaperService.hpp"

#include "Platform/Foundation/DistributedNotificationCenter.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

namespace tessaly {
namespace {

using platform::PropertyList;
using Status = LiveWallpaperStatus;
namespace Store = SystemWallpaperStore;

const std::string kProvider = "quaystone.tessaly.wallpaper";

// A store entry that names another provider than kProvider, so a store holding it counts as not
// elected.
PropertyList::Dictionary picture() {
    return {{"Content",
             PropertyList::Dictionary{{"Choices", PropertyList::Array{PropertyList::Dictionary{
                                                      {"Provider", "com.example.pictures"}}}}}}};
}

// The loop scope is declared first because the notification center, the elector and the service
// are built on its loop; it is therefore also destroyed last.
struct ServiceFixture : ::testing::Test {
    platform::ManualMainLoopScope scope;
    testing::TemporaryDirectory root;
    platform::DistributedNotificationCenter distributed{root / "notify", scope.loop()};
    platform::UserDefaults defaults{"service-tests"};
    int restarts = 0, registrations = 0;
    // The process ids that pass for a running plug-in. Removing one plays the end of that process.
    std::set<std::int32_t> plugIns{812};
    // When set, a restarted agent puts the old picture back in the store and so undoes the
    // election.
    bool agentWritesBack = false;
    LockScreenRules::WallpaperRoute route = LockScreenRules::WallpaperRoute::system;
    std::shared_ptr<SystemWallpaperElector> elector;
    std::shared_ptr<LiveWallpaperService> service;

    ServiceFixture() {
        // Clears settings that an earlier run or test may have left in this domain before the
        // elector uses them.
        defaults.removeDomain();
        elector = std::make_shared<SystemWallpaperElector>(root / "Index.plist",
                                                           root / "backup.plist", defaults,
                                                           kProvider, [this] { agentRestarted(); },
                                                           scope.loop());
        service = std::make_shared<LiveWallpaperService>(LiveWallpaperService::Collaborators{
            .elector = elector,
            .folder = root.path(),
            .ensureRegistered =
                [this](auto done) {
                    // Registration answers within the call, so a start without a delay goes
                    // through to the agent restart inside apply.
                    ++registrations;
                    done(WallpaperExtensionRegistration::State::ready);
                },
            .restartAgent = [this] { agentRestarted(); },
            .isPlugInProcess = [this](std::int32_t pid) { return plugIns.contains(pid); },
            .route = [this] { return route; }},
            scope.loop(), distributed);
        writeStore({{"SystemDefault", PropertyList::Dictionary{{"Desktop", picture()}}}});
    }
    void agentRestarted() {
        ++restarts;
        if (agentWritesBack)
            writeStore({{"SystemDefault", PropertyList::Dictionary{{"Desktop", picture()}}}});
    }
    void writeStore(const Store::Store& store) {
        platform::AtomicFile::write(root / "Index.plist",
                                    PropertyList(store).serialize(PropertyList::Format::binary));
    }
    // Writes a report and calls statusChanged itself, so that the result can be checked without
    // turning the loop for the notification.
    void report(double acquired, std::int32_t pid = 812, std::string problem = "") {
        LockScreenExchange::write(
            {.revision = 1, .pid = pid, .acquired = acquired, .problem = problem}, root.path(),
            distributed);
        service->statusChanged();
    }
    double now() { return scope.loop().date(); }
    void advance(double seconds) { scope.loop().advance(seconds); }
};

TEST_F(ServiceFixture, AFullStartEndsWhenThePlugInReports) {
    service->apply(true, true, false);
    EXPECT_EQ(service->status(), Status::starting);
    EXPECT_TRUE(elector->isElected());
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(registrations, 1);
    advance(1);
    report(now() - 2, 999);
    EXPECT_EQ(service->status(), Status::starting) << "not the plug-in's process";
    report(now() - 2.5);
    EXPECT_EQ(service->status(), Status::starting) << "acquired before the start";
    // The start was at T and the clock is now at T + 1. This report says T - 1 and is accepted,
    // while the one before said T - 1.5 and was too old: the grace is one second.
    report(now() - 2);
    EXPECT_EQ(service->status(), Status::showing) << "one second of grace";
    advance(40);
    EXPECT_EQ(service->status(), Status::showing) << "the deadline was cancelled";
}

TEST_F(ServiceFixture, NoReportFailsAtTheDeadline) {
    service->apply(true, true, false);
    // The two steps stop at 34.9 and 35.1 seconds, on either side of the 35 second deadline.
    advance(34.9);
    EXPECT_EQ(service->status(), Status::starting);
    advance(0.2);
    EXPECT_EQ(service->status(), Status::failed);
    report(now());
    EXPECT_EQ(service->status(), Status::showing) << "a late good report still counts";
}

TEST_F(ServiceFixture, ProblemsAndTheEndOfThePlugInChangeTheStatus) {
    service->apply(true, true, false);
    report(now(), 812, "no layer could be made");
    EXPECT_EQ(service->status(), Status::failed);
    report(now());
    EXPECT_EQ(service->status(), Status::showing);
    report(now(), 812, "no layer could be made");
    EXPECT_EQ(service->status(), Status::failed) << "a problem after showing";
    report(now());
    // No new report follows; the repeated check has to notice by itself that the reporting process
    // is gone, so the clock is moved just past one interval.
    plugIns.clear();
    advance(LiveWallpaperService::kReporterCheckInterval + 0.1);
    EXPECT_EQ(service->status(), Status::failed) << "the plug-in went away";
}

TEST_F(ServiceFixture, ALaunchWithTheElectionInPlace) {
    ASSERT_TRUE(elector->elect(now()));
    // Drops whatever the election above counted, so the zero expected below speaks for apply
    // alone.
    restarts = 0;
    // An hour old is fine here: with the election already in place and the plug-in alive, there is
    // no new start that the report must follow.
    report(now() - 3600);
    service->apply(true, true, false);
    EXPECT_EQ(service->status(), Status::showing);
    EXPECT_EQ(registrations, 0);
    EXPECT_EQ(restarts, 0);

    // A second service on the same store and folder plays the next launch. Its process check
    // always says no, so the old report does not count and the agent must be restarted.
    // Registration answers otherCopies, and the start goes on all the same.
    auto again = std::make_shared<LiveWallpaperService>(LiveWallpaperService::Collaborators{
        .elector = elector,
        .folder = root.path(),
        .ensureRegistered =
            [this](auto done) {
                ++registrations;
                done(WallpaperExtensionRegistration::State::otherCopies);
            },
        .restartAgent = [this] { ++restarts; },
        .isPlugInProcess = [](std::int32_t) { return false; },
        .route = [this] { return route; }},
        scope.loop(), distributed);
    again->apply(true, true, false);
    EXPECT_EQ(again->status(), Status::starting) << "the old plug-in is gone: a kick";
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(registrations, 1);
    again->apply(true, true, false);
    EXPECT_EQ(restarts, 1) << "nothing while starting";
}

TEST_F(ServiceFixture, AnElectionInPlaceWithoutJournalRestartsTheAgent) {
    // The store already names the provider, but not through the elector, so its journal is empty.
    // The election alone must not be taken as a finished start.
    writeStore({{"SystemDefault",
                 PropertyList::Dictionary{{"Desktop", Store::entry(kProvider, "x", 1)}}}});
    ASSERT_TRUE(elector->journal().empty());
    service->apply(true, true, false);
    EXPECT_EQ(service->status(), Status::starting);
    EXPECT_EQ(restarts, 1);
}

TEST_F(ServiceFixture, VerificationElectsAgainAtMostTwice) {
    // Each restart undoes the election. The first start makes one restart, and the checks within
    // the next two steps of 2.5 seconds add one each; after three the service stops trying, and
    // the deadline turns the status to failed.
    agentWritesBack = true;
    service->apply(true, true, false);
    advance(2.5);
    EXPECT_EQ(restarts, 2);
    advance(2.5);
    EXPECT_EQ(restarts, 3);
    advance(2.5);
    EXPECT_EQ(restarts, 3);
    advance(30);
    EXPECT_EQ(service->status(), Status::failed);
}

TEST_F(ServiceFixture, AnOffAfterTheMirrorStoodDownCancelsTheDelayedStart) {
    // With the third argument true the start is put off: the status says starting at once, but
    // nothing is registered or restarted yet.
    service->apply(true, true, true);
    EXPECT_EQ(service->status(), Status::starting);
    EXPECT_EQ(restarts, 0);
    advance(1);
    // Comes after 1 second, while the delayed start is still waiting. The 5 seconds that follow
    // would let it run if it had not been cancelled.
    service->apply(false, true, false);
    EXPECT_EQ(service->status(), Status::needsWallpaper);
    advance(5);
    EXPECT_EQ(registrations, 0);
    EXPECT_FALSE(elector->isElected());

    service->apply(true, true, true);
    // The delay is over by 1.5 seconds, which shows that the cancelled start above would have run
    // too.
    advance(1.5);
    EXPECT_EQ(registrations, 1);
    EXPECT_TRUE(elector->isElected());
}

TEST_F(ServiceFixture, NotWantedHandsTheChoiceBack) {
    service->apply(true, true, false);
    ASSERT_TRUE(elector->isElected());
    // With the window route, not wanting the wallpaper reads as off; with the system route, as in
    // the test before, it reads as needsWallpaper.
    route = LockScreenRules::WallpaperRoute::window;
    service->apply(false, true, false);
    EXPECT_EQ(service->status(), Status::off);
    EXPECT_FALSE(elector->isElected());
    // Goes past the start's deadline, which must not turn off into failed.
    advance(40);
    EXPECT_EQ(service->status(), Status::off);
}

TEST_F(ServiceFixture, ReportsArriveThroughTheStatusNotification) {
    plugIns.insert(getpid());
    service->apply(true, true, false);
    // Writes the report without calling statusChanged, so the change has to arrive through the
    // notification that the loop delivers.
    LockScreenExchange::write({.revision = 1, .pid = getpid(), .acquired = now()}, root.path(),
                              distributed);
    EXPECT_TRUE(scope.loop().runUntil([&] { return service->status() == Status::showing; }));
}

TEST(LiveWallpaperService, AProcessCountsOnlyWhenItRunsThePlugIn) {
    // Takes the name of the running test program from the system, so the check holds whatever the
    // binary is called. Ids 0 and -1 name no single process and must be refused even with the
    // right name.
    const auto self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_TRUE(LiveWallpaperService::runsProgram(getpid(), self));
    EXPECT_FALSE(LiveWallpaperService::runsProgram(getpid(), "TessalyWallpaper"));
    EXPECT_FALSE(LiveWallpaperService::runsProgram(0, self));
    EXPECT_FALSE(LiveWallpaperService::runsProgram(-1, self));
}

} // namespace
} // namespace tessaly
