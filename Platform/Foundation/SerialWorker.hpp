#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tessaly::platform {

// What dropping a SerialWorker does with the work it was given.
enum class SerialWorkerEnd {
    // The destructor waits: the work under way and everything queued behind it run, then the
    // thread is joined. For work that must be done before its owner goes (a file written whole).
    waitForWork,
    // The destructor returns at once: the thread runs what it was given and then ends by itself,
    // and a process that ends does not wait for it either; its own work may drop it. For work
    // whose result may be dropped (a read for a view that went away, a call to a peer that may
    // hang); such work carries only data and handles, never the object that owned the worker.
    leaveWork,
};

// Work run one item at a time, in the order it was given, on a thread of its own that starts
// with the first work (a worker never given any costs no thread). Results go back to the main
// loop through a MainLoopHandle. Any thread may give work.
//
// Work must not throw: it handles the failures it expects itself (a file that cannot be read, a
// peer that does not answer) and answers accordingly. An exception that leaves a piece of work
// is a fault in it, reported with the worker's label and its message, and it ends the program;
// only sync() hands the exception of its own work back to the caller.
class SerialWorker {
public:
    // `label` names the thread (its first 15 bytes) for debuggers and stack dumps.
    SerialWorker(std::string label, SerialWorkerEnd end);
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    const std::string& label() const;
    void async(std::function<void()> work);
    // Runs `work` after everything given before it and waits for it; an exception it throws is
    // thrown again here. Never call it from the worker's own work.
    void sync(const std::function<void()>& work);
    // Whether the calling thread is this worker's thread.
    bool isCurrent() const;

private:
    struct State;
    std::shared_ptr<State> mState;
};

} // namespace tessaly::platform
