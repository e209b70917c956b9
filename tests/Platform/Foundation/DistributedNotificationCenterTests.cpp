/*
 * Sends named notifications through a centre whose observers listen on a Unix datagram socket
 * inside a folder, and checks who hears them. A post only queues the name: observer blocks run
 * when the fixture's main loop is run, so each test posts first and then waits. The tests that
 * involve the probe program use the default folder, since the probe is given no other; the rest
 * use a scratch folder of their own. The remaining cases cover leftover socket files, folders that
 * must be refused, and senders with another user's credentials.
 */
#include "Platform/Foundation/DistributedNotificationCenter.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Process.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

using namespace tessaly::platform;
using tessaly::testing::TemporaryDirectory;

namespace {

const std::filesystem::path kProbe =
    std::filesystem::path(TESSALY_TOOLS_DIR) / "tessaly-notify-probe";

// Sends `name` to the socket at `path` directly, optionally claiming other credentials (which
// the kernel only lets a privileged sender do).
bool sendDatagram(const std::filesystem::path& path, const std::string& name,
                  std::optional<ucred> claimed = {}) {
    const int sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed, so copying at most one byte less than the array always leaves a
    // terminating null.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    iovec part{.iov_base = const_cast<char*>(name.data()), .iov_len = name.size()};
    // The buffer holds one cmsghdr plus the credentials and must be aligned for the header,
    // because CMSG_FIRSTHDR hands back a pointer straight into it. CMSG_SPACE counts the trailing
    // padding; the cmsg_len set below uses CMSG_LEN, which does not.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
    msghdr message{};
    message.msg_name = &address;
    message.msg_namelen = sizeof address;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (claimed) {
        // CMSG_FIRSTHDR reads msg_control and msg_controllen, so both have to be set before it is
        // called.
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_CREDENTIALS;
        header->cmsg_len = CMSG_LEN(sizeof(ucred));
        std::memcpy(CMSG_DATA(header), &*claimed, sizeof(ucred));
    }
    const bool sent = ::sendmsg(sender, &message, MSG_NOSIGNAL) >= 0;
    ::close(sender);
    return sent;
}

// Directory order is unspecified, so callers rely on the number of sockets, or on the first one
// after checking that there is only one.
std::vector<std::filesystem::path> socketsIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> sockets;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_socket()) sockets.push_back(entry.path());
    return sockets;
}

// Each test gets a fresh loop, scratch folder and list of received names. A test's centre and
// tokens are locals of its body, so they are gone before the members that their blocks write to.
class DistributedNotificationCenterTest : public ::testing::Test {
protected:
    MainLoop loop{MainLoop::ClockKind::manual};
    TemporaryDirectory scratch;
    // This is initialised from scratch and so has to be declared after it. The folder itself is
    // not created here; that is left to the centre.
    std::filesystem::path folder = scratch / "notify";
    std::vector<std::string> received;

    DistributedNotificationCenter::Block recorder(std::string tag = {}) {
        // The tag is copied into the block because the block outlives this call; the names go to
        // the fixture through this.
        return [this, tag](const std::string& name) { received.push_back(tag + name); };
    }
    bool waitFor(std::size_t count) {
        // This stops as soon as count names have arrived and does not notice extra ones, which is
        // why tests compare the whole list afterwards.
        return loop.runUntil([&] { return received.size() >= count; }, 10.0);
    }
};

} // namespace

TEST_F(DistributedNotificationCenterTest, DeliversToObserversOfTheNameOnTheMainLoop) {
    DistributedNotificationCenter centre(folder, loop);
    // Two observers share one name and carry different tags, so the expected list shows that each
    // was called once and in the order they were added.
    auto first = centre.addObserver("quaystone.tessaly.lock-screen.changed", recorder("1:"));
    auto second = centre.addObserver("quaystone.tessaly.lock-screen.changed", recorder("2:"));
    auto status = centre.addObserver("quaystone.tessaly.lock-screen.status", recorder());
    auto removed = centre.addObserver("other", recorder());
    removed.remove();

    centre.post("other");
    centre.post("unobserved");
    centre.post("quaystone.tessaly.lock-screen.changed");
    centre.post("quaystone.tessaly.lock-screen.status");
    EXPECT_TRUE(received.empty()) << "delivery waits for the main loop";
    ASSERT_TRUE(waitFor(3));
    loop.runUntil([] { return false; }, 0.1); // anything extra would arrive now
    EXPECT_EQ(received, (std::vector<std::string>{"1:quaystone.tessaly.lock-screen.changed",
                                                  "2:quaystone.tessaly.lock-screen.changed",
                                                  "quaystone.tessaly.lock-screen.status"}));
    struct stat folderStatus {};
    ASSERT_EQ(::stat(folder.c_str(), &folderStatus), 0);
    // Only the permission bits are compared; st_mode also carries the file type.
    EXPECT_EQ(folderStatus.st_mode & 0777, 0700u);
}

