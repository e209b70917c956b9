#include "Platform/Ipc/IpcConnection.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Gpu/SharedSurface.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unistd.h>

namespace tessaly::platform {
namespace {

// Waits on a test thread for something set on a connection's queue.
template <typename T> class Waiter {
public:
    void set(T value) {
        std::lock_guard lock(mMutex);
        mValue = std::move(value);
        mChanged.notify_all();
    }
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

struct Pair {
    std::shared_ptr<IpcConnection> server;
    std::shared_ptr<IpcConnection> client;
    Pair() {
        auto [a, b] = IpcConnection::socketPair();
        server = IpcConnection::make(a, "test.server");
        client = IpcConnection::make(b, "test.client");
    }
};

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

    auto surface = SharedSurface::make(4, 2);
    surface->lock(SharedSurface::LockMode::readWrite);
    surface->baseAddress()[0] = 0x7f;
    surface->unlock(SharedSurface::LockMode::readWrite);
    auto uuid = *IpcUuid::parse("00000000-0000-0000-0000-000000000005");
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
    pair.client->call("echo:reply:", {IpcValue(values)}, {everything, everything},
                      [&](auto& reply) { got.set(reply); });
    auto reply = got.wait();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 2u);
    auto& array = *(*reply)[0].array();
    ASSERT_EQ(array.size(), values.size());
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
    const std::vector<Case> cases{
        {"class not in the slot's set", "take:", IpcValue(std::int64_t{1})},
        {"element of an array not allowed", "take:", IpcValue(IpcValue::Array{IpcValue(1.0)})},
        {"unknown selector", "other:", IpcValue("text")},
    };
    for (auto& test : cases) {
        Pair pair;
        std::atomic<int> served{0};
        Waiter<bool> serverEnded, clientEnded;
        pair.server->exportMethod("take:", {{"NSString", "NSArray"}},
                                  [&](auto&, IpcReply) { ++served; });
        pair.server->setInvalidationHandler([&] { serverEnded.set(true); });
        pair.client->setInvalidationHandler([&] { clientEnded.set(true); });
        pair.server->resume();
        pair.client->resume();
        pair.client->call(test.selector, {test.value});
        EXPECT_TRUE(serverEnded.wait()) << test.name;
        EXPECT_TRUE(clientEnded.wait()) << test.name;
        EXPECT_EQ(served, 0) << test.name;
        EXPECT_FALSE(pair.server->isValid());
    }
}

TEST(IpcConnection, EachReplyArrivesExactlyOnceAndADroppedOneAnswersEmpty) {
    Pair pair;
    pair.server->exportMethod("twice:", {{}}, [](auto&, IpcReply reply) {
        reply({IpcValue("first")});
        reply({IpcValue("second")});
    });
    pair.server->exportMethod("never:", {{}}, [](auto&, IpcReply) {});
    pair.server->resume();
    pair.client->resume();
    std::mutex mutex;
    std::vector<std::string> replies;
    Waiter<bool> emptyReply;
    pair.client->call("twice:", {IpcValue()}, {{"NSString"}}, [&](auto& values) {
        std::lock_guard lock(mutex);
        replies.push_back(*values.at(0).string());
    });
    pair.client->call("never:", {IpcValue()}, {{"NSString"}},
                      [&](auto& values) { emptyReply.set(values.empty()); });
    EXPECT_EQ(emptyReply.wait(), true);
    std::lock_guard lock(mutex);
    EXPECT_EQ(replies, std::vector<std::string>{"first"});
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
    EXPECT_EQ(pair.server->processIdentifier(), ::getpid());
    EXPECT_EQ(pair.server->peerCredentials()->uid, ::getuid());
    pair.client.reset();
    EXPECT_TRUE(ended.wait());
    pair.server->invalidate();
    pair.server->queue().sync([] {});
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace tessaly::platform
