/*
 * Passes bare names between the processes of one user through datagram sockets in a shared folder.
 * The first observer binds a socket and starts a thread, which polls it, checks each datagram and
 * hands the name to the main loop, where the matching blocks are called. Posting uses none of that
 * state: it lists the folder and sends to each socket found, so the process's own observers are
 * reached by the same road as the others. Observers are guarded by a mutex; the thread gets plain
 * descriptor numbers, so it must be joined before they are closed.
 */
#include "Platform/Foundation/DistributedNotificationCenter.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tessaly::platform {

// Inside the initialiser, the parameter hides the member of the same name: the moved value is the
// parameter.
DistributedNotificationError::DistributedNotificationError(std::filesystem::path folder,
                                                           const std::string& message)
    : std::runtime_error(message), folder(std::move(folder)) {}

namespace {

// Reads errno when called, so it must run before another system call can overwrite it.
std::string describeErrno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Only the user's own processes may be able to bind or reach a socket in the folder: it must be a
// real folder (not a link), belong to us and be closed to everyone else. A folder someone else
// prepared is refused rather than repaired.
void ensureSafeFolder(const std::filesystem::path& folder) {
    // An existing folder is no failure here; it has to pass the same checks below as a new one.
    // The umask can only take bits away from 0700, so a folder made here is closed to others from
    // the start.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw DistributedNotificationError(
            folder, describeErrno(("cannot make " + folder.string()).c_str()));
    struct stat status {};
    // lstat does not follow a link, so a symbolic link to a folder fails the S_ISDIR test instead
    // of passing for its target.
    if (::lstat(folder.c_str(), &status) != 0)
        throw DistributedNotificationError(
            folder, describeErrno(("cannot inspect " + folder.string()).c_str()));
    if (!S_ISDIR(status.st_mode))
        throw DistributedNotificationError(folder, folder.string() + " is not a folder");
    if (status.st_uid != ::geteuid())
        throw DistributedNotificationError(folder, folder.string() + " belongs to another user");
    // 077 covers the bits of group and others: 0700 leaves 0 and passes, 0750 leaves 050 and is
    // refused.
    if ((status.st_mode & 077) != 0)
        throw DistributedNotificationError(folder, folder.string() + " is open to other users");
}

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The path needs room for its closing zero as well: with Linux's 108-byte sun_path, 107 bytes
    // fit and 108 give nullopt rather than a cut path.
    if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Closes its descriptor on every way out, thrown errors included; -1 stands for none. release()
// hands the number on without closing it, so the caller must take it over.
class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int descriptor = -1) : mDescriptor(descriptor) {}
    ~OwnedDescriptor() { reset(); }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
    int get() const { return mDescriptor; }
    int release() { return std::exchange(mDescriptor, -1); }
    void reset(int descriptor = -1) {
        if (mDescriptor >= 0) ::close(mDescriptor);
        mDescriptor = descriptor;
    }

private:
    int mDescriptor;
};

// What one datagram carried, if it came from our own user and held a name.
std::optional<std::string> receiveName(int socket, bool& drained) {
    char name[DistributedNotificationCenter::kMaximumNameLength];
    iovec part{.iov_base = name, .iov_len = sizeof name};
    // Room for credentials and for descriptors a sender might attach, which we close.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(16 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = ::recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (length < 0) {
        // EINTR leaves `drained` false, so the caller reads again. Other errors end the round,
        // EAGAIN being the usual one, when the queue is empty.
        drained = errno != EINTR;
        return std::nullopt;
    }
    // Filled from the credentials the kernel attaches because of SO_PASSCRED. It stays empty when
    // none came, and the datagram is then dropped.
    std::optional<uid_t> sender;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET) continue;
        if (header->cmsg_type == SCM_CREDENTIALS && header->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred credentials;
            std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
            sender = credentials.uid;
        } else if (header->cmsg_type == SCM_RIGHTS) {
            // The header's own length comes off first: with two descriptors attached, 8 bytes
            // remain and the count is 2.
            const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int descriptor;
                // Copied out because CMSG_DATA is not promised to be aligned for an int.
                std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof descriptor);
                ::close(descriptor);
            }
        }
    }
    // Checked after the loop has ended, so that descriptors sent along by a refused sender are
    // closed too.
    if (!sender || *sender != ::geteuid()) return std::nullopt;
    // post() refuses empty names, and a cut datagram would pass for a different, shorter name;
    // both are dropped.
    if (length == 0 || (message.msg_flags & MSG_TRUNC)) return std::nullopt;
    return std::string(name, static_cast<std::size_t>(length));
}

} // namespace

