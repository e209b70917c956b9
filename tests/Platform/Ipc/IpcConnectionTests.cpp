/*
 * Exercises a connection that carries selector calls, replies and shared surfaces over a local
 * socket, with both ends in the test process. The earlier tests join two connections through Pair.
 * The later ones keep one connection and drive the other end by hand through RawPeer, so that they
 * can send broken or oddly split frames. Exported methods and invalidation handlers are installed
 * before resume(), and they report from the connection's queue to the test thread through Waiter
 * or an atomic. A refused message shows up as the invalidation handler running while the served
 * count stays at zero.
 */
#include "Platform/Ipc/IpcConnection.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Gpu/SharedSurface.hpp"

#include "Platform/Ipc/IpcCodec.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaly::platform {
namespace {

// Waits on a test thread for something set on a connection's queue.
template <typename T> class Waiter {
public:
    // Notifying with the lock still held keeps wait() from returning, and the test from destroying
    // this object, before notify_all() is done. A later set() replaces the earlier value.
    void set(T value) {
        std::lock_guard lock(mMutex);
        mValue = std::move(value);
        mChanged.notify_all();
    }
    // The predicate covers a value set before the wait begins as well as spurious wakeups. On a
    // timeout the result is empty, so a lost message fails an assertion instead of hanging the
    // run. The value is copied out, and a second wait() returns at once.
    std::optional<T> wait(double seconds = 5) {
        std::unique_lock lock(mMutex);
        mChanged.wait_for(lock, std::chrono::duration<double>(seconds),
                          [&] { return mValue.has_value(); });
        return mValue;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::optional<T> mValue;
};

// Both ends start unresumed, which gives a test time to install its methods and handlers before
// any message is read. A test may reset one member to make that end go away.
struct Pair {
    std::shared_ptr<IpcConnection> server;
    std::shared_ptr<IpcConnection> client;
    Pair() {
        auto [a, b] = IpcConnection::socketPair();
        server = IpcConnection::make(a, "test.server");
        client = IpcConnection::make(b, "test.client");
    }
};

// Serves as the class set of an argument slot and of a reply slot. Elements inside an array or
// dictionary are checked against the slot's set too, so it must name their classes as well. A null
// needs no entry: the first test sends one and expects it back.
const IpcClassSet everything{"NSString",     "NSNumber",  "NSData",  "NSArray",
                             "NSDictionary", "NSURL",     "NSError", "NSUUID",
                             "NSValue",      "IOSurface", "Thing"};

TEST(IpcConnection, EveryKindOfValueTravelsAndTheReplyComesBack) {
    Pair pair;
    pair.server->exportMethod("echo:reply:", {everything}, [](auto& arguments, IpcReply reply) {
        reply({arguments[0], IpcValue("done")});
    });
    pair.server->resume();
    pair.client->resume();

    // The marker byte is written before the call, so reading it back from the returned surface
    // shows that the pixel memory travelled and not just the dimensions.
    auto surface = SharedSurface::make(4, 2);
    surface->lock(SharedSurface::LockMode::readWrite);
    surface->baseAddress()[0] = 0x7f;
    surface->unlock(SharedSurface::LockMode::readWrite);
    auto uuid = *IpcUuid::parse("00000000-0000-0000-0000-000000000005");
    // The surface and the null must stay the last two entries, because the comparison below skips
    // exactly those and checks them by position.
    IpcValue::Array values{IpcValue(true),
                           IpcValue(std::int64_t{-7}),
                           IpcValue(std::uint32_t{9}),
                           IpcValue(2.5),
                           IpcValue("text"),
                           IpcValue(IpcValue::Data{1, 2, 3}),
                           IpcValue(IpcValue::Dictionary{{"k", IpcValue("v")}}),
                           IpcValue(IpcUrl{"file:///tmp/x"}),
                           IpcValue(IpcError{.domain = "d", .code = 4, .description = "bad"}),
                           IpcValue(uuid),
                           IpcValue(IpcSize{.width = 3, .height = 4}),
                           IpcValue(surface),
                           IpcValue()};
    Waiter<std::vector<IpcValue>> got;
    // Two class sets, since the reply holds two values: the echoed array and "done".
    pair.client->call("echo:reply:", {IpcValue(values)}, {everything, everything},
                      [&](auto& reply) { got.set(reply); });
    auto reply = got.wait();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 2u);
    auto& array = *(*reply)[0].array();
    ASSERT_EQ(array.size(), values.size());
    // With 13 values this compares indexes 0 to 10. Index 11 is the surface, which is compared by
    // its width and first byte, and index 12 is the null.
    for (std::size_t i = 0; i + 2 < values.size(); ++i)
        EXPECT_EQ(array[i], values[i]) << i;
    auto back = array[values.size() - 2].surface();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 4);
    EXPECT_EQ(back->baseAddress()[0], 0x7f);
    EXPECT_TRUE(array.back().isNull());
    EXPECT_EQ(uuid.string(), "00000000-0000-0000-0000-000000000005");
}

