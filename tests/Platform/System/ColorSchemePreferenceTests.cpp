#include "Platform/System/ColorSchemePreference.hpp"

#include "Platform/Foundation/DBusConnection.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "tests/WaylandDesktop/SessionBus.hpp"
#include "tests/X11Desktop/StandInPortal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {
namespace colorscheme {

using Scheme = ColorSchemePreference::Scheme;
using testing::StandInPortal;

// What the preference sees of a portal on a private bus, answering in each of its ways. make()
// never waits for the portal: the preference starts as no preference and takes each value the
// portal gives when it comes (its answer, then its announced changes); one dropped before the
// answer comes is never called back.
TEST(ColorSchemePreference, FollowsThePortalWithoutWaitingForIt) {
    struct Case {
        std::string name;
        StandInPortal::Options portal;
        std::vector<std::string> questions; // what the portal was asked
        std::vector<Scheme> seen;           // the values handed to onChange, in order
        std::optional<std::uint32_t> laterChange = std::nullopt;
        bool dropAtOnce = false;
    };
    const std::vector<Case> cases{
        {"answers at once", {.scheme = 1}, {"ReadOne"}, {Scheme::dark}},
        {"answers late", {.scheme = 2, .answerAfter = 1.0}, {"ReadOne"}, {Scheme::light}},
        {"has no ReadOne", {.scheme = 1, .hasReadOne = false}, {"Read"}, {Scheme::dark}},
        {"answers with an error", {.fails = true}, {"ReadOne"}, {}},
        {"answers no preference", {.scheme = 0}, {"ReadOne"}, {Scheme::noPreference}},
        {"announces a change after its answer", {.scheme = 1}, {"ReadOne"}, {Scheme::dark, Scheme::light}, 2},
        {"never answers but announces a change", {.answerAfter = std::nullopt}, {"ReadOne"}, {Scheme::light}, 2},
        {"answers after the preference went", {.scheme = 1, .answerAfter = 0.3}, {"ReadOne"}, {}, std::nullopt, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        testing::SessionBus bus;
        ASSERT_FALSE(bus.address().empty()) << "no private bus";
        StandInPortal portal(bus.address(), test.portal);
        ASSERT_TRUE(portal.isReady());
        MainLoop loop;
        auto preference =
            ColorSchemePreference::make(DBusConnection::open(loop, DBusConnection::Bus::session, bus.address()));
        ASSERT_TRUE(preference);
        EXPECT_EQ(preference->current(), Scheme::noPreference);
        EXPECT_FALSE(preference->hasAnswer());
        std::vector<Scheme> seen;
        preference->onChange = [&seen](Scheme scheme) { seen.push_back(scheme); };
        if (test.dropAtOnce) preference.reset();

        // A late answer is not there a moment before it is due.
        if (test.portal.answerAfter.value_or(0) >= 1.0) {
            loop.runFor(0.5);
            EXPECT_TRUE(seen.empty());
            EXPECT_FALSE(preference->hasAnswer());
        }
        ASSERT_TRUE(loop.runUntil([&] { return portal.questions().size() == test.questions.size(); }, 5));
        if (test.laterChange) {
            // Once the answer is in, where one comes.
            if (test.portal.answerAfter && !test.portal.fails) {
                ASSERT_TRUE(loop.runUntil([&] { return !seen.empty(); }, 5));
            }
            portal.change(*test.laterChange);
        }
        if (!test.seen.empty()) loop.runUntil([&] { return seen.size() >= test.seen.size(); }, 5);
        loop.runFor(test.portal.answerAfter.value_or(0) + 0.3); // nothing more comes
        EXPECT_EQ(portal.questions(), test.questions);
        EXPECT_EQ(seen, test.seen);
        if (!preference) continue;
        EXPECT_EQ(preference->hasAnswer(), !test.seen.empty());
        EXPECT_EQ(preference->current(), test.seen.empty() ? Scheme::noPreference : test.seen.back());
    }
}

} // namespace colorscheme
} // namespace tessaly::platform