// Must be owned by a shared_ptr: the thread, the queued deliveries and the tokens take weak
// pointers to it, so none of them keeps it alive after the centre has gone.
struct DistributedNotificationCenter::Impl : std::enable_shared_from_this<Impl> {
    struct Entry {
        std::string name;
        Block block;
        // Atomic because a token may be dropped on any thread while deliver() reads the flag on
        // the main loop without the mutex.
        std::atomic<bool> removed = false;
    };

    std::filesystem::path folder;
    MainLoop* loop = nullptr;

    // Guards `observers`. startReceiving() runs under it as well, so two first observers cannot
    // both bind a socket.
    std::mutex mutex;
    // In the order of adding, which is the order of calling. Entries are shared so that one taken
    // out during a delivery lives until that delivery is done with it.
    std::vector<std::shared_ptr<Entry>> observers;
    OwnedDescriptor socket;
    std::filesystem::path socketPath;
    OwnedDescriptor wake;
    std::thread receiver;

    ~Impl() { stopReceiving(); }

    // Binds this process's socket and starts reading it. Called with `mutex` held.
    void startReceiving() {
        // An open socket means the thread is running. Removing the last observer does not close
        // it, so a later observer finds it ready.
        if (socket.get() >= 0) return;
        ensureSafeFolder(folder);
        // Tells several centres in one process apart: process 4120 makes "4120-0", then "4120-1".
        static std::atomic<unsigned> counter = 0;
        // Unique among live processes; a leftover file with our name belonged to a dead process
        // that had our pid, so it may go.
        const auto path = folder / (std::to_string(::getpid()) + "-" + std::to_string(counter++));
        const auto address = socketAddress(path);
        if (!address)
            throw DistributedNotificationError(folder, "socket path too long: " + path.string());
        // Held in a local until everything has succeeded: a throw on the way closes it and leaves
        // the members unset, so a later addObserver() can try again.
        OwnedDescriptor bound(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (bound.get() < 0)
            throw DistributedNotificationError(folder, describeErrno("cannot make a socket"));
        // Asked for before the bind, so that no datagram can arrive without credentials.
        const int on = 1;
        if (::setsockopt(bound.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0)
            throw DistributedNotificationError(folder,
                                               describeErrno("cannot ask for sender credentials"));
        auto bindSocket = [&] {
            return ::bind(bound.get(), reinterpret_cast<const sockaddr*>(&*address),
                          sizeof *address);
        };
        // Only a name in use leads to the unlink and one second attempt; other errors go straight
        // to the throw.
        if (bindSocket() != 0 &&
            (errno != EADDRINUSE || ::unlink(path.c_str()) != 0 || bindSocket() != 0))
            throw DistributedNotificationError(
                folder, describeErrno(("cannot bind " + path.string()).c_str()));
        OwnedDescriptor wakeEvent(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (wakeEvent.get() < 0) {
            ::unlink(path.c_str());
            throw DistributedNotificationError(folder,
                                               describeErrno("cannot make an event descriptor"));
        }
        socket.reset(bound.release());
        wake.reset(wakeEvent.release());
        socketPath = path;
        // The descriptors go in as plain numbers, and the loop's handle is taken here, on the
        // calling thread. The thread therefore reads no member of Impl and needs no lock.
        receiver = std::thread([weak = weak_from_this(), socket = socket.get(), wake = wake.get(),
                                loop = loop->handle()] { receive(weak, socket, wake, loop); });
    }

    void stopReceiving() {
        // Allows a second call: after the centre's destructor has joined the thread, the one from
        // ~Impl returns here.
        if (!receiver.joinable()) return;
        const std::uint64_t one = 1;
        // Makes the eventfd readable, which ends the thread's poll, a wait without a time limit.
        [[maybe_unused]] auto written = ::write(wake.get(), &one, sizeof one);
        // The join comes before the descriptors are closed. Otherwise the thread could poll a
        // number the system has already given to another file.
        receiver.join();
        ::unlink(socketPath.c_str());
        socket.reset();
        wake.reset();
    }

    static void receive(std::weak_ptr<Impl> weak, int socket, int wake, const MainLoopHandle& loop) {
        for (;;) {
            pollfd watched[2] = {{.fd = socket, .events = POLLIN, .revents = 0},
                                 {.fd = wake, .events = POLLIN, .revents = 0}};
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at before the socket, so a stop wins over names still waiting there.
            if (watched[1].revents != 0) return;
            bool drained = false;
            // Reads on until the queue is empty. A refused datagram gives no name but leaves
            // `drained` false, so those behind it are still read.
            while (!drained) {
                auto name = receiveName(socket, drained);
                if (!name) continue;
                // Holds a weak pointer: a name still queued on the loop when Impl has gone does
                // nothing.
                loop.async([weak, name = std::move(*name)] {
                    if (auto self = weak.lock()) self->deliver(name);
                });
            }
        }
    }

    // Main loop.
    void deliver(const std::string& name) {
        // The matches are copied under the mutex and called without it, so a block may itself add
        // or drop observers without a deadlock.
        std::vector<std::shared_ptr<Entry>> matching;
        {
            std::lock_guard lock(mutex);
            for (const auto& entry : observers)
                if (entry->name == name) matching.push_back(entry);
        }
        // The flag is read just before each call: when the first block drops the second observer's
        // token, the second is skipped although it was already copied.
        for (const auto& entry : matching)
            if (!entry->removed) entry->block(name);
    }

    void remove(const std::shared_ptr<Entry>& entry) {
        // Set before waiting for the mutex, so a delivery past its copying step sees it at once.
        entry->removed = true;
        std::lock_guard lock(mutex);
        std::erase(observers, entry);
    }
};

// Touches neither folder nor socket; an unsafe folder shows at the first addObserver() or post().
DistributedNotificationCenter::DistributedNotificationCenter(std::filesystem::path folder,
                                                             MainLoop& loop)
    : mImpl(std::make_shared<Impl>()) {
    mImpl->folder = std::move(folder);
    mImpl->loop = &loop;
}

DistributedNotificationCenter::~DistributedNotificationCenter() {
    // Stops the thread here instead of leaving it to ~Impl, since a delivery in progress may hold
    // Impl a little longer.
    mImpl->stopReceiving();
}

std::filesystem::path DistributedNotificationCenter::defaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Taken only when it is an absolute path; unset, empty or relative values fall through to
    // /tmp.
    if (runtime && *runtime == '/') return std::filesystem::path(runtime) / "tessaly-notify";
    return std::filesystem::path("/tmp") / ("tessaly-notify-" + std::to_string(::geteuid()));
}

const std::filesystem::path& DistributedNotificationCenter::folder() const {
    return mImpl->folder;
}

DistributedNotificationCenter::ObserverToken
DistributedNotificationCenter::addObserver(std::string name, Block block) {
    verify(!name.empty() && name.size() <= kMaximumNameLength,
           "a notification name is 1 to 1024 bytes");
    verify(static_cast<bool>(block), "an observer needs a block");
    auto entry = std::make_shared<Impl::Entry>();
    entry->name = std::move(name);
    entry->block = std::move(block);
    std::lock_guard lock(mImpl->mutex);
    // If this throws, the observer has not been listed. A name that arrives right after the bind
    // still finds it, because deliver() waits for the mutex held here.
    mImpl->startReceiving();
    mImpl->observers.push_back(entry);
    // The token owns the entry but refers to the centre weakly, so it may outlive the centre.
    return ObserverToken([weak = std::weak_ptr<Impl>(mImpl), entry] {
        entry->removed = true;
        if (auto centre = weak.lock()) centre->remove(entry);
    });
}

void DistributedNotificationCenter::post(std::string_view name) {
    verify(!name.empty() && name.size() <= kMaximumNameLength,
           "a notification name is 1 to 1024 bytes");
    // No lock is taken: the folder does not change after construction.
    const auto& folder = mImpl->folder;
    ensureSafeFolder(folder);
    OwnedDescriptor sender(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sender.get() < 0)
        throw DistributedNotificationError(folder, describeErrno("cannot make a socket"));
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        throw DistributedNotificationError(
            folder, describeErrno(("cannot list " + folder.string()).c_str()));
    // The paths are collected and the listing closed first, so unlinking dead sockets below does
    // not change a folder that is being read.
    std::vector<std::filesystem::path> sockets;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view file = entry->d_name;
        if (file == "." || file == "..") continue;
        const auto path = folder / file;
        struct stat status {};
        // Some file systems do not report a type in the listing; only for those is the extra lstat
        // made.
        if (entry->d_type == DT_SOCK ||
            (entry->d_type == DT_UNKNOWN && ::lstat(path.c_str(), &status) == 0 &&
             S_ISSOCK(status.st_mode)))
            sockets.push_back(path);
    }
    ::closedir(listing);
    for (const auto& path : sockets) {
        const auto address = socketAddress(path);
        // A path too long for an address could not have been bound by startReceiving() either.
        if (!address) continue;
        const ssize_t sent =
            ::sendto(sender.get(), name.data(), name.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
        // Nobody bound: the observing process has gone. A full queue (EAGAIN) drops this one
        // notification for that observer, which re-reads state on the next anyway.
        if (sent < 0 && errno == ECONNREFUSED) ::unlink(path.c_str());
    }
}

} // namespace tessaly::platform
