#include "Platform/Web/GlibPump.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"

#include <glib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaly::platform {

namespace {

// The watcher never sleeps longer than this, so a source that GLib forgot to announce is still
// dispatched within a second.
constexpr gint kLongestPollMilliseconds = 1000;

std::weak_ptr<GlibPump> gShared;

} // namespace

struct GlibPump::Impl {
    MainLoop& loop;
    // What the watcher thread posts through: it may still run after the loop has ended.
    MainLoopHandle handle;
    GMainContext* context = g_main_context_default();
    int interruptFd = -1;
    std::thread watcher;

    // Main thread: the priority and descriptors of the last prepare.
    gint maxPriority = 0;
    std::vector<GPollFD> fds;

    // Shared with the watcher.
    std::mutex mutex;
    std::condition_variable armedChanged;
    std::vector<GPollFD> polled;
    gint timeout = 0;
    bool armed = false;
    bool stopping = false;

    // Turns posted before the pump went away find it gone; a turn holds the pump, so a web view
    // released from a callback cannot end the pump in the middle of its own dispatch.
    std::weak_ptr<GlibPump> owner;

    explicit Impl(MainLoop& mainLoop) : loop(mainLoop), handle(mainLoop.handle()) {}

    void start() {
        verify(g_main_context_acquire(context), "the main thread must own the GLib main context");
        interruptFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        verify(interruptFd >= 0, "an event descriptor for the GLib pump");
        prepareAndArm();
        watcher = std::thread([this] { watch(); });
    }

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        interrupt();
        armedChanged.notify_all();
        if (watcher.joinable()) watcher.join();
        close(interruptFd);
        g_main_context_release(context);
    }

    void interrupt() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(interruptFd, &one, sizeof one);
    }

    // Main thread: learn what GLib wants polled next and hand it to the watcher.
    void prepareAndArm() {
        g_main_context_prepare(context, &maxPriority);
        gint wanted = 0;
        fds.resize(std::max<std::size_t>(fds.size(), 8));
        while (true) {
            wanted = g_main_context_query(context, maxPriority, &timeout, fds.data(),
                                          static_cast<gint>(fds.size()));
            if (wanted <= static_cast<gint>(fds.size())) break;
            fds.resize(static_cast<std::size_t>(wanted));
        }
        fds.resize(static_cast<std::size_t>(wanted));
        std::lock_guard lock(mutex);
        polled = fds;
        armed = true;
        armedChanged.notify_all();
    }

    // Main thread: dispatch what the watcher found ready, then arm it again.
    void turn() {
        {
            std::lock_guard lock(mutex);
            for (std::size_t i = 0; i < fds.size() && i < polled.size(); ++i)
                fds[i].revents = polled[i].revents;
        }
        if (g_main_context_check(context, maxPriority, fds.data(), static_cast<gint>(fds.size())))
            g_main_context_dispatch(context);
        prepareAndArm();
    }

    // Watcher thread.
    void watch() {
        std::unique_lock lock(mutex);
        while (true) {
            armedChanged.wait(lock, [&] { return stopping || armed; });
            if (stopping) return;
            std::vector<GPollFD> set = polled;
            set.push_back({interruptFd, G_IO_IN, 0});
            gint wait = timeout < 0 ? kLongestPollMilliseconds
                                    : std::min(timeout, kLongestPollMilliseconds);
            lock.unlock();
            g_poll(set.data(), static_cast<guint>(set.size()), wait);
            std::uint64_t drained = 0;
            [[maybe_unused]] auto read = ::read(interruptFd, &drained, sizeof drained);
            lock.lock();
            if (stopping) return;
            for (std::size_t i = 0; i < polled.size(); ++i)
                polled[i].revents = set[i].revents;
            armed = false;
            handle.async([weak = owner] {
                if (auto pump = weak.lock()) pump->mImpl->turn();
            });
        }
    }
};

std::shared_ptr<GlibPump> GlibPump::acquire(MainLoop& loop) {
    if (auto pump = gShared.lock()) {
        verify(&pump->loop() == &loop, "every web view of a process runs on the same main loop");
        return pump;
    }
    std::shared_ptr<GlibPump> pump(new GlibPump(std::make_unique<Impl>(loop)));
    pump->mImpl->owner = pump;
    pump->mImpl->start();
    gShared = pump;
    return pump;
}

GlibPump::GlibPump(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

GlibPump::~GlibPump() {
    mImpl->stop();
}

void GlibPump::wake() {
    std::lock_guard lock(mImpl->mutex);
    if (mImpl->armed) mImpl->interrupt();
}

MainLoop& GlibPump::loop() const {
    return mImpl->loop;
}

} // namespace tessaly::platform