TEST(IpcConnection, ObjectsKeepTheirClassAndLabelledMembers) {
    Pair pair;
    Waiter<IpcValue> got;
    // The slot names only "Thing", yet the object's number and string members are expected to
    // arrive: an object is admitted by its own class name.
    pair.server->exportMethod("take:", {{"Thing"}},
                              [&](auto& arguments, IpcReply) { got.set(arguments[0]); });
    pair.server->resume();
    pair.client->resume();
    pair.client->call("take:", {IpcValue::object("Thing", {{"box", IpcValue(std::uint32_t{7})},
                                                           {"", IpcValue("unlabelled")}})});
    auto value = got.wait();
    ASSERT_TRUE(value);
    auto object = value->object();
    ASSERT_TRUE(object);
    EXPECT_EQ(object->className, "Thing");
    // The size is asserted first because the lines below index both members. Order is part of the
    // check, and an empty label has to survive as a member of its own.
    ASSERT_EQ(object->members.size(), 2u);
    EXPECT_EQ(object->members[0].first, "box");
    EXPECT_EQ(object->members[0].second.unsigned32(), 7u);
    EXPECT_EQ(*object->members[1].second.string(), "unlabelled");
}

TEST(IpcConnection, ADisallowedValueDropsTheMessageAndEndsTheConnection) {
    struct Case {
        const char* name;
        std::string selector;
        IpcValue value;
    };
    // Each case breaks one rule. The last one sends a string, which the "take:" slot would accept,
    // so only the selector can be the cause.
    const std::vector<Case> cases{
        {"class not in the slot's set", "take:", IpcValue(std::int64_t{1})},
        {"element of an array not allowed", "take:", IpcValue(IpcValue::Array{IpcValue(1.0)})},
        {"element of a dictionary not allowed", "take:",
         IpcValue(IpcValue::Dictionary{{"k", IpcValue(IpcValue::Data{1})}})},
        {"unknown selector", "other:", IpcValue("text")},
    };
    // A refused message ends the connection for good, so each case needs a fresh pair.
    for (auto& test : cases) {
        Pair pair;
        std::atomic<int> served{0};
        Waiter<bool> serverEnded, clientEnded;
        // Arrays and dictionaries are admitted here, so in the two container cases the outer value
        // passes and only the element inside, a number or data, is refused.
        pair.server->exportMethod("take:", {{"NSString", "NSArray", "NSDictionary"}},
                                  [&](auto&, IpcReply) { ++served; });
        pair.server->setInvalidationHandler([&] { serverEnded.set(true); });
        pair.client->setInvalidationHandler([&] { clientEnded.set(true); });
        pair.server->resume();
        pair.client->resume();
        pair.client->call(test.selector, {test.value});
        // The server ends because it refused the message, and the client because its peer has
        // gone. Waiting for both also means the served count is read after the message was dealt
        // with.
        EXPECT_TRUE(serverEnded.wait()) << test.name;
        EXPECT_TRUE(clientEnded.wait()) << test.name;
        EXPECT_EQ(served, 0) << test.name;
        EXPECT_FALSE(pair.server->isValid());
    }
}

