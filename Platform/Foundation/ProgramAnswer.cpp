#include "Platform/Foundation/ProgramAnswer.hpp"

#include "Platform/Foundation/MainLoop.hpp"

#include <cstdlib>
#include <memory>
#include <utility>

#include <unistd.h>

namespace tessaly::platform::ProgramAnswer {

void ask(MainLoop& loop, ProcessLaunch launch, std::function<void(std::optional<std::string>)> done,
         double timeout) {
    // The output is only touched on the child's watcher thread (every line, then the exit, in
    // order); the answer crosses to the loop by value. `answered` belongs to the loop's thread:
    // the first of the answer and the timeout wins.
    auto output = std::make_shared<std::string>();
    auto answered = std::make_shared<bool>(false);
    const auto handle = loop.handle();
    launch.standardOutput = ProcessStream::pipe;
    launch.standardError = ProcessStream::null;
    launch.onOutputLine = [output](std::string line) {
        *output += line;
        *output += '\n';
    };
    launch.onExit = [output, handle, done, answered](ProcessTermination termination) {
        std::optional<std::string> answer;
        if (termination.succeeded()) answer = std::move(*output);
        handle.async([done, answered, answer = std::move(answer)] {
            if (std::exchange(*answered, true)) return;
            done(answer);
        });
    };
    std::shared_ptr<Process> process;
    try {
        process = Process::launch(std::move(launch));
    } catch (const ProcessError&) {
        loop.async([done] { done(std::nullopt); });
        return;
    }
    // The child's watcher reports its end only while the Process lives: the timeout keeps it
    // until then, and ends a child that has not answered by then.
    loop.after(timeout, [process, done = std::move(done), answered] {
        if (*answered || process->termination()) return;
        *answered = true;
        process->kill();
        done(std::nullopt);
    });
}

std::optional<std::filesystem::path> onPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        if (!folder.empty()) {
            const auto candidate = std::filesystem::path(folder) / name;
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

std::string unquoted(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') text = text.substr(1, text.size() - 2);
    return text;
}

} // namespace tessaly::platform::ProgramAnswer
