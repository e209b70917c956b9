#pragma once

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tessaly::testing {

// An X server of the test's own: Xvfb on a free display (it picks the number and tells it through
// -displayfd), with a compositing manager so ARGB windows blend as on a desktop, and a private
// D-Bus session bus where asked. Everything started is ended (and waited for) when the session
// goes. `isRunning()` is false, with the reason in `failure()`, when the X server cannot start.
// Header-only: the desktop tests and the benchmarks both use it.
class XvfbSession {
public:
    struct Options {
        int width = 1512;
        int height = 982;
        bool compositor = true;
        bool sessionBus = false;
        // Whether the private bus starts the services installed on the machine on demand (as a
        // user's session bus does); when false a name is there only once a program takes it.
        bool busStartsServices = true;
        // A window manager to run (a program on PATH, e.g. "openbox"); none when empty. It is
        // given the session bus, when there is one (xfwm4 reads its settings over it).
        std::string windowManager;
        std::vector<std::string> windowManagerArguments;
        // Run on the new server's display name before the window manager starts, to shape the
        // screen it will find (its RandR monitors, say).
        std::function<void(const std::string&)> beforeWindowManager;
    };

    XvfbSession();
    explicit XvfbSession(Options options);
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    bool isRunning() const { return !mDisplay.empty(); }
    const std::string& failure() const { return mFailure; }
    // ":N".
    const std::string& display() const { return mDisplay; }
    // The private session bus's address; empty without one.
    const std::string& busAddress() const { return mBusAddress; }
    // The processes started for the session (-1 for one not running), e.g. to measure their CPU.
    pid_t serverProcess() const { return mServer; }
    pid_t compositorProcess() const { return mCompositor; }
    pid_t windowManagerProcess() const { return mWindowManager; }

private:
    std::string mDisplay;
    std::string mBusAddress;
    std::string mFailure;
    pid_t mServer = -1;
    pid_t mCompositor = -1;
    pid_t mWindowManager = -1;
    pid_t mBus = -1;
    std::string mBusFolder; // the configuration of a bus that starts no services
};

// The full name of a program found on PATH; empty when none is there.
inline std::string programPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string file = folders.substr(start, end - start) + "/" + program;
        if (end > start && access(file.c_str(), X_OK) == 0) return file;
        start = end + 1;
    }
    return {};
}

// Whether a program can be found on PATH.
inline bool onPath(const std::string& program) { return !programPath(program).empty(); }

// This process's environment as names and values, for a child to start from.
inline std::map<std::string, std::string> inheritedEnvironment() {
    std::map<std::string, std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry(*variable);
        const auto equals = entry.find('=');
        if (equals != std::string::npos) environment[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    return environment;
}

// How many times longer the desktop tests' waits last: the sanitizer builds, whose programs run
// several times slower, set it. A wait ends as soon as what it waits for happens, so only a test
// that is failing waits the longer.
#ifndef TESSALY_TEST_WAIT_SCALE
#define TESSALY_TEST_WAIT_SCALE 1
#endif
inline constexpr double kWaitScale = TESSALY_TEST_WAIT_SCALE;

// Polls `done` every 50 ms until it holds (true) or `seconds` (scaled) have gone (false).
inline bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * kWaitScale);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

namespace xvfb_detail {

// Starts a program found on PATH with `reportFd`'s write end as its descriptor 3, and `extra`
// ("NAME=value") in its environment; the child ends with the test process.
inline pid_t spawn(const std::vector<std::string>& arguments, int reportFd, const std::string& display,
                   const std::vector<std::string>& extra = {}) {
    // Everything the child needs is made before the fork: the test process has threads.
    std::vector<std::string> environment;
    const auto replaced = [&](const std::string& variable) {
        const std::string name = variable.substr(0, variable.find('=') + 1);
        if (name == "DISPLAY=") return true;
        return std::any_of(extra.begin(), extra.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    };
    for (char** variable = environ; *variable; ++variable)
        if (!replaced(*variable)) environment.emplace_back(*variable);
    environment.insert(environment.end(), extra.begin(), extra.end());
    if (!display.empty()) environment.push_back("DISPLAY=" + display);
    std::vector<char*> envp, argv;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (reportFd >= 0) dup2(reportFd, 3);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
    }
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

// Reads one line from `fd` within `seconds`; empty when none came.
inline std::string readLine(int fd, double seconds) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0) continue;
        char c = 0;
        if (read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line.push_back(c);
    }
    return {};
}

inline void end(pid_t& pid) {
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

// A session bus's configuration without service folders, in a temporary folder of its own: the
// folder's name, empty when it cannot be written.
inline std::string quietBusConfiguration() {
    const char* temporary = std::getenv("TMPDIR");
    std::string folder = std::string(temporary && *temporary ? temporary : "/tmp") + "/tessaly-bus-XXXXXX";
    if (!mkdtemp(folder.data())) return {};
    const std::string text = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir=" + folder + "</listen>"
                             "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                             "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                             "</busconfig>\n";
    const int fd = ::open((folder + "/bus.conf").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0) ::close(fd);
    if (!written) return {};
    return folder;
}

} // namespace xvfb_detail