// The number of values must match the slots, and a reply's values their classes, or the peer
// is cut off.
TEST(IpcConnection, CountsAndReplyClassesAreChecked) {
    struct Case {
        const char* name;
        std::vector<IpcValue> arguments;
        IpcValue replyValue;
    };
    // The first two cases fail on the server, which has two slots and gets one or three values.
    // The last two pass there and fail on the client, when the reply is checked.
    const std::vector<Case> cases{
        {"too few arguments", {IpcValue("a")}, IpcValue("ok")},
        {"too many arguments", {IpcValue("a"), IpcValue("b"), IpcValue("c")}, IpcValue("ok")},
        {"a reply of the wrong class", {IpcValue("a"), IpcValue("b")}, IpcValue(2.0)},
        {"a reply with a disallowed element", {IpcValue("a"), IpcValue("b")},
         IpcValue(IpcValue::Array{IpcValue(2.0)})},
    };
    for (auto& test : cases) {
        Pair pair;
        std::atomic<int> served{0}, answered{0};
        Waiter<bool> clientEnded;
        pair.server->exportMethod("pair:with:", {{"NSString"}, {"NSString"}},
                                  [&, value = test.replyValue](auto&, IpcReply reply) {
                                      ++served;
                                      reply({value});
                                  });
        pair.client->setInvalidationHandler([&] { clientEnded.set(true); });
        pair.server->resume();
        pair.client->resume();
        // The reply slot admits strings and arrays. A bare 2.0 is refused outright, while the
        // array holding 2.0 is refused for its element.
        pair.client->call("pair:with:", test.arguments, {{"NSString", "NSArray"}},
                          [&](auto&) { ++answered; });
        EXPECT_TRUE(clientEnded.wait()) << test.name;
        EXPECT_EQ(answered, 0) << test.name;
        // Only a call with two arguments reaches the handler, so the two reply cases expect 1 and
        // the two count cases expect 0.
        EXPECT_EQ(served, test.arguments.size() == 2 ? 1 : 0) << test.name;
    }
}

TEST(IpcConnection, EachReplyArrivesExactlyOnceAndADroppedOneAnswersEmpty) {
    Pair pair;
    // One slot with an empty class set: a null still passes it, but the call must carry exactly
    // one value to match the slot count.
    pair.server->exportMethod("twice:", {{}}, [](auto&, IpcReply reply) {
        reply({IpcValue("first")});
        reply({IpcValue("second")});
    });
    // The reply object is destroyed without being called, and that has to reach the caller as an
    // empty list of values, or it would wait forever.
    pair.server->exportMethod("never:", {{}}, [](auto&, IpcReply) {});
    pair.server->resume();
    pair.client->resume();
    std::mutex mutex;
    std::vector<std::string> replies;
    Waiter<bool> emptyReply;
    // The callback runs on the client's queue while the test thread reads the list later, hence
    // the mutex.
    pair.client->call("twice:", {IpcValue()}, {{"NSString"}}, [&](auto& values) {
        std::lock_guard lock(mutex);
        replies.push_back(*values.at(0).string());
    });
    // Sent after "twice:" on the same stream, so its answer also marks the point by which a second
    // "twice:" reply would have arrived.
    pair.client->call("never:", {IpcValue()}, {{"NSString"}},
                      [&](auto& values) { emptyReply.set(values.empty()); });
    EXPECT_EQ(emptyReply.wait(), true);
    std::lock_guard lock(mutex);
    EXPECT_EQ(replies, std::vector<std::string>{"first"});
    // A reply nobody waits for ends a connection, so a client that is still valid also speaks for
    // the second reply having been held back by the sender.
    EXPECT_TRUE(pair.client->isValid());
}

TEST(IpcConnection, EndOfStreamCallsTheInvalidationHandlerOnceAndCredentialsNameThePeer) {
    Pair pair;
    std::atomic<int> calls{0};
    Waiter<bool> ended;
    pair.server->setInvalidationHandler([&] {
        ++calls;
        ended.set(true);
    });
    pair.server->resume();
    ASSERT_TRUE(pair.server->peerCredentials());
    // Both ends of the socket pair were created by this process, so the peer's process and user
    // are the test's own.
    EXPECT_EQ(pair.server->processIdentifier(), ::getpid());
    EXPECT_EQ(pair.server->peerCredentials()->uid, ::getuid());
    // Dropping the client closes its end of the socket, which the server reads as end of stream.
    // The client was never resumed; only the closing matters here.
    pair.client.reset();
    EXPECT_TRUE(ended.wait());
    pair.server->invalidate();
    // The empty block runs after whatever is already queued, so a second handler call caused by
    // invalidate() would be counted before the check below.
    pair.server->queue().sync([] {});
    EXPECT_EQ(calls, 1);
}

// A hand-made peer on the raw socket, for frames no IpcConnection would send.
struct RawPeer {
    std::shared_ptr<IpcConnection> connection;
    // The raw end belongs to this struct and is closed by the destructor. A test that closes it
    // early must store -1 here, or the number would be closed twice and might by then belong to
    // another file.
    int socket = -1;
    std::atomic<int> served{0};
    Waiter<bool> ended;

