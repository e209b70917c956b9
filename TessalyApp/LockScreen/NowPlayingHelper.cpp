/*
 * Runs the helper program as a child process and carries lines both ways. An output line goes from
 * the process's reading thread to the serial queue, where Channel::take() drops stale ones,
 * classifies the rest and calls onLine; an exit goes to the main loop and ends in onExit. The
 * generation counter ties both paths to one launch: start() and stop() raise it, so whatever an
 * earlier process still delivers no longer matches. Commands from send() are written on the same
 * queue.
 */
#include "TessalyApp/LockScreen/NowPlayingHelper.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Foundation/Process.hpp"

#include <system_error>

namespace tessaly {

using namespace platform;

std::optional<std::filesystem::path>
NowPlayingHelperFiles::locate(const std::filesystem::path& executableDirectory) {
    return Paths::helperProgram(executableDirectory, kProgramName);
}

std::filesystem::path NowPlayingHelperFiles::executableDirectory() {
    std::error_code error;
    // On Linux this link names the running binary whatever the working directory or argv[0]; if it
    // cannot be read, the result is an empty path.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

std::shared_ptr<NowPlayingHelper> NowPlayingHelper::make(MainLoop& loop, Locator locator) {
    if (!locator) {
        locator = []() -> std::optional<Program> {
            const auto program =
                NowPlayingHelperFiles::locate(NowPlayingHelperFiles::executableDirectory());
            if (!program) return std::nullopt;
            return Program{.executable = *program, .arguments = {}};
        };
    }
    return std::shared_ptr<NowPlayingHelper>(new NowPlayingHelper(loop, std::move(locator)));
}

NowPlayingHelper::NowPlayingHelper(MainLoop& loop, Locator locator)
    : mLoop(&loop), mLocator(std::move(locator)),
      mQueue(std::make_unique<SerialWorker>("quaystone.tessaly.now-playing", SerialWorkerEnd::waitForWork)) {}

NowPlayingHelper::~NowPlayingHelper() {
    if (mProcess && mProcess->isRunning()) mProcess->terminate();
    mProcess.reset();
}

std::optional<std::optional<std::string>> NowPlayingHelper::classify(std::string line) {
    if (line.empty()) return std::nullopt;
    // The outer value is set and the inner one empty; returning std::nullopt here would mean
    // "skip", and "NIL" would not reach the handler.
    if (line == "NIL") return std::optional<std::string>();
    return std::optional<std::string>(std::move(line));
}

bool NowPlayingHelper::start() {
    // Tests the pointer, not isRunning(): a process that has died still blocks a new start until
    // processEnded() clears it on the main loop.
    if (mProcess) return false;
    const auto program = mLocator();
    if (!program) return false;
    const unsigned generation = ++mChannel->generation;
    std::weak_ptr<NowPlayingHelper> weak = weak_from_this();
    try {
        mProcess = Process::launch({
            .executable = program->executable,
            .arguments = program->arguments,
            .standardInput = ProcessStream::pipe,
            .standardOutput = ProcessStream::pipe,
            .standardError = ProcessStream::null,
            // The platform splits the pipe's bytes at LF on its reading thread; the rest of the
            // work happens on our queue, in order.
            .onOutputLine =
                [weak, generation](std::string line) {
                    if (auto self = weak.lock())
                        self->mQueue->async([channel = self->mChannel, generation,
                                             line = std::move(line)]() mutable {
                            channel->take(std::move(line), generation);
                        });
                },
            .onExit =
                [weak, generation, loop = mLoop->handle()](ProcessTermination) {
                    loop.async([weak, generation] {
                        if (auto self = weak.lock()) self->processEnded(generation);
                    });
                },
        });
    } catch (const ProcessError&) {
        // A helper that cannot be launched is the same as none: the cards show nothing.
        mProcess.reset();
        return false;
    }
    return true;
}

void NowPlayingHelper::Channel::take(std::string line, unsigned lineGeneration) {
    if (lineGeneration != generation.load()) return;
    auto classified = classify(std::move(line));
    if (!classified) return;
    // The handler runs under the lock, so once setOnLine(nullptr) returns, the old handler is
    // neither running nor called again. A handler that itself called setOnLine() would deadlock,
    // as std::mutex is not recursive.
    std::lock_guard lock(mutex);
    if (onLine) onLine(std::move(*classified));
}

void NowPlayingHelper::processEnded(unsigned generation) {
    if (generation != mChannel->generation.load() || !mProcess) return;
    // Cleared before onExit, so that the callback can call start() at once.
    mProcess.reset();
    if (onExit) onExit();
}

void NowPlayingHelper::stop() {
    if (!mProcess) return;
    ++mChannel->generation; // lines and the exit of this process are dropped from now on
    // Emptying mProcess lets start() launch a successor without waiting for this process to die.
    auto process = std::move(mProcess);
    process->closeInput();
    if (process->isRunning()) process->terminate();
}

void NowPlayingHelper::send(const std::string& command) {
    if (!mProcess || !mProcess->isRunning()) return;
    // The work shares ownership of the process, which keeps the object valid if stop() or an exit
    // clears mProcess before the write.
    mQueue->async([process = mProcess, line = command + "\n"] {
        // A helper that closed its input ends soon; its exit is reported on its own.
        (void)process->write(line);
    });
}

void NowPlayingHelper::setOnLine(LineHandler handler) {
    std::lock_guard lock(mChannel->mutex);
    mChannel->onLine = std::move(handler);
}

bool NowPlayingHelper::isRunning() const {
    return mProcess && mProcess->isRunning();
}

} // namespace tessaly
