/*
 * Carries calls and replies between two peers as length-prefixed frames on a Unix stream socket,
 * with file descriptors passed beside the bytes. Senders encode on their own thread and write
 * under sendMutex; a detached reader thread decodes frames and queues each message on the serial
 * worker, where handle() checks it and runs the handler. Impl holds the shared state and outlives
 * the IpcConnection while the reader or a queued closing task still refers to it. A broken rule, a
 * failed write and the end of the stream all lead to finish(), which closes once.
 */
#include "Platform/Ipc/IpcConnection.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Ipc/IpcCodec.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tessaly::platform {

namespace {

constexpr std::uint8_t callMessage = 1;
constexpr std::uint8_t replyMessage = 2;
// 256 MiB, or 268435456 bytes; the reader refuses a longer announced payload before it allocates
// any of it.
constexpr std::size_t maximumFrame = 256u << 20;
constexpr std::size_t maximumDescriptors = 64;

struct Method {
    std::vector<IpcClassSet> argumentClasses;
    IpcConnection::Handler handler;
};

struct Pending {
    std::vector<IpcClassSet> replyClasses;
    IpcConnection::ReplyHandler handler;
};

// An id of 0 in a call means no reply is wanted; a reply carries the id of its call and an empty
// selector.
struct Message {
    std::uint8_t type = 0;
    std::uint64_t id = 0;
    std::string selector;
    std::vector<IpcValue> values;
};

// A container must itself be allowed as well as its elements: an array of strings needs the class
// names of both in the set. Null passes before the depth and the set are looked at, and a non-null
// value deeper than 64 fails.
bool allowedAt(const IpcValue& value, const IpcClassSet& classes, int depth) {
    if (value.isNull()) return true;
    if (depth > 64 || !classes.contains(value.className())) return false;
    if (auto array = value.array())
        for (auto& element : *array)
            if (!allowedAt(element, classes, depth + 1)) return false;
    if (auto dictionary = value.dictionary())
        for (auto& [key, element] : *dictionary)
            if (!allowedAt(element, classes, depth + 1)) return false;
    return true;
}

} // namespace

bool ipcValueIsAllowed(const IpcValue& value, const IpcClassSet& classes) {
    return allowedAt(value, classes, 0);
}

// mutex guards methods, pending, nextId and invalidationHandler and is not held while handlers
// run. sendMutex is separate, so a write blocked on a slow peer does not hold up look-ups in those
// maps.
struct IpcConnection::Impl : std::enable_shared_from_this<IpcConnection::Impl> {
    int socket = -1;
    std::string label;
    std::optional<IpcPeerCredentials> credentials;
    std::unique_ptr<SerialWorker> queue;
    std::mutex mutex;
    std::mutex sendMutex;
    std::map<std::string, Method, std::less<>> methods;
    std::function<void()> invalidationHandler;
    std::map<std::uint64_t, Pending> pending;
    std::uint64_t nextId = 1;
    std::atomic<bool> valid{true};
    std::atomic<bool> resumed{false};

    // The socket is closed only here, once nothing refers to Impl any more, so its number cannot
    // be reused under a blocked read or write.
    ~Impl() {
        if (socket >= 0) ::close(socket);
        // The queue joins its thread when destroyed; never do that from the thread itself.
        if (queue && queue->isCurrent()) std::thread([q = std::move(queue)] {}).detach();
    }

    // Writes the four-byte payload length and then the payload; the length does not count itself.
    // The lock spans the whole loop because a frame may take several writes, and another thread's
    // frame between them would break the stream.
    bool sendFrame(const std::string& payload, const std::vector<int>& descriptors) {
        if (descriptors.size() > maximumDescriptors) return false;
        std::string frame;
        IpcCodec::putUnsigned(frame, payload.size(), 4);
        frame += payload;
        std::lock_guard lock(sendMutex);
        std::size_t sent = 0;
        bool first = true;
        while (sent < frame.size()) {
            iovec io{.iov_base = frame.data() + sent, .iov_len = frame.size() - sent};
            msghdr header{};
            header.msg_iov = &io;
            header.msg_iovlen = 1;
            std::vector<char> control;
            // Descriptors go with the first successful write only. first stays true after EINTR,
            // so a retry attaches them again, while later parts of the frame must not send them
            // twice.
            if (first && !descriptors.empty()) {
                control.resize(CMSG_SPACE(sizeof(int) * descriptors.size()));
                header.msg_control = control.data();
                header.msg_controllen = control.size();
                auto message = CMSG_FIRSTHDR(&header);
                message->cmsg_level = SOL_SOCKET;
                message->cmsg_type = SCM_RIGHTS;
                message->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
                std::memcpy(CMSG_DATA(message), descriptors.data(),
                            sizeof(int) * descriptors.size());
            }
            // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE, which by
            // default ends the process.
            auto written = ::sendmsg(socket, &header, MSG_NOSIGNAL);
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            first = false;
            sent += static_cast<std::size_t>(written);
        }
        return true;
    }

