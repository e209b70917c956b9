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

// Counts `process`, a helper meant to run for long (a settings tool in its monitoring mode), among
// the children endAll() ends. Its owner still stops it when done with it. Any thread.
void endAtQuit(const std::shared_ptr<Process>& process);
// Kills every child of ask() and endAtQuit() that still runs; an asked one's `done` gets no value
// (if its loop still turns). The application calls it as it quits. Any thread.
void endAll();

// The first executable file named `name` in the folders of PATH; none without one.
std::optional<std::filesystem::path> onPath(std::string_view name);

// A settings tool's printed value without its line end and without the quotes GVariant puts
// around a string ("'close:'" gives "close:").
std::string unquoted(std::string text);

} // namespace ProgramAnswer

} // namespace tessaly::platform
