#pragma once

#include <memory>
#include <string>

struct sd_bus;

namespace tessaly::platform {

class MainLoop;

// A D-Bus connection (sd-bus) served on the main loop: a thread only waits until the connection
// has something to read and then lets the main loop dispatch it, so every callback runs on the
// main thread. Users speak sd-bus through bus(). Made with open(). Main thread only.
class DBusConnection : public std::enable_shared_from_this<DBusConnection> {
public:
    enum class Bus { session, system };

    // The user's session bus or the system bus, or the bus at `address` when it is not empty;
    // null when it cannot be reached.
    static std::shared_ptr<DBusConnection> open(MainLoop& loop, Bus bus, const std::string& address = {});

    DBusConnection(MainLoop& loop, sd_bus* bus);
    ~DBusConnection();
    DBusConnection(const DBusConnection&) = delete;
    DBusConnection& operator=(const DBusConnection&) = delete;

    sd_bus* bus() const { return mBus; }
    MainLoop& loop() const { return *mLoop; }
    // Dispatches everything that has arrived (messages a blocking call read on the way
    // included) and sends what waits to be sent.
    void process();
    // process() at the main loop's next turn: after blocking calls, which may have read other
    // messages the watcher cannot see.
    void processSoon();

private:
    void startWatching();

    struct Watcher;
    MainLoop* mLoop;
    sd_bus* mBus;
    std::shared_ptr<Watcher> mWatcher;
};

} // namespace tessaly::platform
