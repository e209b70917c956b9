#include "Platform/Foundation/ProgramAnswer.hpp"

#include "Platform/Foundation/MainLoop.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <unistd.h>

namespace tessaly::platform::ProgramAnswer {

namespace {

// The children that endAll() ends: held weakly, so a finished one goes with its owner. Made on
// first use and never destroyed, so threads that end children while the process exits find it.
struct HelperChildren {
    std::mutex mutex;
    std::vector<std::weak_ptr<Process>> running;
};

HelperChildren& helperChildren() {
    static auto* registry = new HelperChildren;
    return *registry;
}

// Kills a child that still runs when its last holder lets it go: the timeout's work, dropped
// unrun when the loop ends before it, takes the child with it.
struct KilledWhenDropped {
    std::shared_ptr<Process> process;
    explicit KilledWhenDropped(std::shared_ptr<Process> child) : process(std::move(child)) {}
    KilledWhenDropped(const KilledWhenDropped&) = delete;
    KilledWhenDropped& operator=(const KilledWhenDropped&) = delete;
    ~KilledWhenDropped() {
        if (process && !process->termination()) process->kill();
    }
};

} // namespace

void endAtQuit(const std::shared_ptr<Process>& process) {
    if (!process) return;
    auto& registry = helperChildren();
    const std::lock_guard lock(registry.mutex);
    std::erase_if(registry.running, [](const std::weak_ptr<Process>& child) {
        const auto live = child.lock();
        return !live || live->termination();
    });
    registry.running.push_back(process);
}

void endAll() {
    std::vector<std::shared_ptr<Process>> running;
    {
        auto& registry = helperChildren();
        const std::lock_guard lock(registry.mutex);
        for (const auto& child : registry.running)
            if (auto live = child.lock()) running.push_back(std::move(live));
        registry.running.clear();
    }
    // Outside the lock: a child's end calls back on its watcher thread.
    for (const auto& child : running) child->kill();
}

namespace {

// ask(), also saying whether the child ran out of time.
void askTimed(MainLoop& loop, ProcessLaunch launch,
              std::function<void(std::optional<std::string>, bool timedOut)> done, double timeout) {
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
            done(answer, false);
        });
    };
    std::shared_ptr<Process> process;
    try {
        process = Process::launch(std::move(launch));
    } catch (const ProcessError&) {
        loop.async([done] { done(std::nullopt, false); });
        return;
    }
    endAtQuit(process);
    // The child's watcher reports its end only while the Process lives: the timeout keeps it
    // until then, and ends a child that has not answered by then (or when the loop ends first).
    auto kept = std::make_shared<KilledWhenDropped>(process);
    loop.after(timeout, [kept = std::move(kept), done = std::move(done), answered] {
        if (*answered || kept->process->termination()) return;
        *answered = true;
        kept->process->kill();
        done(std::nullopt, true);
    });
}

} // namespace

void ask(MainLoop& loop, ProcessLaunch launch, std::function<void(std::optional<std::string>)> done,
         double timeout) {
    askTimed(loop, std::move(launch),
             [done = std::move(done)](std::optional<std::string> answer, bool) { done(std::move(answer)); }, timeout);
}

struct CallSequence::Core : std::enable_shared_from_this<Core> {
    MainLoop* loop;
    MainLoopHandle handle;
    double timeout;
    struct Waiting {
        std::uint64_t number;
        std::function<void(Turn)> work;
    };
    std::deque<Waiting> waiting;
    bool busy = false;
    std::uint64_t asked = 0;         // turns asked for so far
    std::uint64_t givenUpThrough = 0; // turns up to this one run no children

    void next() {
        if (waiting.empty()) {
            busy = false;
            return;
        }
        busy = true;
        auto turn = std::move(waiting.front());
        waiting.pop_front();
        Turn given;
        given.mState = std::make_shared<Turn::State>(weak_from_this(), handle, turn.number);
        turn.work(std::move(given));
    }
};

// One turn's hold on the queue: when the last copy goes, the next turn begins at the loop's next
// turn (the last copy may go on a child's watcher thread).
struct CallSequence::Turn::State {
    std::weak_ptr<Core> core;
    MainLoopHandle handle;
    std::uint64_t number;
    State(std::weak_ptr<Core> owner, MainLoopHandle loop, std::uint64_t turn)
        : core(std::move(owner)), handle(std::move(loop)), number(turn) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        handle.async([core = core] {
            if (const auto live = core.lock()) live->next();
        });
    }
};

void CallSequence::Turn::ask(ProcessLaunch launch, std::function<void(std::optional<std::string>)> done) const {
    const auto core = mState->core.lock();
    if (!core || mState->number <= core->givenUpThrough) {
        mState->handle.async([state = mState, done = std::move(done)] { done(std::nullopt); });
        return;
    }
    // The answer's closures outlive it (the time limit's waits until it falls due): the turn is
    // let go of as the answer comes, not when they go.
    struct Waiting {
        std::shared_ptr<State> state;
        std::function<void(std::optional<std::string>)> done;
    };
    auto waiting = std::make_shared<Waiting>(Waiting{mState, std::move(done)});
    askTimed(
        *core->loop, std::move(launch),
        [waiting](std::optional<std::string> answer, bool timedOut) {
            const auto state = std::move(waiting->state);
            const auto done = std::move(waiting->done);
            if (!done) return;
            if (const auto live = state ? state->core.lock() : nullptr; live && timedOut)
                live->givenUpThrough = live->asked;
            done(std::move(answer));
        },
        core->timeout);
}

CallSequence::CallSequence(MainLoop& loop, double timeout) : mCore(std::make_shared<Core>()) {
    mCore->loop = &loop;
    mCore->handle = loop.handle();
    mCore->timeout = timeout;
}

CallSequence::~CallSequence() = default;

double CallSequence::timeout() const { return mCore->timeout; }

void CallSequence::then(std::function<void(Turn)> work) {
    mCore->waiting.push_back({++mCore->asked, std::move(work)});
    if (!mCore->busy) mCore->next();
}

void CallSequence::ask(ProcessLaunch launch, std::function<void(std::optional<std::string>)> done) {
    then([launch = std::move(launch), done = std::move(done)](Turn turn) mutable {
        turn.ask(std::move(launch), std::move(done));
    });
}

void CallSequence::giveUpWaiting() { mCore->givenUpThrough = mCore->asked; }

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

namespace {

std::string_view withoutLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<std::string> stringLiteral(std::string_view printed) {
    const auto literal = withoutLineEnd(printed);
    if (literal.size() < 2) return std::nullopt;
    const char quote = literal.front();
    if ((quote != '\'' && quote != '"') || literal.back() != quote) return std::nullopt;
    std::string result;
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        if (literal[i] == '\\' && i + 2 < literal.size()) ++i;
        result += literal[i];
    }
    return result;
}

std::string unquoted(std::string text) {
    if (auto literal = stringLiteral(text)) return std::move(*literal);
    return std::string(withoutLineEnd(text));
}

} // namespace tessaly::platform::ProgramAnswer