    // Reads exactly `count` bytes, collecting passed descriptors: at most maximumDescriptors for
    // one frame (`descriptors` holds the frame's so far); any beyond are closed at once, so a peer
    // cannot pile up open files by spreading a frame over many small writes. False at the end of
    // the stream.
    bool readExact(char* buffer, std::size_t count, std::vector<int>& descriptors) {
        std::size_t got = 0;
        while (got < count) {
            iovec io{.iov_base = buffer + got, .iov_len = count - got};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * maximumDescriptors)];
            msghdr header{};
            header.msg_iov = &io;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof(control);
            auto read = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
            if (read < 0 && errno == EINTR) continue;
            if (read <= 0) return false;
            for (auto message = CMSG_FIRSTHDR(&header); message;
                 message = CMSG_NXTHDR(&header, message)) {
                if (message->cmsg_level != SOL_SOCKET || message->cmsg_type != SCM_RIGHTS) continue;
                // The message length covers its header too: what remains after CMSG_LEN(0), say 8
                // bytes, holds two four-byte descriptors.
                auto count = (message->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (std::size_t i = 0; i < count; ++i) {
                    int descriptor;
                    std::memcpy(&descriptor, CMSG_DATA(message) + i * sizeof(int), sizeof(int));
                    if (descriptors.size() < maximumDescriptors)
                        descriptors.push_back(descriptor);
                    else
                        ::close(descriptor);
                }
            }
            // Truncated control data means descriptors were lost, and surface indexes would no
            // longer match the list. Those already collected are closed by read().
            if (header.msg_flags & MSG_CTRUNC) return false;
            got += static_cast<std::size_t>(read);
        }
        return true;
    }

    // Reads a frame's payload of `length` bytes. The buffer grows with what has arrived
    // (doubling from 64 KiB), never ahead of it to the announced length.
    bool readPayload(std::string& payload, std::size_t length, std::vector<int>& descriptors) {
        constexpr std::size_t firstStep = 64u << 10;
        payload.clear();
        while (payload.size() < length) {
            // A 200 KiB payload is read in steps of 64, 64 and 72 KiB, so a peer that announces
            // much and sends little costs little memory.
            const std::size_t step =
                std::min(length - payload.size(), std::max(firstStep, payload.size()));
            const std::size_t start = payload.size();
            payload.resize(start + step);
            if (!readExact(payload.data() + start, step, descriptors)) return false;
        }
        return true;
    }

    // Only the caller that flips valid goes on, so the clean-up is queued once. The shutdown wakes
    // a reader blocked in recvmsg but leaves the descriptor open for threads still holding it. The
    // task keeps Impl alive until it has run.
    void finish() {
        if (!valid.exchange(false)) return;
        ::shutdown(socket, SHUT_RDWR);
        queue->async([self = shared_from_this()] {
            std::function<void()> handler;
            {
                std::lock_guard lock(self->mutex);
                // Taken out under the lock and called after it is released, so the handler may use
                // the connection again. The explicit null is needed because a moved-from
                // std::function has an unspecified state.
                handler = std::move(self->invalidationHandler);
                self->invalidationHandler = nullptr;
                self->methods.clear();
                self->pending.clear();
            }
            if (handler) handler();
        });
    }

    void send(const Message& message) {
        if (!valid) return;
        std::string payload;
        std::vector<int> descriptors;
        IpcCodec::putUnsigned(payload, message.type, 1);
        IpcCodec::putUnsigned(payload, message.id, 8);
        IpcCodec::putString(payload, message.selector);
        IpcCodec::putUnsigned(payload, message.values.size(), 4);
        for (auto& value : message.values)
            IpcCodec::encode(value, payload, descriptors);
        if (!sendFrame(payload, descriptors)) finish();
    }

    void handle(Message message);

    static void read(std::shared_ptr<Impl> self) {
        while (self->valid) {
            // Starts before the header is read because sendFrame() attaches descriptors to the
            // frame's first bytes, which are the length.
            std::vector<int> descriptors;
            char header[4];
            std::size_t offset = 0;
            std::string payload;
            bool complete = self->readExact(header, 4, descriptors);
            if (complete) {
                auto length = IpcCodec::getUnsigned(std::string(header, 4), offset, 4);
                complete = length <= maximumFrame &&
                           self->readPayload(payload, static_cast<std::size_t>(length),
                                             descriptors);
            }
            std::optional<Message> message;
            if (complete) {
                try {
                    Message parsed;
                    offset = 0;
                    parsed.type =
                        static_cast<std::uint8_t>(IpcCodec::getUnsigned(payload, offset, 1));
                    parsed.id = IpcCodec::getUnsigned(payload, offset, 8);
                    parsed.selector = IpcCodec::getString(payload, offset);
                    auto count = IpcCodec::getUnsigned(payload, offset, 4);
                    for (std::uint64_t i = 0; i < count; ++i)
                        parsed.values.push_back(IpcCodec::decode(payload, offset, descriptors));
                    if (offset == payload.size()) message = std::move(parsed);
                } catch (const IpcCodecError&) {
                }
            }
            // Closed after a failed read or decode too, since decode() leaves the descriptors with
            // its caller.
            for (int descriptor : descriptors)
                ::close(descriptor);
            if (!message) break;
            // The task holds a weak reference, so waiting messages do not keep Impl alive; it is
            // mutable so that the message can be moved on to handle().
            self->queue->async(
                [weak = std::weak_ptr(self), message = std::move(*message)]() mutable {
                    if (auto impl = weak.lock()) impl->handle(std::move(message));
                });
        }
        self->finish();
    }
};

