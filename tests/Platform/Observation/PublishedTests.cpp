/*
 * Pins down the order in which a published property announces, publishes and stores a new value,
 * and how its subscriptions behave when the loop or a lifetime comes between. Subscribers log what
 * they receive along with what the property holds at that moment.
 */
#include "Platform/Observation/Published.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Signal.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace tessaly::platform;

namespace {

// The shape of a persisted settings model: published properties whose setters store the value
// and then send `changes`.
class RainModel : public ObservableObject {
public:
    Published<bool> rainOn{*this, true};
    Published<double> rainAmount{*this, 0.55};
    Signal changes;
    std::map<std::string, double> store;
    int writes = 0;

    // The property and the store are updated before `changes` is sent, so a direct subscriber
    // already reads the new value. Setting the same value again still counts as a write and sends.
    void setRainOn(bool on) {
        rainOn = on;
        ++writes;
        store["weather.rainOn"] = on;
        changes.send();
    }
};

} // namespace

TEST(Published, AnnouncesWillChangeThenPublishesTheNewValueBeforeHoldingIt) {
    RainModel model;
    std::vector<std::string> log;
    auto willChange = model.objectWillChange.sink([&] {
        log.push_back("willChange sees " + std::to_string(model.rainAmount.get()));
    });
    // Subscribing delivers the current value at once, which is why the log starts with 0.55 before
    // any assignment.
    auto values = model.rainAmount.publisher().sink([&](double v) {
        log.push_back("value " + std::to_string(v) + " while holding " +
                      std::to_string(model.rainAmount.get()));
    });

    model.rainAmount = 0.8;
    EXPECT_DOUBLE_EQ(model.rainAmount, 0.8);
    EXPECT_EQ(log, (std::vector<std::string>{"value 0.550000 while holding 0.550000",
                                             "willChange sees 0.550000",
                                             "value 0.800000 while holding 0.550000"}));
}

// Four values arrive for three assignments: the first `true` comes from subscribing.
// `objectWillChange` replays nothing, so it counts exactly three.
TEST(Published, EveryAssignmentPublishesEvenOfTheSameValue) {
    RainModel model;
    std::vector<bool> values;
    int willChange = 0;
    auto a = model.rainOn.publisher().sink([&](bool v) { values.push_back(v); });
    auto b = model.objectWillChange.sink([&] { ++willChange; });
    model.rainOn = true;
    model.rainOn = true;
    model.rainOn = false;
    EXPECT_EQ(values, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(willChange, 3);
}

TEST(Published, ChangesReceivedOnTheMainLoopArriveOnlyAfterItTurnsOnePerEvent) {
    ManualMainLoopScope scope;
    RainModel model;
    int applied = 0;
    std::vector<bool> seenWhenApplied;
    auto subscription = model.changes.publisher().receiveOn(scope.loop()).sink([&] {
        ++applied;
        seenWhenApplied.push_back(model.rainOn);
    });
    int synchronous = 0;
    auto direct = model.changes.sink([&] { ++synchronous; });

    model.setRainOn(false);
    model.setRainOn(false);
    EXPECT_EQ(model.writes, 2);
    EXPECT_EQ(model.store.at("weather.rainOn"), 0.0);
    EXPECT_EQ(synchronous, 2);
    EXPECT_EQ(applied, 0) << "nothing reaches the main-loop subscriber before the loop turns";

    scope.loop().runPending();
    // Two sends make two deliveries; they are not merged into one even though the value is the
    // same.
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(seenWhenApplied, (std::vector<bool>{false, false}));
}

TEST(Published, SubscriptionsAndPropertyMayOutliveEachOther) {
    // The property is a temporary that dies with this statement, leaving a publisher without a
    // source. Its sink receives nothing and gets back a `Cancellable` that tests false.
    Publisher<int> publisher = Published<int>(1).publisher();
    int calls = 0;
    auto orphan = publisher.sink([&](int) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(orphan);

    // Declared outside the block so that it outlives the property. It hears the 3 once, on
    // subscribing, and cancelling must still work after the property is gone.
    Cancellable survivor;
    {
        Published<int> value(3);
        survivor = value.publisher().sink([&](int) { ++calls; });
    }
    EXPECT_EQ(calls, 1);
    survivor.cancel();
}
