#include "Platform/Foundation/Process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace tessaly::platform {

ProcessError::ProcessError(std::string executable, int errorNumber, const std::string& message)
    : std::runtime_error(message), executable(std::move(executable)), errorNumber(errorNumber) {}

namespace {

constexpr std::size_t kReadPieceSize = 64 * 1024;

// A write to a pipe whose reader has gone must fail with EPIPE, not end the whole application.
// A handler someone else installed is left alone.
void ignoreBrokenPipesOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            signal(SIGPIPE, SIG_IGN);
    });
}

int openPidDescriptor(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Signals through the pid descriptor reach exactly our child: once it has been reaped they fail
// with ESRCH instead of hitting a process that reused its number.
bool signalPidDescriptor(int pidDescriptor, int signalNumber) {
    return syscall(SYS_pidfd_send_signal, pidDescriptor, signalNumber, nullptr, 0) == 0;
}

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

// Reads what is there; 0 at end of file (or on a hard error), -1 when nothing is ready.
ssize_t readSome(int descriptor, std::string& into) {
    char piece[kReadPieceSize];
    for (;;) {
        const ssize_t count = ::read(descriptor, piece, sizeof piece);
        if (count > 0) into.append(piece, static_cast<std::size_t>(count));
        if (count >= 0) return count;
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return -1;
        return 0;
    }
}

ProcessTermination terminationFrom(int waitStatus) {
    if (WIFSIGNALED(waitStatus))
        return {.reason = ProcessTermination::Reason::uncaughtSignal,
                .status = WTERMSIG(waitStatus)};
    return {.reason = ProcessTermination::Reason::exit, .status = WEXITSTATUS(waitStatus)};
}

// Both ends close on exec, so no other child inherits them; posix_spawn's dup2 onto 0/1/2
// clears the flag for the child's own copy.
std::pair<int, int> makePipe(const std::string& executable) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw ProcessError(executable, errno,
                           std::string("cannot make a pipe: ") + std::strerror(errno));
    return {ends[0], ends[1]};
}

} // namespace

struct Process::State {
    pid_t pid = -1;
    int pidDescriptor = -1;

    mutable std::mutex mutex;
    std::condition_variable ended;
    std::optional<ProcessTermination> termination;

    std::mutex inputMutex;
    int input = -1;

    // Pipes read by the owner (no line callback).
    std::mutex outputMutex;
    int output = -1;
    std::string outputBuffer;
    std::mutex errorMutex;
    int error = -1;

    // Pipes read by the watcher thread (line callbacks set).
    int watchedOutput = -1;
    int watchedError = -1;

    // Callbacks run under this lock, so that dropping the Process waits for a running callback
    // and none starts afterwards. Recursive: a callback may drop the last reference itself.
    std::recursive_mutex callbackMutex;
    bool abandoned = false;
    std::function<void(std::string)> onOutputLine;
    std::function<void(std::string)> onErrorLine;
    std::function<void(ProcessTermination)> onExit;

    ~State() {
        closeDescriptor(pidDescriptor);
        closeDescriptor(input);
        closeDescriptor(output);
        closeDescriptor(error);
        closeDescriptor(watchedOutput);
        closeDescriptor(watchedError);
    }

    void deliverLines(std::string& buffer, bool isError, bool atEnd) {
        std::size_t start = 0;
        for (;;) {
            const auto newline = buffer.find('\n', start);
            if (newline == std::string::npos) break;
            deliver(buffer.substr(start, newline - start), isError);
            start = newline + 1;
        }
        buffer.erase(0, start);
        if (atEnd && !buffer.empty()) {
            deliver(std::move(buffer), isError);
            buffer.clear();
        }
    }

    void deliver(std::string line, bool isError) {
        std::lock_guard lock(callbackMutex);
        if (abandoned) return;
        auto& callback = isError ? onErrorLine : onOutputLine;
        if (callback) callback(std::move(line));
    }

    // A pipe the watcher reads, with the start of a line that has no LF yet.
    struct WatchedStream {
        int* descriptor;
        bool isError;
        std::string pending;
    };

    // Reads what is there (all of it when `untilDrained`, for a non-blocking pipe), hands over
    // every finished line, and closes the pipe at its end.
    void readStream(WatchedStream& stream, bool untilDrained) {
        for (;;) {
            const ssize_t count = readSome(*stream.descriptor, stream.pending);
            if (count == 0) {
                closeStream(stream);
                return;
            }
            deliverLines(stream.pending, stream.isError, false);
            if (count < 0 || !untilDrained) return;
        }
    }

    void closeStream(WatchedStream& stream) {
        deliverLines(stream.pending, stream.isError, true);
        closeDescriptor(*stream.descriptor);
    }

