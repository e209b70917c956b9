// A file system that stands in, in the tests, for a network share that stops answering: it shows
// the files of a folder (flat, read-only), and never answers the look-up and attributes, the
// opening or the reading of the files it is told to hold, as NFS, SMB or sshfs do when the server
// goes away. A held call ends only when its caller is interrupted (a signal, the process being
// killed): then it fails with EINTR, as a share mounted with "intr" does.
//
//   tessaly-hanging-share --source FOLDER --mount FOLDER
//                         [--hang-getattr NAME]... [--hang-open NAME]... [--hang-read NAME]...
//
// Prints "ready" on standard output once mounted, and a line on standard error for every call it
// holds, with the thread that made it ("holding getattr NAME for TID"). SIGTERM, SIGINT or SIGHUP
// unmount it and end it; so does the end of the process that started it.
#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>

#include <sys/prctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Share {
    std::string source;
    std::set<std::string> hangGetattr, hangOpen, hangRead;
    std::map<std::string, fuse_ino_t> inodes;
    std::map<fuse_ino_t, std::string> names;
    std::set<fuse_req_t> held;
};

Share share;

fuse_ino_t inodeOf(const std::string& name) {
    const auto found = share.inodes.find(name);
    if (found != share.inodes.end()) return found->second;
    const fuse_ino_t inode = share.inodes.size() + 2;
    share.inodes.emplace(name, inode);
    share.names.emplace(inode, name);
    return inode;
}

// The request stays unanswered until its caller is interrupted. The loop runs on one thread, so
// the interrupt (which the library hands to the same thread) never races the hold.
void onInterrupt(fuse_req_t request, void*) {
    if (share.held.erase(request)) fuse_reply_err(request, EINTR);
}

void hold(fuse_req_t request, const char* what, const std::string& name) {
    std::fprintf(stderr, "holding %s %s for %d\n", what, name.c_str(), static_cast<int>(fuse_req_ctx(request)->pid));
    share.held.insert(request);
    fuse_req_interrupt_func(request, onInterrupt, nullptr);
}

bool attributesOf(fuse_ino_t inode, struct stat& attributes) {
    std::memset(&attributes, 0, sizeof attributes);
    if (inode == FUSE_ROOT_ID) {
        attributes.st_ino = FUSE_ROOT_ID;
        attributes.st_mode = S_IFDIR | 0755;
        attributes.st_nlink = 2;
        return true;
    }
    const auto found = share.names.find(inode);
    if (found == share.names.end() || ::stat((share.source + "/" + found->second).c_str(), &attributes) != 0)
        return false;
    if (!S_ISREG(attributes.st_mode)) return false;
    attributes.st_ino = inode;
    attributes.st_mode = S_IFREG | 0444;
    return true;
}

void lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    if (parent != FUSE_ROOT_ID) return (void)fuse_reply_err(request, ENOENT);
    if (share.hangGetattr.contains(name)) return hold(request, "getattr", name);
    fuse_entry_param entry{};
    entry.ino = inodeOf(name);
    if (!attributesOf(entry.ino, entry.attr)) return (void)fuse_reply_err(request, ENOENT);
    // Nothing is cached by the kernel: every call reaches the file system.
    entry.attr_timeout = 0;
    entry.entry_timeout = 0;
    fuse_reply_entry(request, &entry);
}

void getattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
    const auto found = share.names.find(inode);
    if (found != share.names.end() && share.hangGetattr.contains(found->second))
        return hold(request, "getattr", found->second);
    struct stat attributes;
    if (!attributesOf(inode, attributes)) return (void)fuse_reply_err(request, ENOENT);
    fuse_reply_attr(request, &attributes, 0);
}

