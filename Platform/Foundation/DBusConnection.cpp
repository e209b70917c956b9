#include "Platform/Foundation/DBusConnection.hpp"

#include "Platform/Foundation/MainLoop.hpp"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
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

} // namespace

struct DBusConnection::Watcher {
    std::thread thread;
    int wake[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable done;
    bool posted = false;
    bool stopping = false;

    ~Watcher() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        done.notify_all();
        if (wake[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] auto written = ::write(wake[1], &byte, 1);
        }
        if (thread.joinable()) thread.join();
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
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
    sd_bus_flush_close_unref(mBus);
}

void DBusConnection::startWatching() {
    mWatcher = std::make_shared<Watcher>();
    if (pipe2(mWatcher->wake, O_CLOEXEC | O_NONBLOCK) != 0) return;
    const int fd = sd_bus_get_fd(mBus);
    if (fd < 0) return;
    std::weak_ptr<DBusConnection> weak = weak_from_this();
    Watcher* watcher = mWatcher.get();
    watcher->thread = std::thread([watcher, weak, fd, loop = mLoop->handle()] {
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {watcher->wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            std::unique_lock lock(watcher->mutex);
            if (watcher->stopping) return;
            if (fds[0].revents & (POLLHUP | POLLERR)) return;
            if (!(fds[0].revents & POLLIN)) continue;
            watcher->posted = true;
            loop.async([weak] {
                if (auto self = weak.lock()) self->process();
            });
            // Until the main loop has read what came, the same bytes would wake us again.
            watcher->done.wait(lock, [&] { return !watcher->posted || watcher->stopping; });
            if (watcher->stopping) return;
        }
    });
    processSoon();
}

void DBusConnection::process() {
    const auto keep = shared_from_this();
    while (sd_bus_process(mBus, nullptr) > 0) {
    }
    sd_bus_flush(mBus);
    if (mWatcher) {
        {
            std::lock_guard lock(mWatcher->mutex);
            mWatcher->posted = false;
        }
        mWatcher->done.notify_all();
    }
}

DBusSlot DBusConnection::callAsync(sd_bus_message* call, MessageHandler handler, double timeoutSeconds) {
    auto owned = std::make_unique<MessageHandler>(std::move(handler));
    sd_bus_slot* slot = nullptr;
    const int result = sd_bus_call_async(mBus, &slot, call, handleMessage, owned.get(),
                                         std::uint64_t(std::max(timeoutSeconds, 0.0) * 1e6));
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