    // The watcher: reads the watched pipes, and reaps the child the moment it ends.
    static void watch(std::shared_ptr<State> state) {
        WatchedStream streams[] = {{&state->watchedOutput, false, {}},
                                   {&state->watchedError, true, {}}};
        for (;;) {
            pollfd watched[3] = {{.fd = state->pidDescriptor, .events = POLLIN, .revents = 0}};
            WatchedStream* polled[3] = {nullptr};
            nfds_t count = 1;
            for (auto& stream : streams) {
                if (*stream.descriptor < 0) continue;
                polled[count] = &stream;
                watched[count++] = {.fd = *stream.descriptor, .events = POLLIN, .revents = 0};
            }
            if (poll(watched, count, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (nfds_t i = 1; i < count; ++i)
                if (watched[i].revents != 0) state->readStream(*polled[i], false);
            if (watched[0].revents != 0) break;
        }
        // The child has ended: take what it wrote before, without waiting for a grandchild that
        // may still hold a pipe open.
        for (auto& stream : streams) {
            if (*stream.descriptor < 0) continue;
            fcntl(*stream.descriptor, F_SETFL, fcntl(*stream.descriptor, F_GETFL) | O_NONBLOCK);
            state->readStream(stream, true);
            if (*stream.descriptor >= 0) state->closeStream(stream);
        }
        state->reap();
    }

    void reap() {
        ProcessTermination ending;
        {
            // Reaped under the lock that signals are sent under: the child's process group is
            // signalled only while the child, its leader, is not reaped, so its number cannot
            // have gone to another process meanwhile. The child has ended: this does not wait.
            std::lock_guard lock(mutex);
            int waitStatus = 0;
            pid_t result;
            do {
                result = waitpid(pid, &waitStatus, 0);
            } while (result < 0 && errno == EINTR);
            ending = result == pid
                         ? terminationFrom(waitStatus)
                         : ProcessTermination{.reason = ProcessTermination::Reason::exit, .status = 255};
            termination = ending;
        }
        ended.notify_all();
        std::lock_guard lock(callbackMutex);
        if (!abandoned && onExit) onExit(ending);
        onOutputLine = nullptr;
        onErrorLine = nullptr;
        onExit = nullptr;
    }
};

std::shared_ptr<Process> Process::launch(ProcessLaunch launch) {
    ignoreBrokenPipesOnce();
    const std::string executable = launch.executable.string();
    auto state = std::make_shared<State>();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    std::vector<int> childEnds;
    auto cleanUp = [&] {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        for (int& end : childEnds)
            closeDescriptor(end);
    };

    struct Stream {
        ProcessStream mode;
        int target;
        int* parentEnd;
    };
    const bool watchOutput = static_cast<bool>(launch.onOutputLine);
    const bool watchError = static_cast<bool>(launch.onErrorLine);
    const Stream streams[] = {
        {launch.standardInput, STDIN_FILENO, &state->input},
        {launch.standardOutput, STDOUT_FILENO,
         watchOutput ? &state->watchedOutput : &state->output},
        {launch.standardError, STDERR_FILENO, watchError ? &state->watchedError : &state->error},
    };
    try {
        for (const auto& stream : streams) {
            if (stream.mode == ProcessStream::null) {
                posix_spawn_file_actions_addopen(
                    &actions, stream.target, "/dev/null",
                    stream.target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
            } else if (stream.mode == ProcessStream::descriptor) {
                if (stream.target != STDIN_FILENO || launch.inputDescriptor < 0)
                    throw ProcessError(executable, EINVAL, "only standard input takes a descriptor");
                posix_spawn_file_actions_adddup2(&actions, launch.inputDescriptor, stream.target);
            } else if (stream.mode == ProcessStream::pipe) {
                auto [readEnd, writeEnd] = makePipe(executable);
                const bool childReads = stream.target == STDIN_FILENO;
                *stream.parentEnd = childReads ? writeEnd : readEnd;
                childEnds.push_back(childReads ? readEnd : writeEnd);
                posix_spawn_file_actions_adddup2(&actions, childEnds.back(), stream.target);
            }
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    if (launch.workingDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, launch.workingDirectory->c_str());
    // Descriptors that other code opened without close-on-exec stay with us.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    // The child starts with default signal handling and nothing blocked, whatever this process
    // (which ignores SIGPIPE) or the calling thread has set.
    sigset_t allSignals, noSignals;
    sigfillset(&allSignals);
    sigemptyset(&noSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    // The child leads a process group of its own, which what it starts joins: a signal sent to
    // it reaches them too (a wrapper script's children are not left behind when it is ended).
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argumentTexts{executable};
    argumentTexts.insert(argumentTexts.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argumentTexts)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environmentTexts;
    std::vector<char*> envp;
    if (launch.environment) {
        for (const auto& [name, value] : *launch.environment)
            environmentTexts.push_back(name + "=" + value);
        for (auto& entry : environmentTexts)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    const int spawnError = posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(),
                                       launch.environment ? envp.data() : environ);
    cleanUp();
    if (spawnError != 0)
        throw ProcessError(executable, spawnError,
                           "cannot start " + executable + ": " + std::strerror(spawnError));
    state->pid = pid;
    state->pidDescriptor = openPidDescriptor(pid);
    if (state->pidDescriptor < 0) {
        const int openError = errno;
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw ProcessError(executable, openError,
                           std::string("cannot watch the child: ") + std::strerror(openError));
    }
    state->onOutputLine = std::move(launch.onOutputLine);
    state->onErrorLine = std::move(launch.onErrorLine);
    state->onExit = std::move(launch.onExit);
    std::thread(&State::watch, state).detach();
    return std::shared_ptr<Process>(new Process(std::move(state)));
}

Process::Outcome Process::run(ProcessLaunch launch) {
    launch.standardOutput = ProcessStream::pipe;
    launch.onOutputLine = nullptr;
    if (launch.standardError == ProcessStream::pipe && !launch.onErrorLine)
        launch.standardError = ProcessStream::inherit; // nobody would read it
    auto process = Process::launch(std::move(launch));
    Outcome outcome;
    outcome.output = process->readToEnd();
    outcome.termination = process->wait();
    return outcome;
}

Process::Process(std::shared_ptr<State> state) : mState(std::move(state)) {}

Process::~Process() {
    {
        std::lock_guard lock(mState->callbackMutex);
        mState->abandoned = true;
    }
    // Nobody can write or read our ends any more; the watcher keeps the state until it reaps.
    {
        std::lock_guard lock(mState->inputMutex);
        closeDescriptor(mState->input);
    }
    {
        std::lock_guard lock(mState->outputMutex);
        closeDescriptor(mState->output);
    }
    std::lock_guard lock(mState->errorMutex);
    closeDescriptor(mState->error);
}

int Process::processIdentifier() const {
    return mState->pid;
}

bool Process::isRunning() const {
    return !termination().has_value();
}

std::optional<ProcessTermination> Process::termination() const {
    std::lock_guard lock(mState->mutex);
    return mState->termination;
}

bool Process::write(std::string_view bytes) {
    std::lock_guard lock(mState->inputMutex);
    if (mState->input < 0) return false;
    while (!bytes.empty()) {
        const ssize_t written = ::write(mState->input, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false; // EPIPE: the child closed its input
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void Process::closeInput() {
    std::lock_guard lock(mState->inputMutex);
    closeDescriptor(mState->input);
}

std::optional<std::string> Process::readLine() {
    std::lock_guard lock(mState->outputMutex);
    auto& buffer = mState->outputBuffer;
    for (;;) {
        const auto newline = buffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            return line;
        }
        if (mState->output < 0 || readSome(mState->output, buffer) == 0) {
            closeDescriptor(mState->output);
            if (buffer.empty()) return std::nullopt;
            std::string line = std::move(buffer);
            buffer.clear();
            return line;
        }
    }
}

std::string Process::readToEnd() {
    std::lock_guard lock(mState->outputMutex);
    std::string all = std::move(mState->outputBuffer);
    mState->outputBuffer.clear();
    if (mState->output < 0) return all;
    while (readSome(mState->output, all) != 0) {
    }
    closeDescriptor(mState->output);
    return all;
}

std::string Process::readErrorToEnd() {
    std::lock_guard lock(mState->errorMutex);
    std::string all;
    if (mState->error < 0) return all;
    while (readSome(mState->error, all) != 0) {
    }
    closeDescriptor(mState->error);
    return all;
}

bool Process::sendSignal(int signalNumber) {
    std::lock_guard lock(mState->mutex);
    if (mState->termination) return false;
    const bool sent = signalPidDescriptor(mState->pidDescriptor, signalNumber);
    // The rest of its process group: what it started and has not moved elsewhere.
    if (sent) ::kill(-mState->pid, signalNumber);
    return sent;
}

bool Process::terminate() {
    return sendSignal(SIGTERM);
}

bool Process::kill() {
    return sendSignal(SIGKILL);
}

ProcessTermination Process::wait() {
    std::unique_lock lock(mState->mutex);
    mState->ended.wait(lock, [&] { return mState->termination.has_value(); });
    return *mState->termination;
}

std::optional<ProcessTermination> Process::waitFor(double seconds) {
    std::unique_lock lock(mState->mutex);
    mState->ended.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)),
                           [&] { return mState->termination.has_value(); });
    return mState->termination;
}

} // namespace tessaly::platform
