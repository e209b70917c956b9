/*
 * Runs a private X server, and on request a compositing manager and a session bus, as child
 * processes. The server and the bus each report one line through a pipe placed on descriptor 3:
 * the display number and the bus address. The constructor waits for each step in turn, and the
 * destructor ends whatever was started.
 */
#include "tests/X11Desktop/XvfbSession.hpp"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace tessaly::testing {

namespace {

// Starts a program found on PATH with `reportFd`'s write end as its descriptor 3; the child ends
// with the test process.
pid_t spawn(const std::vector<std::string>& arguments, int reportFd, const std::string& display) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The setting survives exec, but Linux ties it to the thread that forked: when that thread
    // ends, the child gets SIGTERM.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (reportFd >= 0) dup2(reportFd, 3);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
    }
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when exec fails; _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
}

// Reads one line from `fd` within `seconds`; empty when none came.
std::string readLine(int fd, double seconds) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        pollfd pfd{fd, POLLIN, 0};
        // Waiting in 100 ms slices lets the loop recheck its deadline while the child is silent.
        if (poll(&pfd, 1, 100) <= 0) continue;
        char c = 0;
        // End of file before a newline drops the partial line, so callers never get a cut-off
        // number or address.
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return {};
}

// Allows about a second (50 x 20 ms) before SIGKILL. The guard matters because kill(-1) would
// signal every process it may reach.
void end(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

} // namespace

XvfbSession::XvfbSession() : XvfbSession(Options{}) {}

XvfbSession::XvfbSession(Options options) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        mFailure = "no pipe";
        return;
    }
    const std::string size =
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    mServer = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp", "-noreset"},
                    pipeFds[1], {});
    // With the parent's copy open, a server that died would never give end of file, and readLine
    // would wait its full 15 seconds.
    close(pipeFds[1]);
    const std::string number = readLine(pipeFds[0], 15);
    close(pipeFds[0]);
    if (number.empty()) {
        mFailure = "Xvfb did not start";
        end(mServer);
        return;
    }
    const std::string display = ":" + number;

    if (options.compositor) {
        mCompositor = spawn({"xcompmgr"}, -1, display);
        // The compositing manager owns the _NET_WM_CM_S0 selection once it runs.
        if (Display* connection = XOpenDisplay(display.c_str())) {
            const Atom selection = XInternAtom(connection, "_NET_WM_CM_S0", False);
            // Gives up quietly after about 5 seconds (250 x 20 ms).
            for (int i = 0; i < 250 && XGetSelectionOwner(connection, selection) == None; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            XCloseDisplay(connection);
        }
    }
    if (options.sessionBus) {
        int busPipe[2];
        if (pipe2(busPipe, O_CLOEXEC) == 0) {
            mBus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, busPipe[1], {});
            close(busPipe[1]);
            mBusAddress = readLine(busPipe[0], 10);
            close(busPipe[0]);
        }
    }
    // Set last, since a non-empty display is what isRunning() reports.
    mDisplay = display;
}

XvfbSession::~XvfbSession() {
    end(mBus);
    end(mCompositor);
    end(mServer);
}

} // namespace tessaly::testing
