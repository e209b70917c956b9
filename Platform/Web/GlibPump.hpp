#pragma once

#include <memory>

namespace tessaly::platform {

class MainLoop;

// Runs the GLib default main context (where the web engine delivers every callback) from our
// MainLoop, so page callbacks arrive on our main thread between the loop's other work.
//
// A watcher thread polls the context's file descriptors with the timeout GLib asks for and then
// posts one turn to the loop with MainLoop::async; the turn checks and dispatches the ready
// sources on the main thread and arms the watcher again. Because the wake-up comes through
// async(), the pump works under a real clock and under a manual one (runUntil or runPending).
//
// One pump serves the whole process while anything holds it; every holder must use the same
// loop. The main thread owns the GLib context while the pump lives. Main thread only.
class GlibPump {
public:
    [[nodiscard]] static std::shared_ptr<GlibPump> acquire(MainLoop& loop);
    ~GlibPump();
    GlibPump(const GlibPump&) = delete;
    GlibPump& operator=(const GlibPump&) = delete;

    // Asks for a turn soon. Call after handing the engine work from the main thread: GLib does
    // not wake its own poll for sources that the owning thread adds.
    void wake();

    MainLoop& loop() const;

    struct Impl;

private:
    explicit GlibPump(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
