/*
 * Checks what survives when a view tree is rebuilt and what triggers a rebuild. Small views keep
 * state, observe models or start timed work through their ViewContext; a ViewHost shows them, and
 * the tests drive it with pointer events, new roots, model changes and notifications. Results are
 * read back as drawn texts, build counters or logs. Time passes only when a test advances the
 * manual loop, so timed results are exact. Models, counters and logs are held by pointer or
 * reference and are therefore declared before the host, which is destroyed first.
 */
#include "Platform/Observation/Published.hpp"
#include "Platform/UI/Button.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/TimelineView.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "tests/Platform/UI/ViewTestSupport.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace tessaly::platform {
namespace {

// A row with a tap counter of its own, to see whose state survives what.
struct Row {
    std::string name;
    AnyView body(ViewContext& cx) const {
        // The initial 0 counts only when the node is new; a rebuilt node gets its stored count
        // back. The tap closure keeps its own copy of the handle, so it can write after this body
        // has returned.
        auto taps = cx.state<int>(0);
        return Text(name + " " + std::to_string(taps.get()))
            .frame({.width = 100, .height = 20})
            .onTap([taps] { taps.set(taps.get() + 1); })
            .id("row." + name);
    }
};

// Tests call this straight after setRoot or a model change, without update(), so it relies on
// displayList() applying pending changes first.
std::vector<std::string> texts(ViewHost& host) { return host.displayList().texts(); }

TEST(ViewState, StateFollowsExplicitIdentityThroughReordering) {
    ManualMainLoopScope scope;
    auto list = [](std::vector<std::string> names) {
        // The first closure gives each row's identity, the second its content. State is matched by
        // that string, not by position in the list.
        return VStack(HAlign::center, 0, {ForEach(names, [](const std::string& n) { return n; },
                                                  [](const std::string& n) { return Row{n}; })});
    };
    ViewHost host(list({"a", "b", "c"}), {}, scope.loop());
    host.setSize({100, 100});
    const Rect b = *host.frameOf("row.b");
    // Press and release at one point make a tap, which raises b from 0 to 1.
    host.pointerDown({b.midX(), b.midY()});
    host.pointerUp({b.midX(), b.midY()});
    EXPECT_EQ(texts(host), (std::vector<std::string>{"a 0", "b 1", "c 0"}));

    host.setRoot(list({"c", "b"}));
    EXPECT_EQ(texts(host), (std::vector<std::string>{"c 0", "b 1"})) << "b kept its count, a is gone";
    host.setRoot(list({"a", "b"}));
    EXPECT_EQ(texts(host), (std::vector<std::string>{"a 0", "b 1"})) << "a came back new";
}

// Like Row, but another kind of view.
struct OtherRow {
    std::string name;
    AnyView body(ViewContext& cx) const {
        // The state has the same type and initial value as Row's, and the id and text match too,
        // so a count carried over from a Row would show up here.
        auto taps = cx.state<int>(0);
        return Text(name + " " + std::to_string(taps.get()))
            .frame({.width = 100, .height = 20})
            .id("row." + name);
    }
};

// Two children under one explicit id each keep their own node (and state) across rebuilds; a
// child of another kind in a node's place never takes the node over.
TEST(ViewState, ChildrenSharingAnExplicitIdKeepTheirOwnNodes) {
    ManualMainLoopScope scope;
    auto rows = [](AnyView second) {
        return VStack(HAlign::center, 0, {AnyView(Row{"a"}).id("same"), second.id("same")});
    };
    ViewHost host(rows(Row{"b"}), {}, scope.loop());
    host.setSize({100, 100});
    // One tap on a and two on b give the nodes different counts, so shared or swapped state would
    // change the texts.
    for (const char* name : {"row.a", "row.b", "row.b"}) {
        const Rect row = *host.frameOf(name);
        host.pointerDown({row.midX(), row.midY()});
        host.pointerUp({row.midX(), row.midY()});
    }
    EXPECT_EQ(texts(host), (std::vector<std::string>{"a 1", "b 2"}));
    // The second pass starts from a tree that was itself matched against an older one, so a match
    // that holds only once would fail here.
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
        host.setRoot(rows(Row{"b"}));
        EXPECT_EQ(texts(host), (std::vector<std::string>{"a 1", "b 2"})) << "rebuild " << rebuild;
    }
    host.setRoot(rows(OtherRow{"b"}));
    EXPECT_EQ(texts(host), (std::vector<std::string>{"a 1", "b 0"})) << "another kind starts anew";
    // The node that held 2 went away when OtherRow took its place, so the returning Row finds
    // nothing to resume.
    host.setRoot(rows(Row{"b"}));
    EXPECT_EQ(texts(host), (std::vector<std::string>{"a 1", "b 0"})) << "and so does the first";
}

