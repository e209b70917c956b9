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

#include <atomic>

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