void open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info) {
    const auto found = share.names.find(inode);
    if (found == share.names.end()) return (void)fuse_reply_err(request, inode == FUSE_ROOT_ID ? EISDIR : ENOENT);
    if ((info->flags & O_ACCMODE) != O_RDONLY) return (void)fuse_reply_err(request, EROFS);
    if (share.hangOpen.contains(found->second)) return hold(request, "open", found->second);
    const int descriptor = ::open((share.source + "/" + found->second).c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return (void)fuse_reply_err(request, errno);
    info->fh = static_cast<std::uint64_t>(descriptor);
    info->direct_io = 1;
    fuse_reply_open(request, info);
}

void read(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info* info) {
    const auto found = share.names.find(inode);
    if (found != share.names.end() && share.hangRead.contains(found->second))
        return hold(request, "read", found->second);
    std::vector<char> bytes(size);
    const auto got = ::pread(static_cast<int>(info->fh), bytes.data(), size, offset);
    if (got < 0) return (void)fuse_reply_err(request, errno);
    fuse_reply_buf(request, bytes.data(), static_cast<size_t>(got));
}

void release(fuse_req_t request, fuse_ino_t, fuse_file_info* info) {
    ::close(static_cast<int>(info->fh));
    fuse_reply_err(request, 0);
}

void opendir(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info) {
    if (inode != FUSE_ROOT_ID) return (void)fuse_reply_err(request, ENOTDIR);
    fuse_reply_open(request, info);
}

void readdir(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
    if (inode != FUSE_ROOT_ID) return (void)fuse_reply_err(request, ENOTDIR);
    std::vector<std::string> names{".", ".."};
    if (DIR* folder = ::opendir(share.source.c_str())) {
        while (const dirent* entry = ::readdir(folder))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(folder);
    }
    std::vector<char> buffer(size);
    size_t used = 0;
    for (size_t index = static_cast<size_t>(offset); index < names.size(); ++index) {
        struct stat attributes{};
        attributes.st_ino = index < 2 ? FUSE_ROOT_ID : inodeOf(names[index]);
        attributes.st_mode = index < 2 ? S_IFDIR : S_IFREG;
        const size_t entry = fuse_add_direntry(request, buffer.data() + used, size - used, names[index].c_str(),
                                               &attributes, static_cast<off_t>(index + 1));
        if (entry > size - used) break;
        used += entry;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

int usage() {
    std::fprintf(stderr, "usage: tessaly-hanging-share --source FOLDER --mount FOLDER [--hang-getattr NAME]... "
                         "[--hang-open NAME]... [--hang-read NAME]...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string mount;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string value = argv[++i];
        if (option == "--source") share.source = value;
        else if (option == "--mount") mount = value;
        else if (option == "--hang-getattr") share.hangGetattr.insert(value);
        else if (option == "--hang-open") share.hangOpen.insert(value);
        else if (option == "--hang-read") share.hangRead.insert(value);
        else return usage();
    }
    if (share.source.empty() || mount.empty()) return usage();
    // Ends with the test that started it, unmounting on the way.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);

    fuse_lowlevel_ops operations{};
    operations.lookup = lookup;
    operations.getattr = getattr;
    operations.open = open;
    operations.read = read;
    operations.release = release;
    operations.opendir = opendir;
    operations.readdir = readdir;

    char name[] = "tessaly-hanging-share";
    char* arguments[] = {name};
    fuse_args fuseArguments = FUSE_ARGS_INIT(1, arguments);
    fuse_session* session = fuse_session_new(&fuseArguments, &operations, sizeof operations, nullptr);
    if (!session) return 1;
    int status = 1;
    if (fuse_set_signal_handlers(session) == 0) {
        if (fuse_session_mount(session, mount.c_str()) == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
            status = fuse_session_loop(session) == 0 ? 0 : 1;
            fuse_session_unmount(session);
        } else {
            std::fprintf(stderr, "tessaly-hanging-share: cannot mount %s\n", mount.c_str());
        }
        fuse_remove_signal_handlers(session);
    }
    fuse_session_destroy(session);
    return status;
}
