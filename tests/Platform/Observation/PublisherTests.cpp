/*
 * Exercises the publisher operators and delivery through a main loop. Values are pushed by hand
 * through a `Subject`, which replays nothing to a new subscriber, or a `Published`, which sends
 * its current value on subscription; the expected sequences depend on that difference. Loops with
 * a manual clock let a test look at the state between a send and its delivery.
 */
#include "Platform/Observation/Publisher.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Observation/Published.hpp"
#include "Platform/Observation/Subject.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace tessaly::platform;

namespace {

// The subscription is declared after `received` and so is destroyed before it. The cases share one
// source, and a sink that outlived its call would write into a vector that is gone.
template <class T>
std::vector<T> collect(const Publisher<T>& publisher, Subject<int>& source,
                       const std::vector<int>& sent) {
    std::vector<T> received;
    auto subscription = publisher.sink([&](const T& v) { received.push_back(v); });
    for (int v : sent) source.send(v);
    return received;
}

} // namespace

TEST(PublisherOperators, OnShortSequences) {
    Subject<int> source;
    const auto ints = source.publisher();
    const std::vector<int> sent = {1, 1, 2, 2, 2, 3, 1, 1};
    struct Case {
        std::string name;
        Publisher<int> publisher;
        std::vector<int> expected;
    };
    // `removeDuplicates` compares neighbours only, so the 1 after the 3 passes again. The order of
    // operators matters: dropping first removes one of the two leading 1s and leaves 1, 2, 3, 1,
    // while dropping after deduplication removes the only leading 1 and leaves 2, 3, 1.
    const std::vector<Case> cases = {
        {"removeDuplicates", ints.removeDuplicates(), {1, 2, 3, 1}},
        {"dropFirst", ints.dropFirst(), {1, 2, 2, 2, 3, 1, 1}},
        {"dropFirst(3)", ints.dropFirst(3), {2, 2, 3, 1, 1}},
        {"dropFirst then removeDuplicates", ints.dropFirst().removeDuplicates(), {1, 2, 3, 1}},
        {"removeDuplicates then dropFirst", ints.removeDuplicates().dropFirst(), {2, 3, 1}},
        {"map", ints.map([](int v) { return v * 10; }), {10, 10, 20, 20, 20, 30, 10, 10}},
        {"map then removeDuplicates", ints.map([](int v) { return v > 1; }).map([](bool b) {
             return b ? 1 : 0;
         }).removeDuplicates(), {0, 1, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(collect(c.publisher, source, sent), c.expected) << c.name;
}

TEST(PublisherOperators, EachSubscriptionKeepsItsOwnState) {
    Subject<int> source;
    const auto skipped = source.publisher().dropFirst().removeDuplicates();
    std::vector<int> early, late;
    auto first = skipped.sink([&](int v) { early.push_back(v); });
    source.send(5);
    source.send(6);
    // The late subscriber starts with fresh state although it shares `skipped`: it drops the next
    // 6 as its own first value and then receives 7. For the early one that same 6 is a duplicate
    // of the last.
    auto second = skipped.sink([&](int v) { late.push_back(v); });
    source.send(6);
    source.send(7);
    EXPECT_EQ(early, (std::vector<int>{6, 7}));
    EXPECT_EQ(late, (std::vector<int>{7}));
}

// `dragging` supplies false on subscription, but no pair can form until the mode has sent
// something too. After that each change is paired with the latest value of the other side.
TEST(PublisherOperators, CombineLatestWaitsForBothThenSendsOnEitherChange) {
    Published<bool> dragging(false);
    Subject<std::string> mode;
    std::vector<std::pair<bool, std::string>> pairs;
    auto subscription =
        combineLatest(dragging.publisher().removeDuplicates(), mode.publisher().removeDuplicates())
            .sink([&](const std::pair<bool, std::string>& p) { pairs.push_back(p); });
    EXPECT_TRUE(pairs.empty()) << "the mode has sent nothing yet";
    mode.send("live");
    dragging = true;
    dragging = true; // a duplicate: no event
    mode.send("playing");
    EXPECT_EQ(pairs, (std::vector<std::pair<bool, std::string>>{
                         {false, "live"}, {true, "live"}, {true, "playing"}}));
    subscription.cancel();
    mode.send("live");
    EXPECT_EQ(pairs.size(), 3u);
}

// Both inputs have a value at once, so {1, 2} arrives during the subscription, and as a single
// pair: the first input alone sends nothing.
TEST(PublisherOperators, CombineLatestOfPublishedValuesFiresAtSubscription) {
    Published<int> a(1);
    Published<int> b(2);
    std::vector<std::pair<int, int>> pairs;
    auto subscription = combineLatest(a.publisher(), b.publisher())
                            .sink([&](const std::pair<int, int>& p) { pairs.push_back(p); });
    a = 3;
    EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{1, 2}, {3, 2}}));
}

