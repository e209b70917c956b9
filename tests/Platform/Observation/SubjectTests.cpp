/*
 * Checks in what order values reach the subscribers of a subject and how long a subscription
 * lasts. Callbacks append what they hear to local lists, which are compared after the sends. No
 * loop runs in between, so delivery has to be finished when send() returns. The handles that
 * sink() returns own the subscriptions, so where a handle is declared, moved or dropped decides
 * what is heard.
 */
#include "Platform/Observation/Signal.hpp"
#include "Platform/Observation/Subject.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tessaly::platform;

TEST(Subject, DeliversSynchronouslyToEverySubscriberInOrder) {
    Subject<int> subject;
    std::vector<std::string> heard;
    auto a = subject.sink([&](int v) { heard.push_back("a" + std::to_string(v)); });
    auto b = subject.sink([&](int v) { heard.push_back("b" + std::to_string(v)); });
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
}

TEST(Subject, HandleEndsTheSubscriptionWhenDestroyedCancelledOrReplaced) {
    Subject<int> subject;
    std::vector<int> first, second;
    {
        auto handle = subject.sink([&](int v) { first.push_back(v); });
        subject.send(1);
        handle = subject.sink([&](int v) { second.push_back(v); }); // replacing ends the old one
        subject.send(2);
        // Moving hands the subscription over without ending it, so 3 is still heard; it ends when
        // moved leaves this scope, before 4 is sent.
        Cancellable moved = std::move(handle);
        subject.send(3);
    }
    subject.send(4);
    EXPECT_EQ(first, (std::vector<int>{1}));
    EXPECT_EQ(second, (std::vector<int>{2, 3}));
    EXPECT_FALSE(subject.hasSubscribers());

    std::vector<Cancellable> parts;
    parts.push_back(subject.sink([&](int v) { first.push_back(v); }));
    parts.push_back(subject.sink([&](int v) { second.push_back(v); }));
    auto both = Cancellable::all(std::move(parts));
    both.cancel();
    subject.send(5);
    EXPECT_FALSE(subject.hasSubscribers());
    EXPECT_FALSE(both);
}

TEST(Subject, SubscribersMayCancelOrSubscribeDuringASend) {
    Subject<int> subject;
    std::vector<std::string> heard;
    // Declared ahead of the callbacks, which capture these handles by reference and change them in
    // the middle of a send.
    Cancellable self, victim, late;
    self = subject.sink([&](int v) {
        heard.push_back("self" + std::to_string(v));
        self.cancel();
    });
    auto changer = subject.sink([&](int v) {
        heard.push_back("changer" + std::to_string(v));
        victim.cancel();
        // A subscriber added during a send first hears the next value, so there is no "late1". The
        // check keeps the second send from replacing the handle.
        if (!late) late = subject.sink([&](int w) { heard.push_back("late" + std::to_string(w)); });
    });
    // Subscribed after changer, so its turn in the first send comes when it is already cancelled
    // and it hears nothing.
    victim = subject.sink([&](int v) { heard.push_back("victim" + std::to_string(v)); });

    subject.send(1);
    subject.send(2);
    EXPECT_EQ(heard, (std::vector<std::string>{"self1", "changer1", "changer2", "late2"}));
}

TEST(Subject, OutlivedByItsSubscriptionsOrDestroyedBySubscriber) {
    auto subject = std::make_optional<Subject<int>>();
    int calls = 0;
    // Destroys the subject inside its own send(); the subscriber after it must still get that
    // value, hence one call.
    auto destroyer = subject->sink([&](int) { subject.reset(); });
    auto after = subject->sink([&](int) { ++calls; });
    subject->send(1);
    EXPECT_FALSE(subject.has_value());
    EXPECT_EQ(calls, 1);
    after.cancel(); // nothing left to remove from

    // The temporary subject dies at the end of this statement, leaving a publisher with nothing
    // behind it.
    const Publisher<int> orphaned = Subject<int>().publisher();
    auto nothing = orphaned.sink([&](int) { ++calls; });
    EXPECT_FALSE(nothing) << "subscribing to a subject that is gone gives an empty handle";
}

TEST(Signal, ReceiversTakeNoValue) {
    Signal changes;
    int count = 0;
    auto subscription = changes.sink([&] { ++count; });
    changes.send();
    changes.send();
    EXPECT_EQ(count, 2);
}
