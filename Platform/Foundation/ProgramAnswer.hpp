#pragma once

#include "Platform/Foundation/Process.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::platform {

class MainLoop;

// Asking a helper program (a desktop's settings tool) something without waiting for it: the
// program runs as a child, its output is gathered on the child's watcher thread, and the answer
// comes back through the main loop. A tool can take seconds on a loaded machine (it may start a
// settings service over D-Bus first), or hang: the caller shows a default meanwhile. No child
// outlives the loop that asked (it is killed when the loop ends) nor the application, which ends
// every child still running as it quits (endAll).
namespace ProgramAnswer {

// Runs `launch` with its standard output piped (standard error to nothing), and calls `done` on
// `loop` with what it printed, or no value when it could not start, ended in failure, or was still
// running after `timeout` seconds of the loop's clock (it is killed then). `done` is never called
// once the loop has ended; a child still running when the loop ends is killed. Main thread.
void ask(MainLoop& loop, ProcessLaunch launch, std::function<void(std::optional<std::string>)> done,
         double timeout = 10);

// Calls to one helper program made one at a time, in the order they were asked for, each through
// ask() with the sequence's time limit: a write asked for before a reading has reached the program
// when the reading runs, and two writes reach it in the order they were made. The work of a turn
// is a function that runs its children one after another through the Turn it gets; the turn ends,
// and the next begins, once no copy of that Turn is left (every answer it waited for has come).
// When a child runs out of time, the turns that were waiting then are given up: their children
// answer no value at once without running, so a program that hangs holds what waits behind it
// for one time limit, not one per call. Main thread; answers come on the loop, none once it has
// ended, and the turns still waiting when the sequence goes are dropped.
class CallSequence {
public:
    class Turn {
    public:
        // Runs `launch` (its output piped, its errors to nothing) and calls `done` on the loop
        // with what it printed; no value when it failed, ran out of time, or the turn was given up.
        void ask(ProcessLaunch launch, std::function<void(std::optional<std::string>)> done) const;

    private:
        friend class CallSequence;
        struct State;
        std::shared_ptr<State> mState;
    };

    explicit CallSequence(MainLoop& loop, double timeout = 5);
    ~CallSequence();
    CallSequence(const CallSequence&) = delete;
    CallSequence& operator=(const CallSequence&) = delete;

    // Gives `work` its turn after every turn asked for before it.
    void then(std::function<void(Turn)> work);
    // A turn of one child.
    void ask(ProcessLaunch launch, std::function<void(std::optional<std::string>)> done);
    // Gives up every turn asked for so far, as a child that ran out of time does: the child
    // running now ends as it will, and every other child of those turns answers no value at once
    // without running. Turns asked for after this run as usual, next.
    void giveUpWaiting();
    double timeout() const;

private:
    struct Core;
    std::shared_ptr<Core> mCore;
};

// Counts `process`, a helper meant to run for long (a settings tool in its monitoring mode), among
// the children endAll() ends. Its owner still stops it when done with it. Any thread.
void endAtQuit(const std::shared_ptr<Process>& process);
// Kills every child of ask() and endAtQuit() that still runs; an asked one's `done` gets no value
// (if its loop still turns). The application calls it as it quits. Any thread.
void endAll();

// The first executable file named `name` in the folders of PATH; none without one.
std::optional<std::filesystem::path> onPath(std::string_view name);

// The text of a GVariant string literal ('…' or "…", with \ escapes), as a settings tool prints a
// string value (its line end left out); none when `printed` is not one.
std::optional<std::string> stringLiteral(std::string_view printed);
// A settings tool's printed value without its line end, and a string's without its quotes and
// escapes ("'close:'" gives "close:", "int32 400" stays as it is).
std::string unquoted(std::string text);

} // namespace ProgramAnswer

} // namespace tessaly::platform