// Shared by all copies of one IpcReply, so sent counts for all of them. The weak connection lets a
// handler keep a reply for later without keeping the connection's state alive.
struct IpcReply::State {
    std::weak_ptr<IpcConnection::Impl> connection;
    std::uint64_t id = 0;
    std::atomic<bool> sent{false};

    void send(std::vector<IpcValue> values) {
        if (sent.exchange(true)) return;
        if (auto impl = connection.lock())
            impl->send(Message{.type = replyMessage, .id = id, .values = std::move(values)});
    }
    // Runs when the last copy goes; after an answer the flag makes this send do nothing.
    ~State() { send({}); }
};

void IpcReply::operator()(std::vector<IpcValue> values) const {
    if (mState) mState->send(std::move(values));
}

bool IpcReply::wasSent() const {
    return mState && mState->sent;
}

void IpcConnection::Impl::handle(Message message) {
    if (!valid) return;
    if (message.type == callMessage) {
        // A copy, so the handler runs without the lock and stays whole if exportMethod() replaces
        // the entry meanwhile.
        Method method;
        {
            std::lock_guard lock(mutex);
            auto found = methods.find(message.selector);
            if (found == methods.end()) return finish();
            method = found->second;
        }
        if (method.argumentClasses.size() != message.values.size()) return finish();
        for (std::size_t i = 0; i < message.values.size(); ++i)
            if (!ipcValueIsAllowed(message.values[i], method.argumentClasses[i])) return finish();
        IpcReply reply;
        // A call with id 0 gets an empty IpcReply, whose use sends nothing.
        if (message.id != 0) {
            auto state = std::make_shared<IpcReply::State>();
            state->connection = weak_from_this();
            state->id = message.id;
            reply = IpcReply(std::move(state));
        }
        method.handler(message.values, std::move(reply));
    } else if (message.type == replyMessage) {
        // Moved out and erased under the lock before the handler runs, so a second reply with the
        // same id finds nobody waiting and ends the connection.
        Pending waiting;
        {
            std::lock_guard lock(mutex);
            auto found = pending.find(message.id);
            if (found == pending.end()) return finish();
            waiting = std::move(found->second);
            pending.erase(found);
        }
        // An empty reply (the peer dropped it) carries no values and is always allowed.
        if (!message.values.empty() && message.values.size() != waiting.replyClasses.size())
            return finish();
        for (std::size_t i = 0; i < message.values.size(); ++i)
            if (!ipcValueIsAllowed(message.values[i], waiting.replyClasses[i])) return finish();
        if (waiting.handler) waiting.handler(message.values);
    } else {
        finish();
    }
}