struct Settings : ObservableObject {
    // Passing the owner ties the property to the whole object: a view that observes the Settings
    // hears about a new title.
    Published<std::string> title{*this, "Sky"};
};

struct Counts : ObservableObject {
    // No owner is passed here, so observers subscribe to this property's own publisher.
    Published<int> value{0};
    Signal changes;
};

struct CountLabel {
    Counts* counts;
    int* builds;
    AnyView body(ViewContext& cx) const {
        cx.observe(counts->value.publisher());
        cx.observe(counts->changes.publisher());
        // The body is const and the view is a plain value, so the count lives outside it, in the
        // test.
        ++*builds;
        return Text(std::to_string(counts->value.get()));
    }
};

// Observing inside body must not itself count as a change, or each build would cause the next one.
// Hence one build after several updates.
TEST(ViewState, PublishersRebuildTheirViewsButNotOnSubscription) {
    ManualMainLoopScope scope;
    Counts counts;
    int builds = 0;
    ViewHost host(AnyView(CountLabel{&counts, &builds}), {}, scope.loop());
    host.setSize({100, 100});
    host.update();
    host.update();
    EXPECT_EQ(builds, 1);
    counts.value = 5; // the publisher sends before the value is stored; the rebuild reads it later
    host.update();
    EXPECT_EQ(host.displayList().texts(), (std::vector<std::string>{"5"}));
    // A signal carries no value and the text stays "5", so only the counter shows this rebuild:
    // one initial build, one for the value, one for the signal.
    counts.changes.send();
    host.update();
    EXPECT_EQ(builds, 3);
}

struct Panel {
    Settings* settings;
    int* builds;
    // Compares the two pointers, not the title behind them. A Panel made anew by its parent is
    // therefore equal to the last one and its body is skipped; a changed title reaches it only
    // through observe.
    bool operator==(const Panel&) const = default;
    AnyView body(ViewContext& cx) const {
        cx.observe(*settings);
        ++*builds;
        return Text(settings->title.get());
    }
};

struct Parent {
    Settings* settings;
    int* childBuilds;
    AnyView body(ViewContext& cx) const {
        auto counter = cx.state<int>(0);
        return VStack({Button("More " + std::to_string(counter.get()), [counter] { counter.set(counter.get() + 1); }),
                       AnyView(Panel{settings, childBuilds})});
    }
};

TEST(ViewState, ObservedModelsRebuildTheirViewsAndUnchangedViewsSkipTheirBody) {
    ManualMainLoopScope scope;
    Settings settings;
    int panelBuilds = 0;
    ViewHost host(AnyView(Parent{&settings, &panelBuilds}), {}, scope.loop());
    host.setSize({200, 100});
    EXPECT_EQ(texts(host), (std::vector<std::string>{"More 0", "Sky"}));
    EXPECT_EQ(panelBuilds, 1);
    EXPECT_FALSE(host.needsDisplay());
    // Comparing addresses shows that a second read returns the same list object.
    const DisplayList* first = &host.displayList();
    EXPECT_EQ(&host.displayList(), first);
    EXPECT_EQ(panelBuilds, 1) << "an unchanged tree is neither rebuilt nor redrawn";

    settings.title = "Weather";
    EXPECT_TRUE(host.needsDisplay());
    EXPECT_EQ(texts(host), (std::vector<std::string>{"More 0", "Weather"}));
    EXPECT_EQ(panelBuilds, 2);

    // The parent rebuilds; the panel's description is equal, so its body does not run again.
    host.accessibilityTree().find("More 0")->activate();
    EXPECT_EQ(texts(host), (std::vector<std::string>{"More 1", "Weather"}));
    EXPECT_EQ(panelBuilds, 2);
}

