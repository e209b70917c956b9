#include "Platform/System/PeerAnswers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessaly::platform {
namespace {

// The peer's last answer is kept per key; an answer to a question asked before a write to its key
// is dropped and what the write made known stands; a write that names nothing keeps the last
// answer but outdates the questions before it; a write's ticket says whether a later one came.
TEST(PeerAnswers, AnAnswerAskedBeforeAWriteIsDropped) {
    PeerAnswers<std::string, std::string> answers;
    EXPECT_EQ(answers.last("a"), nullptr);
    const auto first = answers.ask("a");
    const auto otherKey = answers.ask("b");
    ASSERT_TRUE(answers.answered(first, "red"));
    EXPECT_EQ(*answers.last("a"), "red");

    const auto late = answers.ask("a");
    const auto write = answers.wrote("a", "blue");
    EXPECT_FALSE(answers.answered(late, "red")) << "asked before the write";
    EXPECT_EQ(*answers.last("a"), "blue");
    EXPECT_TRUE(answers.answered(otherKey, "green")) << "a write to another key";
    EXPECT_EQ(*answers.last("b"), "green");

    const auto beforeUnnamed = answers.ask("a");
    const auto unnamed = answers.wrote("a");
    EXPECT_EQ(*answers.last("a"), "blue");
    EXPECT_FALSE(answers.answered(beforeUnnamed, "red"));
    EXPECT_FALSE(answers.isCurrent(write));
    EXPECT_TRUE(answers.isCurrent(unnamed));

    // Refused: unknown until the peer answers a question asked after.
    answers.forget("a");
    EXPECT_EQ(answers.last("a"), nullptr);
    EXPECT_TRUE(answers.answered(answers.ask("a"), "white"));
    EXPECT_EQ(*answers.last("a"), "white");
}

} // namespace
} // namespace tessaly::platform