    RawPeer() {
        auto [a, b] = IpcConnection::socketPair();
        connection = IpcConnection::make(a, "test.raw");
        socket = b;
        // The slot admits surfaces as well as strings, so the surface case is not refused merely
        // for its class.
        connection->exportMethod("take:", {{"NSString", "IOSurface"}},
                                 [this](auto&, IpcReply) { ++served; });
        connection->setInvalidationHandler([this] { ended.set(true); });
        connection->resume();
    }
    ~RawPeer() {
        // The handlers point into this peer: let them finish before it goes.
        connection->invalidate();
        connection->queue().sync([] {});
        if (socket >= 0) ::close(socket);
    }

    // Builds a call payload without its length prefix: a type byte of 1, an 8-byte id, the
    // selector, a 4-byte value count, then the encoded values. Descriptors that the values need
    // are appended to `descriptors` and have to be sent beside the bytes.
    static std::string call(const std::string& selector, const std::vector<IpcValue>& values,
                            std::vector<int>& descriptors, std::uint64_t id = 0) {
        std::string payload;
        IpcCodec::putUnsigned(payload, 1, 1);
        IpcCodec::putUnsigned(payload, id, 8);
        IpcCodec::putString(payload, selector);
        IpcCodec::putUnsigned(payload, values.size(), 4);
        for (auto& value : values)
            IpcCodec::encode(value, payload, descriptors);
        return payload;
    }
    // Writes `bytes` in one message, with `descriptors` beside them.
    void write(const std::string& bytes, const std::vector<int>& descriptors = {}) {
        iovec io{.iov_base = const_cast<char*>(bytes.data()), .iov_len = bytes.size()};
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        std::vector<char> control;
        if (!descriptors.empty()) {
            // CMSG_SPACE includes the trailing padding and sizes the buffer, while CMSG_LEN below
            // leaves it out. On 64-bit Linux one descriptor gives 24 and 20 bytes.
            control.resize(CMSG_SPACE(sizeof(int) * descriptors.size()));
            header.msg_control = control.data();
            header.msg_controllen = control.size();
            auto message = CMSG_FIRSTHDR(&header);
            message->cmsg_level = SOL_SOCKET;
            message->cmsg_type = SCM_RIGHTS;
            message->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
            std::memcpy(CMSG_DATA(message), descriptors.data(), sizeof(int) * descriptors.size());
        }
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would kill the test program. A failed assertion returns from this helper only, not from
        // the calling test.
        ASSERT_EQ(::sendmsg(socket, &header, MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // The 4-byte prefix counts the payload alone, not itself.
    void writeFrame(const std::string& payload, const std::vector<int>& descriptors = {}) {
        std::string frame;
        IpcCodec::putUnsigned(frame, payload.size(), 4);
        write(frame + payload, descriptors);
    }
    // Waits until the connection has read everything written so far.
    void drained() const {
        // SIOCOUTQ reports what was sent on this socket and not yet consumed by the peer. The loop
        // gives up silently after about five seconds, or at once if the query fails.
        for (int i = 0; i < 5000; ++i) {
            int unread = 0;
            if (::ioctl(socket, SIOCOUTQ, &unread) != 0 || unread == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// The directory iterator holds a descriptor of its own, which is counted in every call alike, so
// differences between two counts stay correct.
std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The second field of statm is the resident size in pages, hence the multiplication by the page
// size.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(IpcConnection, MalformedFramesEndTheConnectionUnserved) {
    struct Case {
        const char* name;
        std::function<std::string(std::vector<int>&)> payload;
    };
    const auto unsealed = [](std::vector<int>& descriptors) {
        // A surface whose memory the sender can still shrink under the receiver.
        auto surface = SharedSurface::make(2, 2);
        // Without MFD_ALLOW_SEALING the file carries no seal against shrinking, and none can be
        // added later.
        const int fd = memfd_create("unsealed", MFD_CLOEXEC);
        std::vector<char> bytes(4096);
        ::pread(surface->fileDescriptor(), bytes.data(), bytes.size(), 0);
        ::ftruncate(fd, 4096);
        ::pwrite(fd, bytes.data(), bytes.size(), 0);
        // The payload describes the real surface, but its descriptor goes into this separate list
        // and the memfd copy is sent instead. The bytes therefore decode normally, and the fault
        // lies in the memory behind the descriptor.
        std::vector<int> own;
        auto payload = RawPeer::call("take:", {IpcValue(surface)}, own);
        descriptors.push_back(fd);
        return payload;
    };
    // The valid call must stay first: the loop recognises it by its address, and it shows that the
    // hand-built frame is good before the others spoil it.
    const std::vector<Case> cases{
        {"the valid call these cases break (served)",
         [](auto& d) { return RawPeer::call("take:", {IpcValue("x")}, d); }},
        {"trailing bytes after the values",
         [](auto& d) { return RawPeer::call("take:", {IpcValue("x")}, d) + "!"; }},
        {"more values announced than sent",
         [](auto& d) {
             auto payload = RawPeer::call("take:", {IpcValue("x")}, d);
             // The offset skips the type byte, the id, the selector's 4-byte length and the five
             // characters of "take:", which makes 18. Only one value follows, so the raised count
             // runs past the end.
             payload[1 + 8 + 4 + 5] = 2; // the value count
             return payload;
         }},
        {"a reply nobody waits for",
         [](auto& d) {
             auto payload = RawPeer::call("", {}, d, 77);
             // Type 2 marks a reply. This connection has made no call, so id 77 matches nothing.
             payload[0] = 2;
             return payload;
         }},
        {"a message of an unknown type",
         [](auto& d) {
             auto payload = RawPeer::call("take:", {IpcValue("x")}, d);
             payload[0] = 9;
             return payload;
         }},
        {"an unsealed surface", unsealed},
    };
    for (auto& test : cases) {
        RawPeer peer;
        std::vector<int> descriptors;
        // The payload is built in a statement of its own because building it fills `descriptors`,
        // which the next line sends.
        const auto payload = test.payload(descriptors);
        peer.writeFrame(payload, descriptors);
        // Sending gave the receiver its own duplicates, so the sender's copies can be closed right
        // away.
        for (int fd : descriptors)
            ::close(fd);
        const bool valid = &test == &cases.front();
        if (valid) {
            // A served call does not end the connection, so this case polls the counter for up to
            // about a second instead of waiting for the handler.
            for (int i = 0; i < 500 && peer.served == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_EQ(peer.served, 1) << test.name;
            EXPECT_TRUE(peer.connection->isValid()) << test.name;
        } else {
            EXPECT_TRUE(peer.ended.wait()) << test.name;
            EXPECT_EQ(peer.served, 0) << test.name;
        }
    }
}

// Five bytes announcing 200 MiB cost nothing until the bytes arrive.
TEST(IpcConnection, TheFrameBufferGrowsWithTheBytesThatArrive) {
    RawPeer peer;
    // Measured once the peer exists, so that setting it up is not counted as growth.
    const std::size_t before = residentBytes();
    std::string announce;
    IpcCodec::putUnsigned(announce, 200u << 20, 4);
    peer.write(announce + std::string(64 * 1024, '\1'));
    peer.drained();
    // An empty socket only shows that the bytes were read; the pause lets the connection finish
    // storing them before memory is measured. The 16 MiB margin leaves room for noise yet is far
    // below the announced 200 MiB.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(residentBytes(), before + (16u << 20));
    ::close(std::exchange(peer.socket, -1));
    // The stream stops after 64 KiB of the announced payload, and a partial frame must end the
    // connection without being served.
    EXPECT_TRUE(peer.ended.wait());
    EXPECT_EQ(peer.served, 0);
}

// A frame spread over many writes, each with a full load of descriptors, keeps at most one load.
TEST(IpcConnection, DescriptorsBeyondTheCapOfAFrameAreClosed) {
    RawPeer peer;
    const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(spare, 0);
    // The same descriptor 64 times over; each copy arrives in the receiver as a new descriptor and
    // counts separately.
    const std::vector<int> load(64, spare);
    std::vector<int> none;
    const auto payload = RawPeer::call("take:", {IpcValue("a frame sent a byte at a time")}, none);
    std::string frame;
    IpcCodec::putUnsigned(frame, payload.size(), 4);
    frame += payload;
    const std::size_t before = openDescriptors();
    // Twelve one-byte writes carry 12 x 64 = 768 descriptors while the frame stays incomplete.
    // Only 64 may be kept, so 704 have to be closed along the way.
    for (std::size_t i = 0; i + 1 < frame.size() && i < 12; ++i)
        peer.write(frame.substr(i, 1), load);
    peer.drained();
    // The connection closes a load past the cap just after it has read it.
    for (int i = 0; i < 500 && openDescriptors() > before + 64; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_LE(openDescriptors(), before + 64);
    // The remaining bytes carry no descriptors and complete the frame. It is still served, since
    // surplus descriptors are dropped and not treated as an error.
    peer.write(frame.substr(12));
    for (int i = 0; i < 500 && peer.served == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(peer.served, 1);
    // The string uses none of the 64 descriptors that were kept, so they must be released with the
    // frame and the count must return to its start.
    EXPECT_LE(openDescriptors(), before);
    ::close(spare);
}

} // namespace
} // namespace tessaly::platform