struct Lifecycle {
    std::vector<std::string>* log;
    NotificationCenter* center;
    AnyView body(ViewContext& cx) const {
        auto value = cx.state<int>(0);
        // Copying the pointer to a local lets the hooks capture it instead of this, so they don't
        // depend on the view value still existing when they run.
        auto* out = log;
        return Text(std::to_string(value.get()))
            .onAppear([out] { out->push_back("appear"); })
            .onDisappear([out] { out->push_back("disappear"); })
            .onChange<int>(value.get(), [out](const int& old, const int& now) {
                out->push_back("change " + std::to_string(old) + "->" + std::to_string(now));
            })
            .onReceive(*center, "bump", [value](const Notification&) { value.set(value.get() + 1); })
            .task({.delay = 1, .repeatInterval = 2}, [out] { out->push_back("tick"); });
    }
};

TEST(ViewState, HooksNotificationsAndTimedTasks) {
    ManualMainLoopScope scope;
    NotificationCenter center;
    std::vector<std::string> log;
    ViewHost host(AnyView(Lifecycle{&log, &center}), {}, scope.loop());
    host.setSize({100, 100});
    host.update();
    center.post("bump");
    // The view listens for "bump" alone, so this must leave the count at 1.
    center.post("other");
    host.update();
    scope.loop().advance(3.5); // fires at 1 and 3
    // Removing the view must end both its task, whose next tick was due at 5, and its
    // subscription; the later advance and "bump" would otherwise add to the log.
    host.setRoot(EmptyView());
    host.update();
    scope.loop().advance(10);
    center.post("bump");
    EXPECT_EQ(log, (std::vector<std::string>{"appear", "change 0->1", "tick", "tick", "disappear"}));

    // Off screen nothing is started.
    std::vector<std::string> offscreenLog;
    (void)renderImage(AnyView(Lifecycle{&offscreenLog, &center}), {.size = Size{20, 20}});
    // Ten seconds would cover ticks at 1, 3, 5, 7 and 9 if the task had been started on this loop.
    scope.loop().advance(10);
    EXPECT_EQ(std::count(offscreenLog.begin(), offscreenLog.end(), "tick"), 0);
}

TEST(ViewState, ReplacingTheRootWithAnotherKindStartsAFreshTree) {
    ManualMainLoopScope scope;
    std::vector<std::string> log;
    ViewHost host(Text("first").onAppear([&] { log.push_back("first appears"); })
                      .onDisappear([&] { log.push_back("first disappears"); }),
                  {}, scope.loop());
    host.setSize({100, 100});
    // The text has to have appeared before it is replaced, so that its disappearance is logged as
    // well.
    host.update();
    host.setRoot(AnyView(Row{"row"}));
    EXPECT_EQ(host.displayList().texts(), (std::vector<std::string>{"row 0"}));
    host.setRoot(Rectangle().onAppear([&] { log.push_back("rectangle appears"); }));
    host.update();
    EXPECT_EQ(log, (std::vector<std::string>{"first appears", "first disappears", "rectangle appears"}));
}

