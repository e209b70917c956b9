// A helper program asked through the loop: the answer comes as a later turn of the loop, which
// keeps turning while the program is slow, and a program that does not answer in time is ended.
#include "Platform/Foundation/ProgramAnswer.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tessaly::platform {
namespace {

std::filesystem::path script(const testing::TemporaryDirectory& folder, const std::string& name,
                             const std::string& body) {
    const auto path = folder / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

struct Answer {
    bool came = false;
    std::optional<std::string> value;
};

TEST(ProgramAnswer, HandsWhatTheProgramPrintedToTheLoop) {
    testing::TemporaryDirectory folder;
    struct Case {
        const char* what;
        std::string body;
        std::optional<std::string> answer;
    };
    const Case cases[] = {
        {"printed", "echo \"'close,minimize:'\"; echo second", "'close,minimize:'\nsecond\n"},
        {"failed", "echo partial; exit 3", std::nullopt},
        {"missing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        MainLoop loop;
        const auto program = c.body.empty() ? folder / "no-such-program" : script(folder, c.what, c.body);
        Answer answer;
        ProgramAnswer::ask(loop, {.executable = program}, [&](std::optional<std::string> value) {
            answer = {true, std::move(value)};
        });
        EXPECT_FALSE(answer.came) << c.what << ": answered on the caller's turn";
        EXPECT_TRUE(loop.runUntil([&] { return answer.came; }, 10)) << c.what;
        EXPECT_EQ(answer.value, c.answer) << c.what;
    }
}

// The program waits for the test to let it go: the loop's timers keep firing meanwhile, and the
// answer follows once it has printed.
TEST(ProgramAnswer, TheLoopTurnsWhileTheProgramIsSlow) {
    testing::TemporaryDirectory folder;
    const auto go = folder / "go";
    const auto program = script(folder, "slow",
                                "for i in $(seq 400); do [ -e '" + go.string() + "' ] && break; sleep 0.05; done\n"
                                "echo \"'minimize'\"");
    MainLoop loop;
    Answer answer;
    ProgramAnswer::ask(loop, {.executable = program}, [&](std::optional<std::string> value) {
        answer = {true, std::move(value)};
    });
    int ticks = 0;
    const auto timer = loop.scheduleTimer(0.01, true, [&](Timer&) { ++ticks; });
    EXPECT_TRUE(loop.runUntil([&] { return ticks >= 5; }, 10)) << "the loop stood still";
    EXPECT_FALSE(answer.came) << "answered before the program printed";
    std::ofstream(go) << "";
    EXPECT_TRUE(loop.runUntil([&] { return answer.came; }, 20));
    EXPECT_EQ(answer.value, "'minimize'\n");
    timer->invalidate();
}

TEST(ProgramAnswer, EndsAProgramThatHangsAndAnswersNone) {
    testing::TemporaryDirectory folder;
    const auto program = script(folder, "hangs", "exec sleep 60");
    MainLoop loop;
    Answer answer;
    ProgramAnswer::ask(loop, {.executable = program}, [&](std::optional<std::string> value) {
        answer = {true, std::move(value)};
    }, 0.2);
    EXPECT_TRUE(loop.runUntil([&] { return answer.came; }, 20)) << "the program was not ended";
    EXPECT_EQ(answer.value, std::nullopt);
}

TEST(ProgramAnswer, FindsProgramsOnThePathAndUnquotesValues) {
    testing::TemporaryDirectory first, second;
    script(second, "tool", "true");
    std::ofstream(first / "tool") << "not executable";
    const char* saved = std::getenv("PATH");
    const std::string before = saved ? saved : "";
    ::setenv("PATH", (first.path().string() + "::" + second.path().string()).c_str(), 1);
    EXPECT_EQ(ProgramAnswer::onPath("tool"), second / "tool");
    EXPECT_EQ(ProgramAnswer::onPath("absent"), std::nullopt);
    ::setenv("PATH", before.c_str(), 1);

    const std::pair<std::string, std::string> values[] = {
        {"'close:'\n", "close:"}, {"'none'\r\n", "none"}, {"int32 400\n", "int32 400"}, {"'", "'"}, {"", ""}};
    for (const auto& [printed, value] : values) EXPECT_EQ(ProgramAnswer::unquoted(printed), value) << printed;
}

} // namespace
} // namespace tessaly::platform
