// A helper program asked through the loop: the answer comes as a later turn of the loop, which
// keeps turning while the program is slow, and a program that does not answer in time is ended.
#include "Platform/Foundation/ProgramAnswer.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <vector>
#include <thread>
#include <string>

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

// Whether the process `pid` still runs (a zombie waiting to be reaped counts as ended).
bool runs(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Polls `done` for up to `seconds`.
bool eventually(const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The pid a program wrote to `file` once it has started; 0 when it never did.
int startedPid(const std::filesystem::path& file) {
    int pid = 0;
    eventually([&] { return bool(std::ifstream(file) >> pid) && pid > 0; }, 10);
    return pid;
}

// No helper outlives the asking: a child still running when its loop ends is killed with it, and
// endAll() (the application quitting) kills every child still running, of ask() and of
// endAtQuit() alike, the asked one's answer being none.
TEST(ProgramAnswer, NoChildOutlivesItsLoopOrTheApplicationsEnd) {
    testing::TemporaryDirectory folder;
    const auto pidFile = [&](const std::string& name) { return folder / (name + ".pid"); };
    const auto hangs = [&](const std::string& name) {
        return script(folder, name, "echo $$ > '" + pidFile(name).string() + "'\nexec sleep 60");
    };

    int orphan = 0;
    {
        MainLoop loop;
        ProgramAnswer::ask(loop, {.executable = hangs("loop-ends")}, [](std::optional<std::string>) {
            ADD_FAILURE() << "answered after its loop ended";
        });
        orphan = startedPid(pidFile("loop-ends"));
        ASSERT_GT(orphan, 0) << "the program never started";
        EXPECT_TRUE(runs(orphan));
    }
    const auto ended = [](int pid) { return eventually([&] { return !runs(pid); }, 5); };
    EXPECT_TRUE(ended(orphan)) << "the child outlived its loop";

    MainLoop loop;
    Answer answer;
    ProgramAnswer::ask(loop, {.executable = hangs("asked")}, [&](std::optional<std::string> value) {
        answer = {true, std::move(value)};
    });
    auto monitor = Process::launch({.executable = hangs("monitor")});
    ProgramAnswer::endAtQuit(monitor);
    const int asked = startedPid(pidFile("asked")), monitoring = startedPid(pidFile("monitor"));
    ASSERT_GT(asked, 0);
    ASSERT_GT(monitoring, 0);
    EXPECT_FALSE(answer.came);
    ProgramAnswer::endAll();
    EXPECT_TRUE(loop.runUntil([&] { return answer.came; }, 5)) << "the asked child was not ended";
    EXPECT_EQ(answer.value, std::nullopt);
    EXPECT_TRUE(ended(asked));
    EXPECT_TRUE(ended(monitoring)) << "the monitoring child was not ended";
}

// A helper that is a wrapper script leaves nothing behind: the program it started ends with it,
// whether the helper ran out of time, its loop ended, or the application quit.
TEST(ProgramAnswer, AHelpersOwnChildrenEndWithIt) {
    testing::TemporaryDirectory folder;
    enum class End { timeOut, loopEnds, quit };
    const std::pair<const char*, End> ends[] = {
        {"time-out", End::timeOut}, {"loop-ends", End::loopEnds}, {"quit", End::quit}};
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        const auto childPid = folder / (std::string(name) + ".child");
        const auto wrapper =
            script(folder, name, "sleep 60 &\necho $! > '" + childPid.string() + "'\nwait");
        int child = 0;
        {
            MainLoop loop;
            Answer answer;
            ProgramAnswer::ask(loop, {.executable = wrapper}, [&](std::optional<std::string> value) {
                answer = {true, std::move(value)};
            }, end == End::timeOut ? 0.5 : 60);
            child = startedPid(childPid);
            ASSERT_GT(child, 0) << "the wrapper never started its program";
            if (end == End::quit) ProgramAnswer::endAll();
            if (end != End::loopEnds) {
                EXPECT_TRUE(loop.runUntil([&] { return answer.came; }, 10));
            }
            EXPECT_EQ(answer.value, std::nullopt);
        }
        EXPECT_TRUE(eventually([&] { return !runs(child); }, 5)) << "the wrapper's program was left running";
    }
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
        {"'close:'\n", "close:"}, {"'none'\r\n", "none"}, {"int32 400\n", "int32 400"}, {"'", "'"}, {"", ""},
        {"'it\\'s'\n", "it's"}, {"\"a \\\\ b\"", "a \\ b"}};
    for (const auto& [printed, value] : values) EXPECT_EQ(ProgramAnswer::unquoted(printed), value) << printed;
}