TEST(ViewState, TimelineViewsRebuildOnTheirSchedule) {
    ManualMainLoopScope scope;
    scope.loop().setDate(1'700'000'030); // 50 s past a whole minute
    std::vector<double> minutes, seconds;
    ViewHost host(HStack({TimelineView(TimelineSchedule::everyMinute(),
                                       [&](double date) {
                                           minutes.push_back(date);
                                           return Text("m");
                                       }),
                          TimelineView(TimelineSchedule::periodic(1),
                                       [&](double date) {
                                           seconds.push_back(date);
                                           return Text("s");
                                       })}),
                  {}, scope.loop());
    host.setSize({100, 100});
    host.update();
    scope.loop().advance(95);
    // Whole minutes of calendar time fall at ...040 and ...100.
    EXPECT_EQ(minutes, (std::vector<double>{1'700'000'030, 1'700'000'040, 1'700'000'100}));
    // One build at the start and one for each of the 95 seconds.
    EXPECT_EQ(seconds.size(), 96u);
    EXPECT_DOUBLE_EQ(seconds.back(), 1'700'000'030 + 95);
    host.setRoot(EmptyView());
    host.update();
    // This runs to ...245, past the whole minutes ...160 and ...220, which a timeline still alive
    // would have recorded.
    scope.loop().advance(120);
    EXPECT_EQ(minutes.size(), 3u) << "a removed timeline schedules nothing more";
}

// Short intervals on calendar dates, whose rounding errors dwarf a fixed tolerance: each entry
// builds once, none is skipped and the loop never spins on one instant.
TEST(ViewState, ShortTimelineIntervalsOnCalendarDatesStepOncePerEntry) {
    // Doubles of this size lie about 2.4e-7 apart, so steps of 1/12 s and the fractional starts
    // are rounded. Each start must still give one initial build plus twelve entries, the last
    // right at the end of the second.
    for (const double start : {1'700'000'030.0, 1'700'000'030.37, 1'765'000'000.123}) {
        ManualMainLoopScope scope;
        scope.loop().setDate(start);
        int builds = 0;
        ViewHost host(TimelineView(TimelineSchedule::periodic(1.0 / 12),
                                   [&](double) {
                                       ++builds;
                                       return Text("x");
                                   }),
                      {}, scope.loop());
        host.setSize({100, 100});
        host.update();
        scope.loop().advance(1);
        EXPECT_EQ(builds, 13) << "from " << std::fixed << start;
    }
    // A rebuild for another reason a little before an entry does not skip that entry.
    ManualMainLoopScope scope;
    scope.loop().setDate(1'700'000'000);
    std::vector<double> dates;
    int other = 0;
    ViewHost host(TimelineView(TimelineSchedule::everyMinute(),
                               [&](double date) {
                                   dates.push_back(date);
                                   return Text(std::to_string(other));
                               }),
                  {}, scope.loop());
    host.setSize({100, 100});
    host.update();
    scope.loop().advance(39.95); // 50 ms before the whole minute at ...040
    // This build is dated ...039.95. If it were taken for the ...040 entry, the next would be due
    // only at ...100 and dates would stop at two.
    host.setRoot(TimelineView(TimelineSchedule::everyMinute(), [&](double date) {
        dates.push_back(date);
        return Text(std::to_string(++other));
    }));
    host.update();
    scope.loop().advance(0.1);
    // Stops the test on a wrong count, so back() is never called on an empty vector.
    ASSERT_EQ(dates.size(), 3u);
    EXPECT_NEAR(dates.back(), 1'700'000'040, 1e-3);
}

TEST(ViewState, LocalizedTextLooksItsKeyUpInTheEnvironmentsTable) {
    testing::TemporaryDirectory folder;
    {
        // The inner scope closes the stream, so the JSON is written out before load reads it.
        std::ofstream file(folder.path() / "de.json");
        file << R"({"Weather": "Wetter"})";
    }
    const StringTable german = StringTable::load(folder.path(), {"de"});
    ManualMainLoopScope scope;
    Environment environment;
    // The environment holds only the table's address, so the table must outlive the host.
    environment.strings = &german;
    ViewHost host(VStack({LocalizedText("Weather"), LocalizedText("Sky"), Text("Weather")}), environment, scope.loop());
    host.setSize({200, 100});
    // "Sky" has no entry and falls back to its key, while the plain Text shows "Weather"
    // untranslated although the table has that word.
    EXPECT_EQ(host.displayList().texts(), (std::vector<std::string>{"Wetter", "Sky", "Weather"}));
    EXPECT_NE(host.accessibilityTree().find("Wetter"), nullptr);
}

TEST(ViewState, DerivedBindingsReadAndWriteThrough) {
    struct Volume {
        int percent = 40;
    } volume;
    Binding<int> percent([&] { return volume.percent; }, [&](const int& v) { volume.percent = v; });
    // The write closure also receives the current percent, which it ignores. Adding 0.5 before the
    // truncating cast rounds to the nearest percent: 0.29 * 100 comes out just below 29 and would
    // otherwise be stored as 28.
    const Binding<double> fraction = percent.map<double>([](const int& p) { return p / 100.0; },
                                                         [](const int&, const double& f) { return int(f * 100 + 0.5); });
    EXPECT_DOUBLE_EQ(fraction.get(), 0.4);
    fraction.set(0.75);
    EXPECT_EQ(volume.percent, 75);
}

} // namespace
} // namespace tessaly::platform
