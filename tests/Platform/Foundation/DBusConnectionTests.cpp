#include "Platform/Foundation/DBusConnection.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "tests/WaylandDesktop/SessionBus.hpp"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::platform {
namespace {

// A peer on the bus that takes every call made to it and never answers, served on a thread of
// its own until it goes.
class SilentPeer {
public:
    static constexpr const char* kName = "org.tessaly.test.Silent";
    static constexpr const char* kPath = "/org/tessaly/test/Silent";

    explicit SilentPeer(const testing::SessionBus& bus) {
        mThread = std::thread([this, &bus] { run(bus.connect()); });
        for (int i = 0; i < 500 && !mReady && !mFailed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~SilentPeer() {
        mStop = true;
        mThread.join();
    }
    bool isReady() const { return mReady; }
    int callsTaken() const { return mTaken; }

private:
    static int take(sd_bus_message* message, void* data, sd_bus_error*) {
        auto& self = *static_cast<SilentPeer*>(data);
        if (sd_bus_message_is_method_call(message, nullptr, nullptr) <= 0) return 0;
        self.mHeld.push_back(sd_bus_message_ref(message));
        ++self.mTaken;
        return 1; // handled, and never answered
    }

    void run(sd_bus* bus) {
        if (!bus || sd_bus_add_object(bus, nullptr, kPath, take, this) < 0 || sd_bus_request_name(bus, kName, 0) < 0) {
            mFailed = true;
            if (bus) sd_bus_flush_close_unref(bus);
            return;
        }
        mReady = true;
        while (!mStop) {
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            sd_bus_wait(bus, 20'000);
        }
        for (auto* message : mHeld) sd_bus_message_unref(message);
        sd_bus_flush_close_unref(bus);
    }

    std::thread mThread;
    std::vector<sd_bus_message*> mHeld;
    std::atomic<bool> mReady{false}, mFailed{false}, mStop{false};
    std::atomic<int> mTaken{0};
};

// A call the peer takes and never answers gets sd-bus's time-out error once its limit has passed,
// without anything else coming over the bus to have the connection looked at. A call with a
// shorter limit than one already waiting times out on its own limit, not the other's.
TEST(DBusConnection, ACallThatIsNeverAnsweredTimesOutOnTime) {
    testing::SessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no private bus (scripts/setup installs dbus-daemon)";
    SilentPeer peer(bus);
    ASSERT_TRUE(peer.isReady());
    MainLoop loop;
    const auto connection = DBusConnection::open(loop, DBusConnection::Bus::session, bus.address());
    ASSERT_TRUE(connection);

    struct Outcome {
        std::optional<std::string> error; // the error's name; none for an answer
        std::chrono::steady_clock::time_point when;
    };
    const auto call = [&](double limit, std::optional<Outcome>& outcome) {
        sd_bus_message* message = nullptr;
        EXPECT_GE(sd_bus_message_new_method_call(connection->bus(), &message, SilentPeer::kName, SilentPeer::kPath,
                                                 "org.tessaly.test.Silent", "Hold"),
                  0);
        auto slot = connection->callAsync(
            message,
            [&outcome](sd_bus_message* reply) {
                const sd_bus_error* error = sd_bus_message_get_error(reply);
                outcome = Outcome{error && error->name ? std::optional<std::string>(error->name) : std::nullopt,
                                  std::chrono::steady_clock::now()};
            },
            limit);
        sd_bus_message_unref(message);
        EXPECT_TRUE(slot);
        return slot;
    };
    const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    constexpr double kMargin = 1.0;

    std::optional<Outcome> first, waiting, shorter;
    auto start = std::chrono::steady_clock::now();
    auto firstSlot = call(1.0, first);
    ASSERT_TRUE(loop.runUntil([&] { return first.has_value(); }, 1.0 + kMargin)) << "no time-out came";
    EXPECT_EQ(first->error, std::optional<std::string>(SD_BUS_ERROR_NO_REPLY));
    EXPECT_GE(seconds(start, first->when), 1.0 - 0.01) << "timed out before its limit";

    // The watcher waits for the long call's limit when the short one is made.
    auto waitingSlot = call(60, waiting);
    loop.runFor(0.3);
    start = std::chrono::steady_clock::now();
    auto shorterSlot = call(0.5, shorter);
    ASSERT_TRUE(loop.runUntil([&] { return shorter.has_value(); }, 0.5 + kMargin))
        << "the shorter limit was not kept";
    EXPECT_EQ(shorter->error, std::optional<std::string>(SD_BUS_ERROR_NO_REPLY));
    EXPECT_FALSE(waiting) << "the long call ended early";
    EXPECT_EQ(peer.callsTaken(), 3) << "the peer did not get every call";
}

} // namespace
} // namespace tessaly::platform
