/*
 * Puts a view tree into a ViewHost driven by a manual clock, so that tests can lay it out, find
 * frames by id and compare rectangles within a tolerance. HostedTree sizes and updates the host
 * once when built; a test that scrolls or changes the host afterwards calls update on it before
 * reading frames again.
 */
#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/UI/ViewHost.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tessaly::platform {

inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

inline ::testing::AssertionResult rectNear(const Rect& actual, const Rect& expected, double tolerance = 0.01) {
    if (std::abs(actual.x - expected.x) <= tolerance && std::abs(actual.y - expected.y) <= tolerance &&
        std::abs(actual.width - expected.width) <= tolerance && std::abs(actual.height - expected.height) <= tolerance)
        return ::testing::AssertionSuccess();
    std::ostringstream message;
    message << "got " << actual << ", want " << expected;
    return ::testing::AssertionFailure() << message.str();
}

// A host laid out at `size` on the test's manual main loop.
struct HostedTree {
    // Must stay above host: members are built in order and destroyed in reverse, and host is given
    // this scope's loop.
    ManualMainLoopScope scope;
    ViewHost host;

    explicit HostedTree(AnyView root, Size size = {200, 100}, Environment environment = {})
        : host(std::move(root), std::move(environment), scope.loop()) {
        host.setSize(size);
        host.update();
    }

    Rect frame(std::string_view id) {
        const auto frame = host.frameOf(id);
        EXPECT_TRUE(frame.has_value()) << "no view with id " << id;
        return frame.value_or(Rect{});
    }
    void advance(double seconds) { scope.loop().advance(seconds); }
};

} // namespace tessaly::platform