// The calls of a queue reach the program one at a time in the order they were asked for, a turn's
// children one after another; its answers come in that order.
TEST(ProgramAnswerCallSequence, CallsRunOneAtATimeInTheOrderAsked) {
    testing::TemporaryDirectory folder;
    const auto log = folder / "log";
    const auto program = script(folder, "tool",
                                "echo \"start $1\" >> '" + log.string() + "'; sleep 0.2; echo \"end $1\" >> '" +
                                    log.string() + "'; echo \"$1\"");
    MainLoop loop;
    ProgramAnswer::CallSequence queue(loop);
    std::vector<std::string> answers;
    const auto note = [&](std::optional<std::string> value) { answers.push_back(value.value_or("none")); };
    queue.ask({.executable = program, .arguments = {"a"}}, note);
    queue.then([&, program](ProgramAnswer::CallSequence::Turn turn) {
        turn.ask({.executable = program, .arguments = {"b"}}, [&, turn, program](std::optional<std::string> value) {
            note(std::move(value));
            turn.ask({.executable = program, .arguments = {"c"}}, note);
        });
    });
    queue.ask({.executable = program, .arguments = {"d"}}, note);
    EXPECT_TRUE(answers.empty()) << "answered on the caller's turn";
    ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 4; }, 20));
    EXPECT_EQ(answers, (std::vector<std::string>{"a\n", "b\n", "c\n", "d\n"}));
    std::ifstream read(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(read, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"start a", "end a", "start b", "end b", "start c", "end c", "start d",
                                               "end d"}));
}

// A call that runs out of time is ended, and the calls that waited behind it answer none without
// running; a call asked for after that runs.
// Giving up what waits: the call running goes on and answers, the turns asked for before answer
// none without running, and a turn asked for after runs next.
TEST(ProgramAnswerCallSequence, WhatWaitsCanBeGivenUpSoThatTheNextCallGoesFirst) {
    testing::TemporaryDirectory folder;
    const auto log = folder / "log";
    const auto program = script(folder, "tool", "echo \"$1\" >> '" + log.string() + "'; sleep 0.3; echo \"$1\"");
    MainLoop loop;
    ProgramAnswer::CallSequence queue(loop);
    std::map<std::string, std::optional<std::string>> answers;
    const auto ask = [&](const char* name) {
        queue.ask({.executable = program, .arguments = {name}},
                  [&, name](std::optional<std::string> value) { answers[name] = std::move(value); });
    };
    for (const char* name : {"running", "queued", "also queued"}) ask(name);
    queue.giveUpWaiting();
    ask("first after");
    ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 4; }, 20));
    EXPECT_EQ(answers["running"], "running\n");
    EXPECT_EQ(answers["queued"], std::nullopt);
    EXPECT_EQ(answers["also queued"], std::nullopt);
    EXPECT_EQ(answers["first after"], "first after\n");
    std::ifstream read(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(read, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"running", "first after"}));
}

TEST(ProgramAnswerCallSequence, WhatWaitedBehindAHungCallIsGivenUp) {
    testing::TemporaryDirectory folder;
    const auto log = folder / "log";
    const auto program =
        script(folder, "tool", "echo \"$1\" >> '" + log.string() + "'; [ \"$1\" = hang ] && exec sleep 60; echo \"$1\"");
    MainLoop loop;
    ProgramAnswer::CallSequence queue(loop, 0.3);
    std::map<std::string, std::optional<std::string>> answers;
    for (const char* name : {"hang", "b", "c"})
        queue.ask({.executable = program, .arguments = {name}},
                  [&, name](std::optional<std::string> value) { answers[name] = std::move(value); });
    ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 3; }, 20));
    EXPECT_EQ(answers["hang"], std::nullopt);
    EXPECT_EQ(answers["b"], std::nullopt);
    EXPECT_EQ(answers["c"], std::nullopt);
    queue.ask({.executable = program, .arguments = {"d"}},
              [&](std::optional<std::string> value) { answers["d"] = std::move(value); });
    ASSERT_TRUE(loop.runUntil([&] { return answers.size() == 4; }, 20));
    EXPECT_EQ(answers["d"], "d\n");
    std::ifstream read(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(read, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"hang", "d"})) << "the calls behind the hung one ran";
}

} // namespace
} // namespace tessaly::platform
