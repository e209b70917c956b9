#include "Platform/Foundation/DBusConnection.hpp"

#include "Platform/Foundation/MainLoop.hpp"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace tessaly::platform {

DBusSlot& DBusSlot::operator=(DBusSlot&& other) noexcept {
    if (this != &other) {
        reset();
        mSlot = other.mSlot;
        other.mSlot = nullptr;
    }
    return *this;
}

void DBusSlot::reset() { mSlot = sd_bus_slot_unref(mSlot); }

namespace {

// The handler lives on the heap as the slot's user data, freed with the slot. sd-bus holds a
// slot it is calling, so a handler that drops its own slot is freed only after it returns.
using MessageHandler = DBusConnection::MessageHandler;

int handleMessage(sd_bus_message* message, void* data, sd_bus_error*) {
    (*static_cast<MessageHandler*>(data))(message);
    return 0;
}

// The bus's answer to a match: a match it refused only goes unheard (sd-bus's own default closes
// the connection, which others may be using).
int matchInstalled(sd_bus_message*, void*, sd_bus_error*) { return 0; }

void deleteHandler(void* data) { std::unique_ptr<MessageHandler>(static_cast<MessageHandler*>(data)); }

// The slot takes the handler over once it is made; without a slot the handler goes here.
DBusSlot adopt(int result, sd_bus_slot* slot, std::unique_ptr<MessageHandler> handler) {
    if (result < 0 || !slot) return {};
    sd_bus_slot_set_destroy_callback(slot, deleteHandler);
    handler.release();
    return DBusSlot(slot);
}

// How long a connection that goes waits for the bus to take what is still queued for it.
constexpr auto kLastFlushLimit = std::chrono::milliseconds(150);

// Microseconds on CLOCK_MONOTONIC, sd-bus's clock for its deadlines.
std::uint64_t monotonicMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1'000'000 + std::uint64_t(now.tv_nsec) / 1000;
}

// poll()'s time-out for an sd-bus deadline: none for UINT64_MAX, else whole milliseconds rounded
// up, so the bus is never processed a moment before its deadline (and then finds nothing due).
int pollTimeout(std::uint64_t deadline) {
    if (deadline == UINT64_MAX) return -1;
    const std::uint64_t now = monotonicMicroseconds();
    if (deadline <= now) return 0;
    return int(std::min<std::uint64_t>((deadline - now + 999) / 1000, std::numeric_limits<int>::max()));
}

} // namespace

// The thread that waits for the connection. It polls the bus's descriptor for what sd-bus waits
// for and until sd-bus's next deadline (a call's time-out), both as the main thread last read
// them from sd-bus, and then has the main loop process the connection: an answer that came, or
// a call whose time is up, which sd-bus answers with its own error when processed. A new
// deadline sooner than the one it waits for (a call with a shorter limit) wakes it.
struct DBusConnection::Watcher {
    std::thread thread;
    int wake[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable done;
    bool posted = false;
    bool stopping = false;
    // What sd-bus waits for: poll events for its descriptor, and its next deadline
    // (CLOCK_MONOTONIC microseconds, UINT64_MAX for none). Set on the main thread.
    short events = POLLIN;
    std::uint64_t deadline = UINT64_MAX;
    // While the thread polls: with what.
    bool polling = false;
    short pollingEvents = 0;
    std::uint64_t pollingDeadline = UINT64_MAX;

    ~Watcher() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        done.notify_all();
        wakeUp();
        if (thread.joinable()) thread.join();
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
    }

    void wakeUp() const {
        if (wake[1] < 0) return;
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(wake[1], &byte, 1);
    }

    void drainWakeUps() const {
        char bytes[64];
        while (::read(wake[0], bytes, sizeof bytes) > 0) {
        }
    }
};

std::shared_ptr<DBusConnection> DBusConnection::open(MainLoop& loop, Bus kind, const std::string& address) {
    sd_bus* bus = nullptr;
    int result = 0;
    if (!address.empty()) {
        result = sd_bus_new(&bus);
        if (result >= 0) result = sd_bus_set_address(bus, address.c_str());
        if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
        if (result >= 0) result = sd_bus_start(bus);
    } else {
        result = kind == Bus::system ? sd_bus_open_system(&bus) : sd_bus_open_user(&bus);
    }
    if (result < 0) {
        if (bus) sd_bus_unref(bus);
        return nullptr;
    }
    auto connection = std::make_shared<DBusConnection>(loop, bus);
    connection->startWatching();
    return connection;
}

DBusConnection::DBusConnection(MainLoop& loop, sd_bus* bus) : mLoop(&loop), mBus(bus) {}

