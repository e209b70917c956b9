/*
 * Drives LoginItem::set with an in-memory service, so switching on and off is checked without any
 * system registration. Each case builds its own fake, presets a status or a throwing call, then
 * compares the returned state with the counts the fake kept.
 */
#include "TessalyApp/SettingsModels/LoginItem.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessaly {
namespace {

using platform::LoginItemStatus;

struct FakeService final : LoginItemService {
    LoginItemStatus current = LoginItemStatus::notRegistered;
    LoginItemStatus afterRegister = LoginItemStatus::enabled;
    bool registerThrows = false, unregisterThrows = false;
    int registers = 0, unregisters = 0, statusReads = 0;

    LoginItemStatus status() const override {
        // status() is const in the interface, so the count is raised through a cast. That is
        // defined only while the fake itself is a non-const object, as each one in this test is.
        ++const_cast<FakeService*>(this)->statusReads;
        return current;
    }
    void registerItem() override {
        ++registers;
        // The attempt is counted before the throw, and current keeps its old value.
        if (registerThrows) throw std::runtime_error("refused");
        current = afterRegister;
    }
    void unregisterItem() override {
        ++unregisters;
        if (unregisterThrows) throw std::runtime_error("refused");
        current = LoginItemStatus::notRegistered;
    }
};

TEST(LoginItem, States) {
    FakeService dev;
    const auto unavailable = LoginItem::set(true, dev, false);
    EXPECT_EQ(unavailable.kind, LoginItem::State::Kind::unavailable);
    EXPECT_EQ(dev.registers, 0);

    FakeService offDev;
    offDev.current = LoginItemStatus::enabled;
    // With false as the last argument, turning on is refused before the service is called, yet
    // turning off still unregisters.
    EXPECT_EQ(LoginItem::set(false, offDev, false), LoginItem::State::off());
    EXPECT_EQ(offDev.unregisters, 1);

    FakeService approval;
    approval.afterRegister = LoginItemStatus::requiresApproval;
    EXPECT_EQ(LoginItem::set(true, approval, true), LoginItem::State::needsApproval());

    FakeService refusing;
    refusing.registerThrows = true;
    const auto refused = LoginItem::set(true, refusing, true);
    EXPECT_EQ(refused.kind, LoginItem::State::Kind::unavailable);
    EXPECT_NE(refused.reason.find("refused"), std::string::npos);
    // The reason comes from the exception, so a failed registration is answered without reading
    // the status.
    EXPECT_EQ(refusing.statusReads, 0);

    FakeService stuck;
    stuck.current = LoginItemStatus::enabled;
    stuck.unregisterThrows = true;
    // The failed call left current at enabled, so the answer is on, not unavailable.
    EXPECT_EQ(LoginItem::set(false, stuck, true), LoginItem::State::on());

    EXPECT_EQ(LoginItem::state(LoginItemStatus::notFound), LoginItem::State::off());
}

} // namespace
} // namespace tessaly