TEST(PublisherOperators, MergeForwardsEveryValueInArrivalOrder) {
    Subject<int> a, b, c;
    std::vector<int> received;
    auto merged = merge(a.publisher(), b.publisher(), c.publisher())
                      .sink([&](int v) { received.push_back(v); });
    // The second merge negates its values so that both can share one list. A value from `a` or `b`
    // appears twice, as 1 and -1, while 3 from `c` reaches only the first merge.
    auto pair = a.publisher().mergeWith(b.publisher()).sink([&](int v) { received.push_back(-v); });
    a.send(1);
    c.send(3);
    b.send(2);
    EXPECT_EQ(received, (std::vector<int>{1, -1, 3, 2, -2}));
    merged.cancel();
    pair.cancel();
    a.send(4);
    // Cancelling a merge has to let go of its inputs as well, not just silence the sink.
    EXPECT_FALSE(a.hasSubscribers());
    EXPECT_FALSE(b.hasSubscribers());
}

TEST(ReceiveOn, DeliversAfterTheLoopTurnsInOrder) {
    MainLoop loop(MainLoop::ClockKind::manual);
    Subject<int> source;
    std::vector<int> received;
    auto subscription =
        source.publisher().receiveOn(loop).sink([&](int v) { received.push_back(v); });
    source.send(1);
    source.send(2);
    EXPECT_TRUE(received.empty());
    // The count shows that each value was queued as a separate piece of work.
    EXPECT_EQ(loop.runPending(), 2);
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
}

// The 1 is already queued when the subscription is cancelled, so the check has to happen at
// delivery and not only at sending.
TEST(ReceiveOn, CancellingDropsValuesAlreadyOnTheirWay) {
    MainLoop loop(MainLoop::ClockKind::manual);
    Subject<int> source;
    int received = 0;
    auto subscription = source.publisher().receiveOn(loop).sink([&](int) { ++received; });
    source.send(1);
    subscription.cancel();
    source.send(2);
    loop.runPending();
    EXPECT_EQ(received, 0);
    EXPECT_FALSE(source.hasSubscribers());
}

TEST(ReceiveOn, DropsValuesSentAfterTheLoopHasEnded) {
    // A source that outlives the loop (a queue kept for the whole process) may still send.
    std::optional<MainLoop> loop(std::in_place, MainLoop::ClockKind::manual);
    Subject<int> source;
    int received = 0;
    auto subscription = source.publisher().receiveOn(*loop).sink([&](int) { ++received; });
    source.send(1);
    // The optional lets the loop end before the source and the subscription do. The queued 1 is
    // lost with it, and the 2 sent later must be dropped without touching the destroyed loop.
    loop.reset();
    source.send(2);
    EXPECT_EQ(received, 0);
    // Losing the loop does not cancel the subscription; the source still counts it.
    EXPECT_TRUE(source.hasSubscribers());
}

TEST(ReceiveOn, AcceptsValuesFromOtherThreads) {
    ManualMainLoopScope scope;
    Subject<int> source;
    std::vector<int> received;
    std::thread::id deliveredOn;
    auto subscription = source.publisher().receiveOn(scope.loop()).sink([&](int v) {
        received.push_back(v);
        deliveredOn = std::this_thread::get_id();
    });
    std::thread worker([&] { source.send(7); });
    // Joining first proves that the send returned without delivering, and keeps `received` from
    // being read while the worker could still be running.
    worker.join();
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(scope.loop().runUntil([&] { return !received.empty(); }, 10));
    EXPECT_EQ(received, (std::vector<int>{7}));
    // The sink runs on the thread that turns the loop, not on the one that sent the value.
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}