IpcConnection::IpcConnection(std::shared_ptr<Impl> impl) : mImpl(std::move(impl)) {}

std::shared_ptr<IpcConnection> IpcConnection::make(int socket, std::string label) {
    auto impl = std::make_shared<Impl>();
    impl->socket = socket;
    impl->label = label;
    impl->queue = std::make_unique<SerialWorker>(std::move(label), SerialWorkerEnd::waitForWork);
    // SO_PEERCRED reports the peer as it was when the socket was connected or the pair made, so
    // later changes of its user do not show. A pid of 0 leaves the credentials unset.
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
        length == sizeof(credentials) && credentials.pid > 0)
        impl->credentials = IpcPeerCredentials{
            .pid = credentials.pid, .uid = credentials.uid, .gid = credentials.gid};
    return std::shared_ptr<IpcConnection>(new IpcConnection(std::move(impl)));
}

std::pair<int, int> IpcConnection::socketPair() {
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    return {sockets[0], sockets[1]};
}

// The reader thread holds Impl by itself, so dropping this reference would not stop it; the
// shutdown does.
IpcConnection::~IpcConnection() {
    invalidate();
}

std::optional<IpcPeerCredentials> IpcConnection::peerCredentials() const {
    return mImpl->credentials;
}

pid_t IpcConnection::processIdentifier() const {
    return mImpl->credentials ? mImpl->credentials->pid : 0;
}

SerialWorker& IpcConnection::queue() {
    return *mImpl->queue;
}

void IpcConnection::exportMethod(std::string selector, std::vector<IpcClassSet> argumentClasses,
                                 Handler handler) {
    std::lock_guard lock(mImpl->mutex);
    mImpl->methods.insert_or_assign(
        std::move(selector),
        Method{.argumentClasses = std::move(argumentClasses), .handler = std::move(handler)});
}

void IpcConnection::setInvalidationHandler(std::function<void()> handler) {
    std::lock_guard lock(mImpl->mutex);
    mImpl->invalidationHandler = std::move(handler);
}

void IpcConnection::call(std::string selector, std::vector<IpcValue> arguments) {
    mImpl->send(Message{
        .type = callMessage, .selector = std::move(selector), .values = std::move(arguments)});
}

void IpcConnection::call(std::string selector, std::vector<IpcValue> arguments,
                         std::vector<IpcClassSet> replyClasses, ReplyHandler reply) {
    std::uint64_t id;
    {
        std::lock_guard lock(mImpl->mutex);
        id = mImpl->nextId++;
        // Registered before sending, because the reply may be handled on the queue before send()
        // returns. On a closed connection send() does nothing and the reply handler is not called.
        mImpl->pending.emplace(
            id, Pending{.replyClasses = std::move(replyClasses), .handler = std::move(reply)});
    }
    mImpl->send(Message{.type = callMessage,
                        .id = id,
                        .selector = std::move(selector),
                        .values = std::move(arguments)});
}

// The exchange starts at most one reader; two would split frames between them. The thread holds
// Impl, not the IpcConnection, so the owner can still drop the connection and end it.
void IpcConnection::resume() {
    if (mImpl->resumed.exchange(true) || !mImpl->valid) return;
    std::thread(&Impl::read, mImpl).detach();
}

void IpcConnection::invalidate() {
    if (!mImpl->resumed) {
        // Never read: nothing runs on the queue, but the handler is still owed its one call.
        if (!mImpl->valid.exchange(false)) return;
        ::shutdown(mImpl->socket, SHUT_RDWR);
        std::function<void()> handler;
        {
            std::lock_guard lock(mImpl->mutex);
            handler = std::move(mImpl->invalidationHandler);
            mImpl->invalidationHandler = nullptr;
            mImpl->methods.clear();
        }
        // Queued rather than called here, so it runs on the worker as in finish(), and outside the
        // lock.
        if (handler) mImpl->queue->async(std::move(handler));
        return;
    }
    mImpl->finish();
}

bool IpcConnection::isValid() const {
    return mImpl->valid;
}

} // namespace tessaly::platform