inline XvfbSession::XvfbSession() : XvfbSession(Options{}) {}

inline XvfbSession::XvfbSession(Options options) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        mFailure = "no pipe";
        return;
    }
    const std::string size =
        std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
    mServer = xvfb_detail::spawn({"Xvfb", "-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp", "-noreset"},
                    pipeFds[1], {});
    close(pipeFds[1]);
    const std::string number = xvfb_detail::readLine(pipeFds[0], 15);
    close(pipeFds[0]);
    if (number.empty()) {
        mFailure = "Xvfb did not start";
        xvfb_detail::end(mServer);
        return;
    }
    const std::string display = ":" + number;

    if (options.sessionBus) {
        int busPipe[2];
        if (pipe2(busPipe, O_CLOEXEC) == 0) {
            std::vector<std::string> command{"dbus-daemon", "--session", "--nofork", "--print-address=3"};
            if (!options.busStartsServices) {
                mBusFolder = xvfb_detail::quietBusConfiguration();
                if (!mBusFolder.empty()) command[1] = "--config-file=" + mBusFolder + "/bus.conf";
            }
            mBus = xvfb_detail::spawn(command, busPipe[1], {});
            close(busPipe[1]);
            mBusAddress = xvfb_detail::readLine(busPipe[0], 10);
            close(busPipe[0]);
        }
    }
    if (options.beforeWindowManager) options.beforeWindowManager(display);
    if (!options.windowManager.empty()) {
        std::vector<std::string> command{options.windowManager};
        command.insert(command.end(), options.windowManagerArguments.begin(), options.windowManagerArguments.end());
        std::vector<std::string> extra;
        if (!mBusAddress.empty()) extra.push_back("DBUS_SESSION_BUS_ADDRESS=" + mBusAddress);
        mWindowManager = xvfb_detail::spawn(command, -1, display, extra);
        // An EWMH window manager announces itself on the root once it manages the screen.
        if (Display* connection = XOpenDisplay(display.c_str())) {
            const Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False);
            for (int i = 0; i < 250; ++i) {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                const bool found = XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False,
                                                      AnyPropertyType, &type, &format, &count, &after,
                                                      &data) == Success && count == 1;
                if (data) XFree(data);
                if (found) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // It announces itself before it takes windows in, and may drop a map request that
            // comes meanwhile: a probe window is asked to map until the manager has framed it.
            const ::Window root = DefaultRootWindow(connection);
            const ::Window probe = XCreateSimpleWindow(connection, root, 0, 0, 10, 10, 0, 0, 0);
            const Atom clientList = XInternAtom(connection, "_NET_CLIENT_LIST", False);
            const auto managesProbe = [&] {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                bool found = false;
                if (XGetWindowProperty(connection, root, clientList, 0, 4096, False, AnyPropertyType, &type, &format,
                                       &count, &after, &data) == Success && data && format == 32) {
                    const auto* windows = reinterpret_cast<const unsigned long*>(data);
                    found = std::find(windows, windows + count, probe) != windows + count;
                }
                if (data) XFree(data);
                return found;
            };
            for (int i = 0; i < 250; ++i) {
                if (i % 10 == 0) {
                    XMapWindow(connection, probe);
                    XSync(connection, False);
                }
                ::Window rootReturn = 0, parent = 0, *children = nullptr;
                unsigned count = 0;
                const bool framed = XQueryTree(connection, probe, &rootReturn, &parent, &children, &count) &&
                                    parent != root;
                if (children) XFree(children);
                if (framed) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // The probe's id goes back to the X server with this connection, and the next client
            // (the test's) is handed the same ids: a manager that has not let the probe go yet
            // takes the test's first window for it (and gives it the probe's size and place).
            // So the probe goes only once the manager lists it, and the connection closes once
            // the manager has dropped it from its list.
            for (int i = 0; i < 100 && !managesProbe(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const bool listed = managesProbe();
            XDestroyWindow(connection, probe);
            XSync(connection, False);
            for (int i = 0; listed && i < 250 && managesProbe(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            XCloseDisplay(connection);
        }
    }
    if (options.compositor) {
        mCompositor = xvfb_detail::spawn({"xcompmgr"}, -1, display);
        // The compositing manager owns the _NET_WM_CM_S0 selection once it runs.
        if (Display* connection = XOpenDisplay(display.c_str())) {
            const Atom selection = XInternAtom(connection, "_NET_WM_CM_S0", False);
            for (int i = 0; i < 250 && XGetSelectionOwner(connection, selection) == None; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            XCloseDisplay(connection);
        }
    }
    mDisplay = display;
}

inline XvfbSession::~XvfbSession() {
    xvfb_detail::end(mCompositor);
    xvfb_detail::end(mWindowManager);
    xvfb_detail::end(mBus);
    if (!mBusFolder.empty()) {
        std::error_code ignored; // the bus's socket may still be there beside its configuration
        std::filesystem::remove_all(mBusFolder, ignored);
    }
    xvfb_detail::end(mServer);
}

} // namespace tessaly::testing