TEST_F(DistributedNotificationCenterTest, AnotherProcessReceivesOurPosts) {
    DistributedNotificationCenter centre(DistributedNotificationCenter::defaultFolder(), loop);
    ProcessLaunch launch;
    launch.executable = kProbe;
    launch.arguments = {"observe", "2", "one", "two"};
    launch.standardOutput = ProcessStream::pipe;
    auto observer = Process::launch(launch);
    // Reading "ready" first makes sure the other process is listening; a name posted before that
    // could be missed.
    ASSERT_EQ(observer->readLine(), "ready");
    centre.post("ignored");
    centre.post("one");
    centre.post("two");
    // The first line has to be "one" although "ignored" was posted earlier, so a name that was not
    // asked for would show up here.
    EXPECT_EQ(observer->readLine(), "one");
    EXPECT_EQ(observer->readLine(), "two");
    const auto termination = observer->waitFor(20);
    ASSERT_TRUE(termination.has_value());
    EXPECT_TRUE(termination->succeeded());
}

TEST_F(DistributedNotificationCenterTest, ObserversHearAnotherProcess) {
    DistributedNotificationCenter centre(DistributedNotificationCenter::defaultFolder(), loop);
    auto token = centre.addObserver("hello", recorder());
    ProcessLaunch launch;
    launch.executable = kProbe;
    launch.arguments = {"post", "hello", "not-observed", "hello"};
    // The probe has already exited before the loop runs, so its names must wait in our socket
    // until waitFor reads them.
    EXPECT_TRUE(Process::run(launch).termination.succeeded());
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(received, (std::vector<std::string>{"hello", "hello"}));
}

TEST_F(DistributedNotificationCenterTest, PostingToNobodyIsFineAndStaleSocketsGo) {
    DistributedNotificationCenter centre(folder, loop);
    // This also shows that a post works before the centre has any observer. The folder must exist
    // after it, or the bind below would fail.
    EXPECT_NO_THROW(centre.post("nobody.listens"));

    // A socket file whose process has gone: bound once, then closed without removing it.
    const auto stale = folder / "99999-0";
    {
        const int socket = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(socket);
    }
    auto token = centre.addObserver("ping", recorder());
    // One socket is the stale one and the other belongs to the centre. Adding an observer leaves
    // the stale file alone; the post that follows removes it.
    ASSERT_EQ(socketsIn(folder).size(), 2u);
    centre.post("ping");
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(socketsIn(folder).size(), 1u);
    EXPECT_TRUE(waitFor(1));
}

// The constructor must accept every one of these folders: the refusal is expected from post and
// addObserver, and a throw while constructing would fail the test.
TEST_F(DistributedNotificationCenterTest, RefusesFoldersOthersCouldReach) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> prepare;
    };
    const Case cases[] = {
        {"open to the group",
         [](const auto& path) {
             // The mode is set by a separate chmod, which the umask does not alter, so the group
             // bits are certain to be there.
             std::filesystem::create_directory(path);
             ::chmod(path.c_str(), 0750);
         }},
        {"a link to a private folder",
         [this](const auto& path) {
             // The target has the private mode 0700, so the link itself is the only ground for
             // refusing the path.
             std::filesystem::create_directory(scratch / "private");
             ::chmod((scratch / "private").c_str(), 0700);
             std::filesystem::create_directory_symlink(scratch / "private", path);
         }},
        {"a plain file", [](const auto& path) { std::ofstream(path) << "x"; }},
    };
    int index = 0;
    for (const auto& [what, prepare] : cases) {
        // Each case creates something at its path, so the index keeps the paths distinct: case-0,
        // case-1, case-2.
        const auto path = scratch / ("case-" + std::to_string(index++));
        prepare(path);
        DistributedNotificationCenter centre(path, loop);
        EXPECT_THROW(centre.post("x"), DistributedNotificationError) << what;
        EXPECT_THROW((void)centre.addObserver("x", recorder()), DistributedNotificationError)
            << what;
    }
    // Giving a folder to another user takes privilege, so this part runs only as root. The mode
    // stays 0700, which leaves the owner as the only reason to refuse.
    if (::geteuid() == 0) {
        const auto foreign = scratch / "foreign";
        std::filesystem::create_directory(foreign);
        ::chmod(foreign.c_str(), 0700);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        DistributedNotificationCenter centre(foreign, loop);
        EXPECT_THROW(centre.post("x"), DistributedNotificationError) << "a folder of another user";
    }
}

TEST_F(DistributedNotificationCenterTest, DropsMessagesFromOtherUsers) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a privileged sender can claim another user's credentials";
    DistributedNotificationCenter centre(folder, loop);
    auto intruder = centre.addObserver("intruder", recorder());
    auto check = centre.addObserver("check", recorder());
    const auto sockets = socketsIn(folder);
    // Both observers belong to one centre and share its socket. The ordering argument below
    // depends on that, as datagrams on separate sockets have no common order.
    ASSERT_EQ(sockets.size(), 1u);
    // The send itself has to succeed, which shows that the name is dropped on the receiving side
    // and was not stopped on the way.
    ASSERT_TRUE(sendDatagram(sockets.front(), "intruder",
                             ucred{.pid = ::getpid(), .uid = 65534, .gid = 65534}));
    // Datagrams on one socket stay in order: once "check" is here, "intruder" was read and dropped.
    ASSERT_TRUE(sendDatagram(sockets.front(), "check"));
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(received, (std::vector<std::string>{"check"}));
}
