#include "Platform/Foundation/DBusConnection.hpp"

#include "Platform/Foundation/MainLoop.hpp"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessaly::platform {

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

void DBusConnection::processSoon() {
    std::weak_ptr<DBusConnection> weak = weak_from_this();
    mLoop->async([weak] {
        if (auto self = weak.lock()) self->process();
    });
}

} // namespace tessaly::platform
