#pragma once

#include "Platform/Ipc/IpcValue.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace tessaly::platform {

class SerialWorker;

// The class names a value may travel under in one argument slot (IpcValue::className). The
// elements of arrays and dictionaries must be allowed as well; null always is.
using IpcClassSet = std::set<std::string, std::less<>>;

// Who is at the other end of a connection, as the kernel reports it.
struct IpcPeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// The answer to one call. It reaches the caller exactly once: a second call is ignored, and a
// reply dropped without being called answers with no values.
class IpcReply {
public:
    IpcReply() = default;
    void operator()(std::vector<IpcValue> values) const;
    bool wasSent() const;

private:
    friend class IpcConnection;
    struct State;
    explicit IpcReply(std::shared_ptr<State> state) : mState(std::move(state)) {}
    std::shared_ptr<State> mState;
};

// Peer-to-peer calls over a Unix stream socket. Each side exports methods by selector, each with
// the classes it accepts per argument slot, and calls the other side's methods, optionally with a
// reply whose argument classes it names. Incoming calls, replies and the invalidation handler run
// on the connection's own serial worker, one at a time.
//
// A message that breaks the rules (malformed, unknown selector, a value of a class not allowed in
// its slot, a reply nobody waits for) is dropped and ends the connection. The end of the stream
// or invalidate() calls the invalidation handler once; pending replies are then never called.
//
// Set everything up before resume(); nothing is read before it. Any thread.
class IpcConnection : public std::enable_shared_from_this<IpcConnection> {
public:
    using Handler = std::function<void(const std::vector<IpcValue>& arguments, IpcReply reply)>;
    using ReplyHandler = std::function<void(const std::vector<IpcValue>& values)>;

    // Takes ownership of a connected socket.
    [[nodiscard]] static std::shared_ptr<IpcConnection> make(int socket, std::string label);
    // A connected pair of sockets (close-on-exec); throws std::system_error.
    static std::pair<int, int> socketPair();

    ~IpcConnection();
    IpcConnection(const IpcConnection&) = delete;
    IpcConnection& operator=(const IpcConnection&) = delete;

    // No value when the kernel cannot tell (not a Unix socket).
    std::optional<IpcPeerCredentials> peerCredentials() const;
    // The peer's process id, 0 when unknown.
    pid_t processIdentifier() const;
    SerialWorker& queue();

    // `argumentClasses` has one set per argument; a call with another number of arguments breaks
    // the rules.
    void exportMethod(std::string selector, std::vector<IpcClassSet> argumentClasses,
                      Handler handler);
    void setInvalidationHandler(std::function<void()> handler);

    // Calls the peer. With a reply handler, `replyClasses` gives the allowed classes of each
    // reply value.
    void call(std::string selector, std::vector<IpcValue> arguments);
    void call(std::string selector, std::vector<IpcValue> arguments,
              std::vector<IpcClassSet> replyClasses, ReplyHandler reply);

    void resume();
    void invalidate();
    bool isValid() const;

    struct Impl;

private:
    explicit IpcConnection(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> mImpl;
};

// Whether the value (and every element of its arrays and dictionaries) is of an allowed class.
bool ipcValueIsAllowed(const IpcValue& value, const IpcClassSet& classes);

} // namespace tessaly::platform
