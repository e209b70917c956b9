#include "Platform/Windowing/X11/ScrollValuators.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tessaly::platform {
namespace {

using Axis = ScrollValuators::Axis;
using Direction = ScrollValuators::Direction;
using Notches = ScrollValuators::Notches;
using Value = ScrollValuators::Value;

// A touchpad's smooth scroll (valuators 2 and 3, as the X server's drivers number them) turns
// into notches by each axis's increment; the pointer's own valuators, axes that name no
// increment and devices that declared none scroll nothing.
TEST(ScrollValuators, TurnValuatorChangesIntoNotches) {
    ScrollValuators valuators;
    valuators.setAxes(7, {{.number = 2, .direction = Direction::horizontal, .increment = -15},
                          {.number = 3, .direction = Direction::vertical, .increment = 15},
                          {.number = 4, .direction = Direction::vertical, .increment = 0}});
    valuators.setAxes(9, {});
    struct Case {
        int device;
        std::vector<Value> values;
        std::optional<Notches> expected;
    };
    const Case cases[] = {
        {7, {{3, 7.5}}, Notches{0, 0.5}},
        {7, {{3, -45}}, Notches{0, -3}},
        {7, {{0, 12}, {1, -4}, {3, 30}}, Notches{0, 2}},
        {7, {{2, 15}, {3, 15}}, Notches{-1, 1}},
        {7, {{0, 12}, {1, -4}}, std::nullopt},
        {7, {{3, 0}}, std::nullopt},
        {7, {{4, 30}}, std::nullopt},
        {9, {{3, 30}}, std::nullopt},
        {8, {{3, 30}}, std::nullopt},
    };
    for (const auto& [device, values, expected] : cases)
        EXPECT_EQ(valuators.scrolled(device, values), expected) << "device " << device << ", " << values.size() << " values";
}

// A device that sends its scroll valuators' positions scrolls by their change: the first position
// seen scrolls nothing, and the positions are the device's own, forgotten with its axes.
TEST(ScrollValuators, ReadAnAbsoluteAxisByItsChange) {
    ScrollValuators valuators;
    const std::vector<Axis> axes{{.number = 3, .direction = Direction::vertical, .increment = 10, .relative = false}};
    valuators.setAxes(5, axes);
    valuators.setAxes(6, axes);
    EXPECT_EQ(valuators.scrolled(5, std::vector<Value>{{3, 100}}), std::nullopt);
    EXPECT_EQ(valuators.scrolled(5, std::vector<Value>{{3, 125}}), (Notches{0, 2.5}));
    EXPECT_EQ(valuators.scrolled(6, std::vector<Value>{{3, 300}}), std::nullopt);
    EXPECT_EQ(valuators.scrolled(5, std::vector<Value>{{3, 115}}), (Notches{0, -1}));
    EXPECT_TRUE(valuators.knows(5));
    valuators.forget();
    EXPECT_FALSE(valuators.knows(5));
    valuators.setAxes(5, axes);
    EXPECT_EQ(valuators.scrolled(5, std::vector<Value>{{3, 200}}), std::nullopt);
}

} // namespace
} // namespace tessaly::platform
