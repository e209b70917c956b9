#include "Platform/Foundation/PeerWorker.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaly::platform {
namespace {

// Holds work on the worker until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [&] { return open; });
    }
};

struct Counter {
    int number = 0;
};

// Calls made while the worker is held by the first one return at once, reach the peer in the
// order they were made, on the one connection, and are answered in that order on the loop.
TEST(PeerWorker, CallsReachThePeerInOrderOnOneConnection) {
    ManualMainLoopScope scope;
    std::atomic<int> opened = 0;
    auto worker = std::make_unique<PeerWorker<Counter>>("test peer", 1.0, [&](double) {
        return std::make_unique<Counter>(Counter{++opened});
    });
    const auto gate = std::make_shared<Gate>();
    std::vector<int> reached, answers; // on the worker, then on the loop
    constexpr int kCalls = 300;
    for (int index = 0; index < kCalls; ++index)
        worker->call(
            [&, gate, index](Counter& peer, double limit) -> std::optional<int> {
                if (index == 0) gate->pass();
                EXPECT_EQ(limit, 1.0);
                reached.push_back(index);
                return peer.number;
            },
            scope.loop().handle(),
            [&, index](std::optional<int> connection) {
                EXPECT_EQ(connection, 1) << "call " << index;
                answers.push_back(index);
            });
    EXPECT_TRUE(answers.empty()) << "nothing is answered while the peer is held";
    gate->release();
    ASSERT_TRUE(scope.loop().runUntil([&] { return int(answers.size()) == kCalls; }, 10));
    std::vector<int> expected(kCalls);
    for (int index = 0; index < kCalls; ++index) expected[std::size_t(index)] = index;
    EXPECT_EQ(reached, expected);
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(opened, 1);

    // Dropping the worker while a call is held neither waits for it nor drops what is queued.
    const auto held = std::make_shared<Gate>();
    bool lateAnswer = false;
    worker->call([held](Counter&, double) -> std::optional<int> { held->pass(); return 1; }, scope.loop().handle(),
                 [](std::optional<int>) {});
    worker->call([](Counter&, double) -> std::optional<int> { return 2; }, scope.loop().handle(),
                 [&](std::optional<int> answer) { lateAnswer = answer == 2; });
    worker.reset();
    held->release();
    EXPECT_TRUE(scope.loop().runUntil([&] { return lateAnswer; }, 10));
}

// A peer on a Unix socket of the test's: "e" is answered with "k", "h" never.
class SocketPeer {
public:
    explicit SocketPeer(std::filesystem::path path) : mPath(std::move(path)) {
        mListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, mPath.c_str(), sizeof address.sun_path - 1);
        if (::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(mListener, 8) == 0)
            mThread = std::thread([this] { serve(); });
    }
    ~SocketPeer() {
        mStop = true;
        if (mThread.joinable()) mThread.join();
        for (const int client : mClients) ::close(client);
        ::close(mListener);
    }
    bool isListening() const { return mThread.joinable(); }
    int accepted() const { return mAccepted; }
    const std::filesystem::path& path() const { return mPath; }

private:
    void serve() {
        while (!mStop) {
            std::vector<pollfd> watched{{mListener, POLLIN, 0}};
            for (const int client : mClients) watched.push_back({client, POLLIN, 0});
            if (::poll(watched.data(), watched.size(), 20) <= 0) continue;
            if (watched[0].revents & POLLIN) {
                mClients.push_back(::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC));
                ++mAccepted;
            }
            for (std::size_t index = 1; index < watched.size(); ++index) {
                if (!(watched[index].revents & POLLIN)) continue;
                char asked = 0;
                if (::read(watched[index].fd, &asked, 1) == 1 && asked == 'e') (void)!::write(watched[index].fd, "k", 1);
            }
        }
    }

    std::filesystem::path mPath;
    int mListener = -1;
    std::vector<int> mClients;
    std::atomic<bool> mStop{false};
    std::atomic<int> mAccepted{0};
    std::thread mThread;
};

struct Stream {
    int descriptor = -1;
    explicit Stream(int opened) : descriptor(opened) {}
    ~Stream() { ::close(descriptor); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
};

// The call's own use of the limit, as a D-Bus call's or a socket's time-out is.
std::optional<char> ask(Stream& peer, char question, double limit) {
    if (::write(peer.descriptor, &question, 1) != 1) return std::nullopt;
    pollfd answer{peer.descriptor, POLLIN, 0};
    if (::poll(&answer, 1, int(limit * 1000)) <= 0) return std::nullopt;
    char said = 0;
    if (::read(peer.descriptor, &said, 1) != 1) return std::nullopt;
    return said;
}

// A call the peer leaves unanswered ends at the limit; its connection is dropped and the next
// call runs on a new one.
TEST(PeerWorker, AHungPeerTimesOutAndTheNextCallStillRuns) {
    ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    SocketPeer peer(folder / "peer");
    ASSERT_TRUE(peer.isListening());
    PeerWorker<Stream> worker("test socket", 0.3, [path = peer.path()](double) -> std::unique_ptr<Stream> {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(descriptor);
            return nullptr;
        }
        return std::make_unique<Stream>(descriptor);
    });
    std::vector<std::optional<char>> answers;
    for (const char question : {'e', 'h', 'e', 'e'})
        worker.call([question](Stream& stream, double limit) { return ask(stream, question, limit); }, scope.loop().handle(),
                    [&](std::optional<char> answer) { answers.push_back(answer); });
    ASSERT_TRUE(scope.loop().runUntil([&] { return answers.size() == 4; }, 5));
    EXPECT_EQ(answers, (std::vector<std::optional<char>>{'k', std::nullopt, 'k', 'k'}));
    EXPECT_EQ(peer.accepted(), 2) << "one connection before the hung call, one after";
}

} // namespace
} // namespace tessaly::platform
