#pragma once

#include <functional>
#include <memory>
#include <string>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace tessaly::platform {

class MainLoop;

// One sd-bus slot of ours (a call waiting for its answer, a signal match): dropping it takes the
// slot back, so a handler it stands for is never called after its owner has gone. Move-only.
class DBusSlot {
public:
    DBusSlot() = default;
    explicit DBusSlot(sd_bus_slot* slot) : mSlot(slot) {}
    DBusSlot(DBusSlot&& other) noexcept : mSlot(other.mSlot) { other.mSlot = nullptr; }
    DBusSlot& operator=(DBusSlot&& other) noexcept;
    ~DBusSlot() { reset(); }
    DBusSlot(const DBusSlot&) = delete;
    DBusSlot& operator=(const DBusSlot&) = delete;

    explicit operator bool() const { return mSlot != nullptr; }
    void reset();

private:
    sd_bus_slot* mSlot = nullptr;
};

// A D-Bus connection (sd-bus) served on the main loop: a thread only waits until the connection
// has something to read, or a call's time limit has passed, and then lets the main loop dispatch
// it, so every callback runs on the main thread, a call's time-out on time. Users speak sd-bus through bus(). Made with open(). Main thread only.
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

    // A message handler: called on the main thread with the message (a reply, an error reply, a
    // signal). An error reply stands for a call that failed, timed out (sd-bus makes one) or
    // found no one to answer.
    using MessageHandler = std::function<void(sd_bus_message* message)>;
    // Sends `call` and returns at once; `handler` gets the answer on the main loop, unless the
    // slot has been dropped by then. `timeoutSeconds` 0 is sd-bus's default. An empty slot when
    // the call could not be sent (the handler is then never called).
    [[nodiscard]] DBusSlot callAsync(sd_bus_message* call, MessageHandler handler, double timeoutSeconds = 0);
    // Asks the bus for the signals that match (a null argument matches any) without waiting for
    // the bus's word that it will send them, and hands each to `handler` while the slot lives.
    [[nodiscard]] DBusSlot matchSignal(const char* sender, const char* path, const char* interface,
                                       const char* member, MessageHandler handler);
    // The same for a whole match rule ("type='signal',sender=…").
    [[nodiscard]] DBusSlot matchRule(const std::string& rule, MessageHandler handler);

private:
    void startWatching();
    // Hands the watcher what sd-bus waits for now (events and next deadline), waking it when that
    // comes sooner than what it waits for.
    void watchDeadlines();

    struct Watcher;
    MainLoop* mLoop;
    sd_bus* mBus;
    std::shared_ptr<Watcher> mWatcher;
};

} // namespace tessaly::platform