DBusConnection::~DBusConnection() {
    mWatcher.reset(); // joins the thread before the connection goes
    // What is still queued for the bus (a call made just before, the greeting still under way)
    // goes out if the bus takes it soon; a bus that has stopped reading is not waited for.
    const auto deadline = std::chrono::steady_clock::now() + kLastFlushLimit;
    const int fd = sd_bus_get_fd(mBus);
    while (fd >= 0) {
        const int events = sd_bus_get_events(mBus);
        if (events <= 0 || (sd_bus_is_ready(mBus) > 0 && !(events & POLLOUT))) break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{fd, short(events), 0};
        const int polled = ::poll(&ready, 1, int(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
        if (sd_bus_process(mBus, nullptr) < 0) break;
    }
    sd_bus_close_unref(mBus);
}

void DBusConnection::startWatching() {
    mWatcher = std::make_shared<Watcher>();
    if (pipe2(mWatcher->wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    const int fd = sd_bus_get_fd(mBus);
    if (fd < 0) return;
    watchDeadlines();
    std::weak_ptr<DBusConnection> weak = weak_from_this();
    Watcher* watcher = mWatcher.get();
    watcher->thread = std::thread([watcher, weak, fd, loop = mLoop->handle()] {
        for (;;) {
            short events = 0;
            std::uint64_t deadline = UINT64_MAX;
            {
                std::lock_guard lock(watcher->mutex);
                if (watcher->stopping) return;
                events = watcher->events;
                deadline = watcher->deadline;
                watcher->polling = true;
                watcher->pollingEvents = events;
                watcher->pollingDeadline = deadline;
            }
            pollfd fds[2] = {{fd, events, 0}, {watcher->wake[0], POLLIN, 0}};
            const int ready = ::poll(fds, 2, pollTimeout(deadline));
            if (ready < 0 && errno != EINTR) return;
            if (ready > 0 && (fds[1].revents & POLLIN)) watcher->drainWakeUps();
            std::unique_lock lock(watcher->mutex);
            watcher->polling = false;
            if (watcher->stopping) return;
            const bool hungUp = ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL));
            const bool readable = ready > 0 && (fds[0].revents & events);
            const bool due = deadline != UINT64_MAX && monotonicMicroseconds() >= deadline;
            // Woken to look at a new deadline or events: poll again with them.
            if (!hungUp && !readable && !due) continue;
            watcher->posted = true;
            // Processed once more after a hang-up, so that sd-bus fails the calls still waiting.
            if (!loop.async([weak] {
                    if (auto self = weak.lock()) self->process();
                }))
                return;
            // Until the main loop has read what came, the same bytes would wake us again.
            watcher->done.wait(lock, [&] { return !watcher->posted || watcher->stopping; });
            if (watcher->stopping || hungUp) return;
        }
    });
    processSoon();
}

void DBusConnection::process() {
    const auto keep = shared_from_this();
    while (sd_bus_process(mBus, nullptr) > 0) {
    }
    // No flush here: it would wait for as long as the bus does not read. What sd-bus could not
    // write at once stays queued, and its events (POLLOUT) have the watcher wake us to write it
    // as the bus takes it.
    watchDeadlines();
    if (mWatcher) {
        {
            std::lock_guard lock(mWatcher->mutex);
            mWatcher->posted = false;
        }
        mWatcher->done.notify_all();
    }
}

void DBusConnection::watchDeadlines() {
    if (!mWatcher) return;
    const int events = sd_bus_get_events(mBus);
    std::uint64_t deadline = UINT64_MAX;
    if (sd_bus_get_timeout(mBus, &deadline) < 0) deadline = UINT64_MAX;
    bool wake = false;
    {
        std::lock_guard lock(mWatcher->mutex);
        mWatcher->events = events > 0 ? short(events) : short(POLLIN);
        mWatcher->deadline = deadline;
        wake = mWatcher->polling &&
               (mWatcher->events != mWatcher->pollingEvents || deadline < mWatcher->pollingDeadline);
    }
    if (wake) mWatcher->wakeUp();
}

DBusSlot DBusConnection::callAsync(sd_bus_message* call, MessageHandler handler, double timeoutSeconds) {
    auto owned = std::make_unique<MessageHandler>(std::move(handler));
    sd_bus_slot* slot = nullptr;
    const int result = sd_bus_call_async(mBus, &slot, call, handleMessage, owned.get(),
                                         std::uint64_t(std::max(timeoutSeconds, 0.0) * 1e6));
    // Its limit may come before anything the watcher waits for now.
    watchDeadlines();
    processSoon();
    return adopt(result, slot, std::move(owned));
}

DBusSlot DBusConnection::matchSignal(const char* sender, const char* path, const char* interface, const char* member,
                                     MessageHandler handler) {
    auto owned = std::make_unique<MessageHandler>(std::move(handler));
    sd_bus_slot* slot = nullptr;
    const int result =
        sd_bus_match_signal_async(mBus, &slot, sender, path, interface, member, handleMessage, matchInstalled, owned.get());
    processSoon();
    return adopt(result, slot, std::move(owned));
}

DBusSlot DBusConnection::matchRule(const std::string& rule, MessageHandler handler) {
    auto owned = std::make_unique<MessageHandler>(std::move(handler));
    sd_bus_slot* slot = nullptr;
    const int result = sd_bus_add_match_async(mBus, &slot, rule.c_str(), handleMessage, matchInstalled, owned.get());
    processSoon();
    return adopt(result, slot, std::move(owned));
}

void DBusConnection::processSoon() {
    std::weak_ptr<DBusConnection> weak = weak_from_this();
    mLoop->async([weak] {
        if (auto self = weak.lock()) self->process();
    });
}

} // namespace tessaly::platform
