/*
 * Starts the opener program with the address as its argument and reports a failed end later. The
 * launch call returns as soon as the child has started. Output and exit callbacks then share a
 * buffer for the complaint, and the exit callback reaches the handler and the list of running
 * children through a weak pointer, so neither callback needs the opener object itself. One mutex
 * guards both the handler and the list.
 */
#include "Platform/System/XdgUrlOpener.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Process.hpp"

#include <algorithm>

namespace tessaly::platform {

XdgUrlOpener::~XdgUrlOpener() {
    // Openers still running are left to finish; nobody hears of them any more.
    std::lock_guard lock(mShared->mutex);
    mShared->handler = nullptr;
}

void XdgUrlOpener::setFailureHandler(std::function<void(const std::string& url, const std::string& reason)> handler) {
    std::lock_guard lock(mShared->mutex);
    mShared->handler = std::move(handler);
}

bool XdgUrlOpener::launch(const std::string& url) {
    try {
        auto complaint = std::make_shared<std::string>();
        std::weak_ptr<Shared> weak = mShared;
        const MainLoopHandle loop = mLoop ? mLoop->handle() : MainLoopHandle();
        auto process = Process::launch({
            .executable = mProgram,
            .arguments = {url},
            .standardInput = ProcessStream::null,
            .standardOutput = ProcessStream::null,
            .standardError = ProcessStream::pipe,
            .onErrorLine =
                [complaint](std::string line) {
                    // The size is tested before the line is added, so text stops growing once it
                    // holds 400 characters, but the line that crosses the mark is kept whole: 390
                    // characters and a line of 50 give 441 with the space.
                    if (complaint->size() < 400) *complaint += (complaint->empty() ? "" : " ") + line;
                },
            .onExit =
                [weak, complaint, url, loop, mainLoopWanted = mLoop != nullptr](ProcessTermination termination) {
                    const auto shared = weak.lock();
                    if (!shared) return;
                    std::function<void(const std::string&, const std::string&)> handler;
                    {
                        std::lock_guard lock(shared->mutex);
                        // Copied under the lock and called after it is released, so a handler may
                        // call setFailureHandler() without locking the same mutex twice.
                        handler = shared->handler;
                    }
                    const bool failed = !termination.succeeded();
                    const std::string reason = complaint->empty()
                                                   ? "the opener ended with status " + std::to_string(termination.status)
                                                   : *complaint;
                    const auto report = [weak, handler, url, reason, failed] {
                        if (failed && handler) handler(url, reason);
                        // The finished opener is dropped here, off its own watcher thread.
                        if (const auto shared = weak.lock()) {
                            std::lock_guard lock(shared->mutex);
                            std::erase_if(shared->running, [](const auto& p) { return !p->isRunning(); });
                        }
                    };
                    // Without a loop the handler is not called: a failure goes to the log, and the
                    // ended child stays in the list until the next launch sweeps it out.
                    if (mainLoopWanted) loop.async(report);
                    else if (failed) {
                        static const Log log("tessaly", "system");
                        log.error("could not open " + url + ": " + reason);
                    }
                },
        });
        std::lock_guard lock(mShared->mutex);
        // Kept until it ends, so its end is heard.
        std::erase_if(mShared->running, [](const auto& p) { return !p->isRunning(); });
        mShared->running.push_back(std::move(process));
        // True says that the program started, not that a page opened; a bad exit status comes
        // through the exit callback.
        return true;
    } catch (const ProcessError& error) {
        static const Log log("tessaly", "system");
        log.error("could not open " + url + ": " + error.what());
        return false;
    }
}

} // namespace tessaly::platform
