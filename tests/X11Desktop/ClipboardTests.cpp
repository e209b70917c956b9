// Copy and paste between another X client and a text field of ours, through the X11 selections.
// The view layer's headers come before Xlib's, whose macros take some of their names.
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/UI/TextField.hpp"
#include "Platform/Windowing/Clipboard.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/X11/X11Clipboard.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"

#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace tessaly::platform {
namespace {

using testing::TestConnection;

// Another application's side of the clipboard: it owns a selection with a text and answers
// requests for it (as UTF8_STRING) on its own thread, and reads what others own.
class OtherClient {
public:
    explicit OtherClient(const std::string& display) : mDisplay(XOpenDisplay(display.c_str())) {
        mWindow = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0, 1, 1, 0, 0, 0);
        mClipboard = XInternAtom(mDisplay, "CLIPBOARD", False);
        mUtf8 = XInternAtom(mDisplay, "UTF8_STRING", False);
        mProperty = XInternAtom(mDisplay, "OTHER_CLIENT", False);
    }
    ~OtherClient() {
        stopServing();
        XDestroyWindow(mDisplay, mWindow);
        XCloseDisplay(mDisplay);
    }

    void copy(Atom selection, std::string text) {
        mText = std::move(text);
        XSetSelectionOwner(mDisplay, selection, mWindow, CurrentTime);
        XSync(mDisplay, False);
        mServing = true;
        mThread = std::thread([this] {
            while (mServing) {
                while (XPending(mDisplay)) {
                    XEvent event;
                    XNextEvent(mDisplay, &event);
                    if (event.type != SelectionRequest) continue;
                    const auto& request = event.xselectionrequest;
                    XSelectionEvent reply{};
                    reply.type = SelectionNotify;
                    reply.requestor = request.requestor;
                    reply.selection = request.selection;
                    reply.target = request.target;
                    reply.time = request.time;
                    reply.property = None;
                    if (request.target == mUtf8) {
                        XChangeProperty(mDisplay, request.requestor, request.property, mUtf8, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(mText.data()), int(mText.size()));
                        reply.property = request.property;
                    }
                    XSendEvent(mDisplay, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
                    XFlush(mDisplay);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    void stopServing() {
        mServing = false;
        if (mThread.joinable()) mThread.join();
    }

    // What the selection's owner gives as UTF8_STRING; none when nobody answers in time.
    std::optional<std::string> paste(Atom selection) {
        XConvertSelection(mDisplay, selection, mUtf8, mProperty, mWindow, CurrentTime);
        XFlush(mDisplay);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            XEvent event;
            if (XCheckTypedWindowEvent(mDisplay, mWindow, SelectionNotify, &event)) {
                if (event.xselection.property == None) return std::nullopt;
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                XGetWindowProperty(mDisplay, mWindow, mProperty, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                   &count, &after, &data);
                std::string text = data ? std::string(reinterpret_cast<char*>(data), count) : "";
                if (data) XFree(data);
                return text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    Atom clipboard() const { return mClipboard; }
    ::Window window() const { return mWindow; }

private:
    Display* mDisplay;
    ::Window mWindow = 0;
    Atom mClipboard = None, mUtf8 = None, mProperty = None;
    std::string mText;
    std::atomic<bool> mServing{false};
    std::thread mThread;
};

void pressWithControl(Display* display, KeySym key) {
    const auto control = XKeysymToKeycode(display, XK_Control_L);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XSync(display, False);
}

// A link copied in another application pastes into our text field with Ctrl+V, and text copied
// there with Ctrl+A, Ctrl+C reaches the other application; a read of PRIMARY finds the selected
// text too, and a middle click pastes the other application's primary selection.
TEST(X11Clipboard, CopyAndPasteWithAnotherClient) {
    TESSALY_START_X(x, {.width = 800, .height = 600, .compositor = false});
    MainLoop loop;
    NotificationCenter centre;
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);

    auto text = std::make_shared<std::string>();
    Binding<std::string> binding([text] { return *text; }, [text](const std::string& value) { *text = value; });
    auto hosting = HostingWindow::make(server, Rect{100, 300, 400, 40},
                                       TextField({.prompt = "Stream address", .text = binding}),
                                       {.kind = WindowKind::panel});
    hosting->window()->makeKeyAndOrderFront();
    server->processPendingEvents();
    TestConnection screen(x.display());
    // Keys go to the X input focus: wait until the panel has it (a loaded X server can take a while
    // to map the window), then the field takes the keyboard on a click; the field is at root y
    // 600 - 340 = 260.
    const auto ourWindow = ::Window(server->nativeWindow(hosting->window()->windowNumber()));
    const auto focused = [&] {
        ::Window focus = None;
        int revert = 0;
        XGetInputFocus(screen.get(), &focus, &revert);
        return focus == ourWindow;
    };
    ASSERT_TRUE(testing::runUntil(loop, [&] {
        if (!focused()) hosting->window()->makeKeyAndOrderFront();
        return focused();
    }, 10)) << "the panel never took the input focus";
    screen.click(300, 280);
    testing::runUntil(loop, [&] { return false; }, 0.3);

    OtherClient other(x.display());
    const std::string link = "https://radio.example.org/stream?id=42&q=ü";
    other.copy(other.clipboard(), link);
    pressWithControl(screen.get(), XK_v);
    EXPECT_TRUE(testing::runUntil(loop, [&] { return *text == link; }, 5)) << "pasted: " << *text;
    other.stopServing();

    pressWithControl(screen.get(), XK_a);
    pressWithControl(screen.get(), XK_c);
    // The copy is ours once we own both selections.
    const auto ownsSelections = [&] {
        return XGetSelectionOwner(screen.get(), other.clipboard()) != other.window() &&
               XGetSelectionOwner(screen.get(), other.clipboard()) != None &&
               XGetSelectionOwner(screen.get(), XA_PRIMARY) != None;
    };
    EXPECT_TRUE(testing::runUntil(loop, ownsSelections, 10)) << "Ctrl+C took no selection";
    EXPECT_EQ(other.paste(other.clipboard()), link);
    EXPECT_EQ(other.paste(XA_PRIMARY), link) << "selected text is the primary selection";

    // Text selected in the other application pastes where a middle click points.
    other.copy(XA_PRIMARY, "radio: ");
    screen.click(101, 280, 2);
    EXPECT_TRUE(testing::runUntil(loop, [&] { return *text == "radio: " + link; }, 5)) << "pasted: " << *text;
    other.stopServing();
}

// A selection another client has just taken reads as theirs, even in the moment before our side
// hears that it lost the selection: a middle click right after a selection elsewhere pastes that.
// An X server without BIG-REQUESTS, for one client: a port on the loopback that passes the X
// protocol through to a real server's socket, but answers the client's question for that
// extension "not present" (so the client's largest request is the core protocol's 256 KiB). Its
// display name is "127.0.0.1:N". Little-endian clients only.
class NoBigRequestsProxy {
public:
    explicit NoBigRequestsProxy(const std::string& display) {
        mTarget = "/tmp/.X11-unix/X" + display.substr(display.find(':') + 1);
        mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        for (int number = 150; number < 250 && mNumber < 0; ++number) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(std::uint16_t(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) mNumber = number;
        }
        ::listen(mListener, 4);
        mThread = std::thread([this] { serve(); });
    }
    ~NoBigRequestsProxy() {
        mStop = true;
        mThread.join();
        ::close(mListener);
    }
    std::string display() const { return "127.0.0.1:" + std::to_string(mNumber); }

private:
    void serve() {
        std::vector<std::thread> relays;
        while (!mStop) {
            pollfd ready{mListener, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            const int client = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, mTarget.c_str(), sizeof address.sun_path - 1);
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            relays.emplace_back([this, client, server] { relay(client, server); });
        }
        for (auto& relay : relays) relay.join();
    }

    static std::uint16_t card16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
        return std::uint16_t(bytes[at] | bytes[at + 1] << 8);
    }
    static std::uint32_t card32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
        return std::uint32_t(card16(bytes, at)) | std::uint32_t(card16(bytes, at + 2)) << 16;
    }

    void relay(int client, int server) {
        std::vector<std::uint8_t> asked, answered; // bytes not yet read whole, each way
        bool setupAsked = false, setupAnswered = false;
        std::uint32_t sequence = 0;
        std::vector<std::uint16_t> bigRequestsQuestions;
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        std::uint8_t chunk[65536];
        while (!mStop) {
            if (::poll(ends, 2, 50) <= 0) continue;
            if (ends[0].revents) {
                const auto got = ::read(client, chunk, sizeof chunk);
                if (got <= 0) break;
                if (::send(server, chunk, std::size_t(got), MSG_NOSIGNAL) != got) break;
                asked.insert(asked.end(), chunk, chunk + got);
                // Requests in the order sent: counted, and the question for BIG-REQUESTS noted.
                while (true) {
                    std::size_t length = 0;
                    if (!setupAsked) {
                        if (asked.size() < 12) break;
                        length = 12 + (card16(asked, 6) + 3u) / 4 * 4 + (card16(asked, 8) + 3u) / 4 * 4;
                    } else {
                        if (asked.size() < 4) break;
                        length = std::size_t(card16(asked, 2)) * 4;
                    }
                    if (asked.size() < length) break;
                    if (!setupAsked) {
                        setupAsked = true;
                    } else {
                        ++sequence;
                        const std::string name(asked.begin() + 8, asked.begin() + 8 + std::min<std::size_t>(card16(asked, 4), length - 8));
                        if (asked[0] == 98 && name == "BIG-REQUESTS") bigRequestsQuestions.push_back(std::uint16_t(sequence));
                    }
                    asked.erase(asked.begin(), asked.begin() + std::ptrdiff_t(length));
                }
            }
            if (ends[1].revents) {
                const auto got = ::read(server, chunk, sizeof chunk);
                if (got <= 0) break;
                answered.insert(answered.end(), chunk, chunk + got);
                // Whole answers pass on; the one about BIG-REQUESTS says it is not there.
                while (true) {
                    std::size_t length = 0;
                    if (!setupAnswered) {
                        if (answered.size() < 8) break;
                        length = 8 + std::size_t(card16(answered, 6)) * 4;
                    } else {
                        if (answered.size() < 32) break;
                        const bool long_ = answered[0] == 1 || (answered[0] & 0x7f) == 35;
                        length = 32 + (long_ ? std::size_t(card32(answered, 4)) * 4 : 0);
                    }
                    if (answered.size() < length) break;
                    if (setupAnswered && answered[0] == 1 &&
                        std::erase(bigRequestsQuestions, card16(answered, 2)) > 0)
                        answered[8] = answered[9] = 0; // not present, no opcode
                    setupAnswered = true;
                    if (::send(client, answered.data(), length, MSG_NOSIGNAL) != std::ptrdiff_t(length)) {
                        mStop = true;
                        break;
                    }
                    answered.erase(answered.begin(), answered.begin() + std::ptrdiff_t(length));
                }
            }
        }
        ::close(client);
        ::close(server);
    }

    std::string mTarget;
    int mListener = -1;
    int mNumber = -1;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// On a server without BIG-REQUESTS a text too large for one request is refused to whoever asks
// for it (rather than sent in a request the server cannot take, which would cost tessaly its
// clipboard connection); a text of a usual size is still given.
TEST(X11Clipboard, ATextTooLargeForOneRequestIsRefusedWithoutBigRequests) {
    TESSALY_START_X(x, {.width = 320, .height = 240, .compositor = false});
    NoBigRequestsProxy proxy(x.display());
    const auto clipboard = X11Clipboard::make(proxy.display());
    ASSERT_NE(clipboard, nullptr) << "no connection through " << proxy.display();
    OtherClient other(x.display());
    TestConnection connection(x.display());
    for (const std::size_t size : {std::size_t(1000), std::size_t(300'000), std::size_t(2000)}) {
        const std::string text(size, 'a');
        clipboard->setString(text);
        // Owned once its connection has said so (the text itself is the answer's at once).
        ASSERT_TRUE(testing::waitFor([&] { return XGetSelectionOwner(connection.get(), other.clipboard()) != None; }, 5));
        const auto pasted = other.paste(other.clipboard());
        if (size < 200'000) {
            EXPECT_EQ(pasted, text) << size << " bytes";
        } else {
            EXPECT_FALSE(pasted) << size << " bytes were offered in one request";
        }
    }
}

TEST(X11Clipboard, ASelectionTakenByAnotherClientReadsAsTheirsAtOnce) {
    TESSALY_START_X(x, {.width = 320, .height = 240, .compositor = false});
    const auto clipboard = X11Clipboard::make(x.display());
    ASSERT_NE(clipboard, nullptr);
    OtherClient other(x.display());
    for (int round = 0; round < 20; ++round) {
        const auto ours = "ours " + std::to_string(round);
        const auto theirs = "theirs " + std::to_string(round);
        clipboard->setString(ours, Clipboard::Selection::primary);
        ASSERT_EQ(clipboard->string(Clipboard::Selection::primary), ours);
        other.copy(XA_PRIMARY, theirs);
        EXPECT_EQ(clipboard->string(Clipboard::Selection::primary), theirs) << "round " << round;
        other.stopServing();
    }
}

} // namespace
} // namespace tessaly::platform
