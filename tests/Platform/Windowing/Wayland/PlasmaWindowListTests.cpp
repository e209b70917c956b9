/*
 * Runs PlasmaWindowList against a Wayland compositor built in the test, which speaks KDE Plasma's
 * window management and virtual desktop protocols from its own thread. A test changes the fake's
 * windows through blocking calls, then polls the list until the expected state arrives, because
 * events reach the client some time after the call returns. The last test adds a fake of sway's
 * IPC socket and starts the real window server, to see which source it picks. Environment
 * variables steer both the fake's socket and that choice, so they are set before the code that
 * reads them runs.
 */
#include "Platform/Windowing/Wayland/PlasmaWindowList.hpp"

#include "Platform/Windowing/Wayland/CompositorWindowList.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include "plasma-virtual-desktop-server-protocol.h"
#include "plasma-window-management-server-protocol.h"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Wayland/WaylandWindowServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The descriptions of the shell's interfaces, built with the window server.
extern "C" {
// Declared outside the namespace with C linkage, so that they name the symbols the linked protocol
// code defines. The fake only advertises them by address and needs no server header for them.
extern const struct wl_interface xdg_wm_base_interface;
extern const struct wl_interface zwlr_layer_shell_v1_interface;
}

namespace tessaly::platform {
namespace {

constexpr std::uint32_t kPlasmaMinimized = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
constexpr std::uint32_t kPlasmaOnAllDesktops =
    ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ON_ALL_DESKTOPS;
constexpr std::uint32_t kPlasmaKeepAbove = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_KEEP_ABOVE;
constexpr std::uint32_t kPlasmaSkipTaskbar = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPTASKBAR;

// A compositor that offers KDE Plasma's window management and virtual desktops as KWin does:
// windows announced on binding and when they open, each described when asked for, then changed
// by the test. It serves on its own thread at a socket in a temporary runtime folder; the test
// changes it through `perform`, on that thread.
struct FakePlasmaOptions {
    // When false the global is never created, so a client finds no window management in the
    // registry.
    bool offersWindowManagement = true;
    // The globals the window server needs to start on the compositor (no request comes to them).
    bool offersShell = false;
    // The highest version a client may bind; NoGlobalNoList lowers it to just under what the
    // source needs.
    std::uint32_t version = 16; // KWin's current one
    // The first one starts out active.
    std::vector<std::string> desktops = {"desktop-1", "desktop-2"};
};

// Once the thread runs, windows, desktops and resources are touched only on it, until the
// destructor has joined it; that is why they need no lock. The options are a struct outside the
// class because a nested one with default member initializers could not be used for the
// constructor's `= {}` argument.
class FakePlasma {
public:
    using Options = FakePlasmaOptions;
    // What a test says of a window, together with the protocol objects clients hold for it. Tests
    // leave `resources` empty; describeWindow fills it.
    struct Window {
        std::string uuid;
        Rect frame;
        // A set of the protocol's state bits; 0 is a plain window, neither minimised nor on all
        // desktops.
        std::uint32_t state = 0;
        std::vector<std::string> desktops;
        std::uint32_t pid = 0;
        std::string title, application;
        // One entry for each client object describing this window. The destroy handler takes
        // entries out, so no event goes to a resource that has been freed.
        std::vector<wl_resource*> resources;
    };

    explicit FakePlasma(Options options = {}) : mOptions(std::move(options)) {
        mDisplay = wl_display_create();
        // libwayland puts a named socket into XDG_RUNTIME_DIR, so the variable has to be set
        // before the socket is added.
        setenv("XDG_RUNTIME_DIR", mRuntime.path().c_str(), 1);
        mAdded = wl_display_add_socket(mDisplay, "wayland-plasma") == 0;
        for (std::size_t i = 0; i < mOptions.desktops.size(); ++i)
            mDesktops.push_back({mOptions.desktops[i], i == 0, {}});
        // `this` travels with the global and comes back as the `data` argument of the bind
        // function.
        if (mOptions.offersWindowManagement)
            wl_global_create(mDisplay, &org_kde_plasma_window_management_interface,
                             int(mOptions.version), this, bindManagement);
        wl_global_create(mDisplay, &org_kde_plasma_virtual_desktop_management_interface, 2, this,
                         bindDesktops);
        if (mOptions.offersShell) {
            // Binding creates no resource, so libwayland would answer a later request on such an
            // object with a protocol error. It is enough for a client that only has to find and
            // bind these globals.
            const auto ignore = [](wl_client*, void*, std::uint32_t, std::uint32_t) {};
            wl_display_init_shm(mDisplay);
            wl_global_create(mDisplay, &wl_compositor_interface, 4, nullptr, ignore);
            wl_global_create(mDisplay, &xdg_wm_base_interface, 1, nullptr, ignore);
            wl_global_create(mDisplay, &zwlr_layer_shell_v1_interface, 4, nullptr, ignore);
        }
        // Started last, since the loop uses the display and globals made above. Each round waits
        // at most 10 ms for requests, runs the queued tasks between dispatches, never inside a
        // request handler, and then flushes. Without the flush, events sent by a task would stay
        // in the clients' buffers.
        mThread = std::thread([this] {
            wl_event_loop* loop = wl_display_get_event_loop(mDisplay);
            while (!mStop) {
                wl_event_loop_dispatch(loop, 10);
                std::vector<std::packaged_task<void()>> tasks;
                {
                    // The tasks are taken out under the lock but run without it, so perform can
                    // queue more in the meantime.
                    std::lock_guard lock(mMutex);
                    tasks.swap(mTasks);
                }
                for (auto& task : tasks)
                    task();
                wl_display_flush_clients(mDisplay);
            }
        });
    }
    ~FakePlasma() {
        // The thread has to end before the display goes, as its loop uses the display. Clients are
        // destroyed before the display, because wl_display_destroy leaves them alone; this runs
        // the resources' destroy handlers, which still reach into this object's members.
        mStop = true;
        mThread.join();
        wl_display_destroy_clients(mDisplay);
        wl_display_destroy(mDisplay);
    }
    std::string socketPath() const { return (mRuntime.path() / "wayland-plasma").string(); }
    bool isServing() const { return mAdded; }
    // 0 until a client has bound the window management global.
    std::uint32_t boundVersion() const { return mBoundVersion; }

    // A window opens on top of the others.
    void open(Window window) {
        // With no client bound yet there is nobody to tell; bindManagement announces the stored
        // window later.
        perform([this, window = std::move(window)] {
            mWindows.push_back(window);
            for (auto* management : mManagements)
                org_kde_plasma_window_management_send_window_with_uuid(management, 0,
                                                                       window.uuid.c_str());
            sendStacking();
        });
    }
    void move(const std::string& uuid, Rect frame) {
        // The record is changed before the events go out, so a client that asks for the window
        // afterwards is told the same frame.
        change(uuid, [&](Window& window) {
            window.frame = frame;
            for (auto* resource : window.resources)
                sendGeometry(resource, window);
        });
    }
    void setState(const std::string& uuid, std::uint32_t state) {
        change(uuid, [&](Window& window) {
            window.state = state;
            for (auto* resource : window.resources)
                org_kde_plasma_window_send_state_changed(resource, state);
        });
    }
    void raise(const std::string& uuid) {
        // No event concerns the window itself: it moves to the end of the vector, which is the
        // top, and the new order is sent. Its resources move along with it.
        perform([this, uuid] {
            const auto found = findWindow(uuid);
            auto window = std::move(*found);
            mWindows.erase(found);
            mWindows.push_back(std::move(window));
            sendStacking();
        });
    }
    void close(const std::string& uuid) {
        perform([this, uuid] {
            const auto found = findWindow(uuid);
            for (auto* resource : found->resources) {
                // The client's object outlives the window's record. Clearing its user data makes
                // the destroy handler skip it when the client lets go of it later.
                wl_resource_set_user_data(resource, nullptr);
                org_kde_plasma_window_send_unmapped(resource);
            }
            mWindows.erase(found);
            sendStacking();
        });
    }
    void switchDesktop(const std::string& id) {
        perform([this, id] {
            for (auto& desktop : mDesktops) {
                const bool active = desktop.id == id;
                // Only desktops whose state changes send events: going from desktop-1 to desktop-2
                // deactivates the first and activates the second, each closed by its own done.
                // Switching to the active one sends nothing.
                if (active == desktop.active) continue;
                desktop.active = active;
                for (auto* resource : desktop.resources) {
                    if (active)
                        org_kde_plasma_virtual_desktop_send_activated(resource);
                    else
                        org_kde_plasma_virtual_desktop_send_deactivated(resource);
                    org_kde_plasma_virtual_desktop_send_done(resource);
                }
            }
        });
    }
    // The flag is sent but not stored, and a client that binds is told 0, so this must be called
    // after the client has bound.
    void showDesktop(bool shown) {
        perform([this, shown] {
            for (auto* management : mManagements)
                org_kde_plasma_window_management_send_show_desktop_changed(
                    management, shown ? ORG_KDE_PLASMA_WINDOW_MANAGEMENT_SHOW_DESKTOP_ENABLED
                                      : ORG_KDE_PLASMA_WINDOW_MANAGEMENT_SHOW_DESKTOP_DISABLED);
        });
    }

private:
    struct Desktop {
        std::string id;
        bool active = false;
        std::vector<wl_resource*> resources;
    };

    // Queues the action and blocks until the serving thread has run it; get() also rethrows what
    // the action threw. Calling it from the serving thread would wait forever. On return the
    // events are sent but perhaps not yet flushed, let alone handled by the client, so tests poll
    // for their effect.
    void perform(std::function<void()> action) {
        std::packaged_task<void()> task(std::move(action));
        auto done = task.get_future();
        {
            std::lock_guard lock(mMutex);
            mTasks.push_back(std::move(task));
        }
        done.get();
    }
    // Capturing by reference works because perform returns only after the edit has run.
    void change(const std::string& uuid, const std::function<void(Window&)>& edit) {
        perform([&] { edit(*findWindow(uuid)); });
    }
    // Runs on the serving thread. Callers dereference the result, so the uuid must name a window
    // that is still open.
    std::vector<Window>::iterator findWindow(const std::string& uuid) {
        const auto found = std::find_if(mWindows.begin(), mWindows.end(),
                                        [&](const Window& window) { return window.uuid == uuid; });
        EXPECT_NE(found, mWindows.end()) << uuid;
        return found;
    }
    // Joins the uuids bottom to top: with the editor below the terminal, the text is
    // "{editor-uuid};{terminal-uuid}". The list under test reports front to back, the reverse of
    // this.
    void sendStacking() {
        std::string uuids;
        for (const auto& window : mWindows)
            uuids += (uuids.empty() ? "" : ";") + window.uuid;
        for (auto* management : mManagements)
            org_kde_plasma_window_management_send_stacking_order_uuid_changed(management,
                                                                              uuids.c_str());
    }
    // The event carries whole numbers, so fractions of the frame are cut off.
    static void sendGeometry(wl_resource* resource, const Window& window) {
        org_kde_plasma_window_send_geometry(resource, int(window.frame.x), int(window.frame.y),
                                            unsigned(window.frame.width),
                                            unsigned(window.frame.height));
    }
    // Does nothing when the resource is not in the vector, which lets the destroy handlers go
    // through every window or desktop without knowing the right one.
    static void forget(std::vector<wl_resource*>& resources, wl_resource* resource) {
        resources.erase(std::remove(resources.begin(), resources.end(), resource), resources.end());
    }

    static void bindManagement(wl_client* client, void* data, std::uint32_t version,
                               std::uint32_t id) {
        // Static because libwayland keeps the pointer to this table, not a copy. An entry left out
        // would be null, and libwayland aborts when a request arrives for a null entry.
        static const struct org_kde_plasma_window_management_interface implementation = {
            .show_desktop = [](wl_client*, wl_resource*, std::uint32_t) {},
            .get_window = [](wl_client*, wl_resource*, std::uint32_t, std::uint32_t) {},
            .get_window_by_uuid =
                [](wl_client* client, wl_resource* management, std::uint32_t id, const char* uuid) {
                    auto& self = *static_cast<FakePlasma*>(wl_resource_get_user_data(management));
                    self.describeWindow(client, wl_resource_get_version(management), id, uuid);
                },
        };
        auto& self = *static_cast<FakePlasma*>(data);
        self.mBoundVersion = version;
        wl_resource* resource = wl_resource_create(
            client, &org_kde_plasma_window_management_interface, int(version), id);
        wl_resource_set_implementation(resource, &implementation, &self, [](wl_resource* gone) {
            auto& owner = *static_cast<FakePlasma*>(wl_resource_get_user_data(gone));
            forget(owner.mManagements, gone);
        });
        // Stored before the windows are announced. Both this and open run on the serving thread,
        // so a window is either in the vector already or announced by open later, never missed or
        // announced twice.
        self.mManagements.push_back(resource);
        for (const auto& window : self.mWindows)
            org_kde_plasma_window_management_send_window_with_uuid(resource, 0,
                                                                   window.uuid.c_str());
        org_kde_plasma_window_management_send_show_desktop_changed(resource, 0);
        self.sendStacking();
    }

    // Answers a client's request for one window by creating its object at the version the
    // management object was bound with, then sending its whole state.
    void describeWindow(wl_client* client, int version, std::uint32_t id, const char* uuid) {
        static const struct org_kde_plasma_window_interface implementation = {
            .destroy = [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
        };
        wl_resource* resource =
            wl_resource_create(client, &org_kde_plasma_window_interface, version, id);
        // Searches by itself instead of through findWindow, because a miss is ordinary here: the
        // window may close between its announcement and the client's request.
        const auto found = std::find_if(mWindows.begin(), mWindows.end(),
                                        [&](const Window& window) { return window.uuid == uuid; });
        if (found == mWindows.end()) {
            // Gone already: said so, as KWin does.
            wl_resource_set_implementation(resource, &implementation, nullptr, nullptr);
            org_kde_plasma_window_send_unmapped(resource);
            // Sent for a window already gone too, so a client that waits for the end of the
            // description is not left waiting. This object is stored nowhere and has neither user
            // data nor a destroy handler.
            org_kde_plasma_window_send_initial_state(resource);
            return;
        }
        // Runs when the client destroys the object or disconnects. The user data is the compositor
        // rather than the window, because raise and close move the windows about in their vector
        // and a pointer to one would go stale. It is null once close has cleared it.
        wl_resource_set_implementation(resource, &implementation, this, [](wl_resource* gone) {
            auto* owner = static_cast<FakePlasma*>(wl_resource_get_user_data(gone));
            if (owner)
                for (auto& window : owner->mWindows)
                    forget(window.resources, gone);
        });
        found->resources.push_back(resource);
        org_kde_plasma_window_send_pid_changed(resource, found->pid);
        org_kde_plasma_window_send_title_changed(resource, found->title.c_str());
        org_kde_plasma_window_send_app_id_changed(resource, found->application.c_str());
        org_kde_plasma_window_send_state_changed(resource, found->state);
        for (const auto& desktop : found->desktops)
            org_kde_plasma_window_send_virtual_desktop_entered(resource, desktop.c_str());
        sendGeometry(resource, *found);
        // Has to come last, as it marks the description as complete; the events before it make up
        // the state the client starts from.
        org_kde_plasma_window_send_initial_state(resource);
    }

    static void bindDesktops(wl_client* client, void* data, std::uint32_t version,
                             std::uint32_t id) {
        static const struct org_kde_plasma_virtual_desktop_management_interface implementation = {
            .get_virtual_desktop =
                [](wl_client* client, wl_resource* management, std::uint32_t id,
                   const char* desktopID) {
                    auto& self = *static_cast<FakePlasma*>(wl_resource_get_user_data(management));
                    self.describeDesktop(client, id, desktopID);
                },
            .request_create_virtual_desktop = [](wl_client*, wl_resource*, const char*,
                                                 std::uint32_t) {},
            .request_remove_virtual_desktop = [](wl_client*, wl_resource*, const char*) {},
        };
        auto& self = *static_cast<FakePlasma*>(data);
        wl_resource* resource = wl_resource_create(
            client, &org_kde_plasma_virtual_desktop_management_interface, int(version), id);
        // No destroy handler, as this resource is not stored: the set of desktops is fixed in the
        // constructor, so nothing is sent through it after the done below.
        wl_resource_set_implementation(resource, &implementation, &self, nullptr);
        // The index is sent as the desktop's position, and the closing done marks the list as
        // complete.
        for (std::size_t i = 0; i < self.mDesktops.size(); ++i)
            org_kde_plasma_virtual_desktop_management_send_desktop_created(
                resource, self.mDesktops[i].id.c_str(), std::uint32_t(i));
        org_kde_plasma_virtual_desktop_management_send_done(resource);
    }

    // Creates one desktop's object and describes it. An id that matches no desktop still gets an
    // object, but no events.
    void describeDesktop(wl_client* client, std::uint32_t id, const char* desktopID) {
        static const struct org_kde_plasma_virtual_desktop_interface implementation = {
            .request_activate = [](wl_client*, wl_resource*) {},
        };
        wl_resource* resource =
            wl_resource_create(client, &org_kde_plasma_virtual_desktop_interface, 1, id);
        // The user data needs no null check here, unlike a window's, since nothing clears it.
        wl_resource_set_implementation(resource, &implementation, this, [](wl_resource* gone) {
            auto& owner = *static_cast<FakePlasma*>(wl_resource_get_user_data(gone));
            for (auto& desktop : owner.mDesktops)
                forget(desktop.resources, gone);
        });
        for (auto& desktop : mDesktops) {
            if (desktop.id != desktopID) continue;
            desktop.resources.push_back(resource);
            org_kde_plasma_virtual_desktop_send_desktop_id(resource, desktopID);
            org_kde_plasma_virtual_desktop_send_name(resource, desktopID);
            // An inactive desktop sends nothing about its state, so a client has to take silence
            // before done as not active.
            if (desktop.active) org_kde_plasma_virtual_desktop_send_activated(resource);
            org_kde_plasma_virtual_desktop_send_done(resource);
        }
    }

    Options mOptions;
    testing::TemporaryDirectory mRuntime;
    wl_display* mDisplay = nullptr;
    bool mAdded = false;
    // The compositor's state, on its thread.
    std::vector<Window> mWindows; // bottom to top
    std::vector<Desktop> mDesktops;
    std::vector<wl_resource*> mManagements;
    // Written on the serving thread when a client binds and read by the test's thread, hence
    // atomic.
    std::atomic<std::uint32_t> mBoundVersion{0};
    // Guards mTasks alone, the one container both threads use while the compositor runs.
    std::mutex mMutex;
    std::vector<std::packaged_task<void()>> mTasks;
    std::atomic<bool> mStop = false;
    std::thread mThread;
};

using PlasmaAnswer = std::optional<std::vector<WindowInfo>>;

// Asks the list until `done` holds of its answer (false after 20 s), leaving the last answer in
// `last`.
bool plasmaAnswers(const CompositorWindowList& list, PlasmaAnswer& last,
                   const std::function<bool(const std::vector<WindowInfo>&)>& done) {
    // The list is asked at least once, and the deadline is checked only after an answer that did
    // not fit. `done` is never called without a value, so a list that never answers ends in false.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        last = list.windows();
        if (last && done(*last)) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// What the list says of each window, one line each, front to back.
std::vector<std::string> plasmaLines(const std::vector<WindowInfo>& windows) {
    // A window without a name prints as "?", and one without bounds as 0,0 0x0.
    std::vector<std::string> result;
    for (const auto& w : windows) {
        const Rect frame = w.bounds.value_or(Rect{});
        result.push_back(w.name.value_or("?") + " " + std::to_string(int(frame.x)) + "," +
                         std::to_string(int(frame.y)) + " " + std::to_string(int(frame.width)) +
                         "x" + std::to_string(int(frame.height)) +
                         (w.isOnScreen ? " shown" : " hidden"));
    }
    return result;
}

// Used in failure messages. A list without an answer reads "no answer", while an empty list gives
// empty text.
std::string describePlasma(const PlasmaAnswer& answer) {
    if (!answer) return "no answer";
    std::string text;
    for (const auto& line : plasmaLines(*answer))
        text += line + "; ";
    return text;
}

// The pointer leads into the vector passed in, so it holds only until plasmaAnswers next
// overwrites that answer. It is null when no window has the title.
const WindowInfo* plasmaNamed(const std::vector<WindowInfo>& windows, const std::string& title) {
    const auto found = std::find_if(windows.begin(), windows.end(),
                                    [&](const WindowInfo& w) { return w.name == title; });
    return found == windows.end() ? nullptr : &*found;
}

// The uuid is built from the name: "editor" gives "{editor-uuid}", the form in which tests address
// the window later. The desktops default to the one active at the start.
FakePlasma::Window plainWindow(const std::string& name, Rect frame,
                               std::vector<std::string> desktops = {"desktop-1"}) {
    return {.uuid = "{" + name + "-uuid}",
            .frame = frame,
            .desktops = std::move(desktops),
            .pid = 4100,
            .title = name,
            .application = "org.example." + name};
}

// The list the snow lands on follows the windows as they open, move, are raised, minimised and
// closed, each under the number it had from the start.
TEST(PlasmaWindowList, FollowsWindowsAsTheyOpenMoveAndClose) {
    // Opened before the list connects, the editor reaches the client through bindManagement; the
    // terminal, opened later, comes through open. The list is declared after the compositor and so
    // destroyed first, while the fake still serves.
    FakePlasma compositor;
    ASSERT_TRUE(compositor.isServing());
    compositor.open(plainWindow("editor", {100, 80, 400, 300}));
    CompositorWindowList list(std::make_unique<PlasmaWindowList>(compositor.socketPath()));
    PlasmaAnswer answer;
    ASSERT_TRUE(plasmaAnswers(list, answer, [](const auto& windows) {
        return windows.size() == 1;
    })) << describePlasma(answer);
    // The fake offers a higher version, so this shows that the source binds the one it was written
    // for.
    EXPECT_EQ(compositor.boundVersion(), PlasmaWindowList::kVersion);
    // A copy, because later polls overwrite `answer` and its number is compared up to the raise.
    const WindowInfo editor = answer->front();
    EXPECT_EQ(editor.name, "editor");
    EXPECT_EQ(editor.ownerName, "org.example.editor");
    EXPECT_EQ(editor.ownerPID, 4100);
    EXPECT_EQ(editor.layer, WindowLevel::kNormal);
    EXPECT_EQ(plasmaLines(*answer), (std::vector<std::string>{"editor 100,80 400x300 shown"}));

    // A second window opens on top.
    compositor.open(plainWindow("terminal", {300, 200, 320, 240}));
    const std::vector<std::string> opened = {"terminal 300,200 320x240 shown",
                                             "editor 100,80 400x300 shown"};
    ASSERT_TRUE(plasmaAnswers(list, answer, [&](const auto& windows) {
        return plasmaLines(windows) == opened;
    })) << describePlasma(answer);
    const auto terminalNumber = plasmaNamed(*answer, "terminal")->number;
    EXPECT_NE(terminalNumber, editor.number);
    EXPECT_EQ(plasmaNamed(*answer, "editor")->number, editor.number);

    // The editor moves and is raised.
    compositor.move("{editor-uuid}", {50, 60, 500, 320});
    compositor.raise("{editor-uuid}");
    const std::vector<std::string> raised = {"editor 50,60 500x320 shown",
                                             "terminal 300,200 320x240 shown"};
    ASSERT_TRUE(plasmaAnswers(list, answer, [&](const auto& windows) {
        return plasmaLines(windows) == raised;
    })) << describePlasma(answer);
    EXPECT_EQ(answer->front().number, editor.number);

    // The terminal is minimised: listed, but not on screen.
    compositor.setState("{terminal-uuid}", kPlasmaMinimized);
    const std::vector<std::string> minimised = {"editor 50,60 500x320 shown",
                                                "terminal 300,200 320x240 hidden"};
    ASSERT_TRUE(plasmaAnswers(list, answer, [&](const auto& windows) {
        return plasmaLines(windows) == minimised;
    })) << describePlasma(answer);

    // The editor closes; the terminal comes back.
    compositor.close("{editor-uuid}");
    // setState replaces all the bits, so 0 clears the minimised one and the terminal is shown
    // again.
    compositor.setState("{terminal-uuid}", 0);
    const std::vector<std::string> closed = {"terminal 300,200 320x240 shown"};
    ASSERT_TRUE(plasmaAnswers(list, answer, [&](const auto& windows) {
        return plasmaLines(windows) == closed;
    })) << describePlasma(answer);
    // The number has survived being minimised and brought back.
    EXPECT_EQ(answer->front().number, terminalNumber);
}

// A window is on screen when it is on a virtual desktop shown (or on all of them), and not
// while the desktop is shown in place of the windows; windows kept above the others and the
// shell's own (kept out of the task bar) are listed at their own levels, which the snow passes by.
TEST(PlasmaWindowList, TellsWhatIsShownByDesktopAndState) {
    FakePlasma compositor;
    ASSERT_TRUE(compositor.isServing());
    compositor.open(plainWindow("first", {0, 0, 300, 200}, {"desktop-1"}));
    compositor.open(plainWindow("second", {0, 300, 300, 200}, {"desktop-2"}));
    // On no desktop by name, but with the bit for all of them. "unplaced" below has neither, and
    // is expected to be shown on whichever desktop is active as well.
    auto everywhere = plainWindow("everywhere", {400, 0, 300, 200}, {});
    everywhere.state = kPlasmaOnAllDesktops;
    compositor.open(everywhere);
    compositor.open(plainWindow("unplaced", {400, 300, 300, 200}, {}));
    auto above = plainWindow("above", {800, 0, 300, 200});
    above.state = kPlasmaKeepAbove;
    compositor.open(above);
    auto panel = plainWindow("panel", {0, 1040, 1920, 40}, {});
    panel.state = kPlasmaSkipTaskbar | kPlasmaOnAllDesktops;
    compositor.open(panel);

    CompositorWindowList list(std::make_unique<PlasmaWindowList>(compositor.socketPath()));
    PlasmaAnswer answer;
    // Requires all six windows first, so a list still filling up cannot pass. Then each window's
    // flag must equal its presence in `titles`, which means the windows not named have to be
    // hidden.
    const auto shown = [&](const std::vector<std::string>& titles) {
        return plasmaAnswers(list, answer, [&](const auto& windows) {
            if (windows.size() != 6) return false;
            for (const auto& window : windows)
                if (window.isOnScreen !=
                    (std::find(titles.begin(), titles.end(), *window.name) != titles.end()))
                    return false;
            return true;
        });
    };
    // Only "second" is missing, as it is on desktop-2 while desktop-1 is active.
    ASSERT_TRUE(shown({"first", "everywhere", "unplaced", "above", "panel"}))
        << describePlasma(answer);
    EXPECT_EQ(plasmaNamed(*answer, "first")->layer, WindowLevel::kNormal);
    EXPECT_EQ(plasmaNamed(*answer, "above")->layer, WindowLevel::kFloating);
    EXPECT_EQ(plasmaNamed(*answer, "panel")->layer, WindowLevel::kDock);

    compositor.switchDesktop("desktop-2");
    // "first" and "above" are on desktop-1 alone and disappear with it.
    EXPECT_TRUE(shown({"second", "everywhere", "unplaced", "panel"})) << describePlasma(answer);

    compositor.showDesktop(true);
    // No title is named, so all six must still be listed but hidden, the panel among them.
    EXPECT_TRUE(shown({})) << describePlasma(answer);
    compositor.showDesktop(false);
    // desktop-2 is still the active one, so the same windows return as before.
    EXPECT_TRUE(shown({"second", "everywhere", "unplaced", "panel"})) << describePlasma(answer);
}

// Where the compositor does not offer the global (KWin keeps it from programs whose desktop
// entry does not ask for it; other compositors have none) or offers only a version without
// the uuids, the source does not connect, and the list has no answer: snow lands on the screen's
// bottom only.
TEST(PlasmaWindowList, NoGlobalNoList) {
    struct Case {
        const char* compositor;
        FakePlasma::Options options;
    };
    const std::vector<Case> cases = {
        {"no window management", {.offersWindowManagement = false}},
        {"an old version", {.version = PlasmaWindowList::kVersion - 1}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.compositor);
        FakePlasma compositor(item.options);
        ASSERT_TRUE(compositor.isServing());
        // A window is open, so a missing list cannot be put down to there being nothing to list.
        compositor.open(plainWindow("editor", {100, 80, 400, 300}));
        PlasmaWindowList source(compositor.socketPath());
        // The source is used directly, without CompositorWindowList around it, so the results of
        // connect and read are seen as they are.
        EXPECT_FALSE(source.connect());
        EXPECT_FALSE(source.read());
    }
    // A folder in which no compositor has made a socket.
    testing::TemporaryDirectory nowhere;
    PlasmaWindowList absent((nowhere.path() / "wayland-nobody").string());
    EXPECT_FALSE(absent.connect());
}

// sway's IPC socket serving a tree of one window, "sway window", to every GET_TREE, and taking
// every subscription.
class FakeSway {
public:
    // Binds and listens before the thread starts; the outcome is kept for isServing, which tests
    // check first.
    FakeSway() {
        mListener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds, so the zeroed address stays
        // terminated.
        std::strncpy(address.sun_path, socketPath().c_str(), sizeof address.sun_path - 1);
        mServing = ::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                   ::listen(mListener, 8) == 0;
        mThread = std::thread([this] { serve(); });
    }
    // Joining comes first, because the thread uses the client list and the descriptors without a
    // lock.
    ~FakeSway() {
        mStop = true;
        mThread.join();
        for (int client : mClients)
            ::close(client);
        ::close(mListener);
    }
    std::string socketPath() const { return (mFolder.path() / "sway-ipc.sock").string(); }
    bool isServing() const { return mServing; }

private:
    // A root holding one output, with one workspace and one window in it. The workspace's name,
    // "1", matches the output's current_workspace, which marks it as the one being shown.
    static std::string tree() {
        using nlohmann::json;
        const auto rect = [](int x, int y, int width, int height) {
            return json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
        };
        json view = {{"id", 7},
                     {"type", "con"},
                     {"name", "sway window"},
                     {"app_id", "foot"},
                     {"pid", 4200},
                     {"rect", rect(10, 20, 300, 200)},
                     {"nodes", json::array()},
                     {"floating_nodes", json::array()}};
        json workspace = {{"id", 5},
                          {"type", "workspace"},
                          {"name", "1"},
                          {"rect", rect(0, 0, 640, 480)},
                          {"nodes", json::array({view})},
                          {"floating_nodes", json::array()}};
        json output = {{"id", 3},
                       {"type", "output"},
                       {"name", "HEADLESS-1"},
                       {"current_workspace", "1"},
                       {"rect", rect(0, 0, 640, 480)},
                       {"nodes", json::array({workspace})}};
        return json{{"id", 1}, {"type", "root"}, {"nodes", json::array({output})}}.dump();
    }
    // Reads one request and replies to it; false tells serve to drop the client, as when it has
    // disconnected. The 14-byte header is the 6 characters "i3-ipc", then the payload's length and
    // the message type, 4 bytes each in the machine's byte order.
    static bool answer(int client) {
        char header[14];
        if (::recv(client, header, sizeof header, MSG_WAITALL) != ssize_t(sizeof header))
            return false;
        std::uint32_t length = 0, type = 0;
        std::memcpy(&length, header + 6, 4);
        std::memcpy(&type, header + 10, 4);
        // The payload is not used, but it has to be read so that the next header starts at the
        // right byte.
        std::string payload(length, '\0');
        if (length && ::recv(client, payload.data(), length, MSG_WAITALL) != ssize_t(length))
            return false;
        // Only type 4, the request for the tree, gets the tree; any other is told it succeeded,
        // which covers subscriptions. The reply repeats the request's type.
        const std::string body = type == 4 ? tree() : R"({"success":true})";
        std::string message = "i3-ipc";
        const auto size = std::uint32_t(body.size());
        message.append(reinterpret_cast<const char*>(&size), 4);
        message.append(reinterpret_cast<const char*>(&type), 4);
        message += body;
        // MSG_NOSIGNAL turns writing to a client that has gone into an error; otherwise SIGPIPE
        // would end the test process.
        return ::send(client, message.data(), message.size(), MSG_NOSIGNAL) ==
               ssize_t(message.size());
    }
    void serve() {
        while (!mStop) {
            // Rebuilt each round with the listener at index 0 and the clients after it. The 20 ms
            // limit on poll lets the loop notice mStop when nothing happens.
            std::vector<pollfd> watched{{mListener, POLLIN, 0}};
            for (int client : mClients)
                watched.push_back({client, POLLIN, 0});
            if (::poll(watched.data(), watched.size(), 20) <= 0) continue;
            if (watched[0].revents & POLLIN)
                if (const int client = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
                    client >= 0)
                    mClients.push_back(client);
            // Goes over `watched` rather than mClients, which shrinks when a client is dropped. A
            // client accepted just above is not in `watched` yet and gets its turn in the next
            // round. Any event counts, so a hang-up leads to a failed read and the client is
            // closed.
            for (std::size_t i = 1; i < watched.size(); ++i)
                if (watched[i].revents && !answer(watched[i].fd)) {
                    ::close(watched[i].fd);
                    mClients.erase(std::find(mClients.begin(), mClients.end(), watched[i].fd));
                }
        }
    }

    testing::TemporaryDirectory mFolder;
    int mListener = -1;
    bool mServing = false;
    std::vector<int> mClients;
    std::atomic<bool> mStop = false;
    std::thread mThread;
};

// The window server reads Plasma's windows where the compositor offers the global, even in a
// session that names sway's socket too; without the global it reads the IPC the session names,
// and with neither it has no list (snow lands on the screen's bottom only).
TEST(PlasmaWindowList, TheWindowServerPrefersItAndFallsBackWithoutIt) {
    // The fake compositor offers shared memory as its only kind of buffer, which this setting
    // matches. Removing Hyprland's variable keeps a session around the test from adding another
    // source.
    setenv("TESSALY_WAYLAND_PRESENT", "shm", 1);
    unsetenv("HYPRLAND_INSTANCE_SIGNATURE");
    FakeSway sway;
    ASSERT_TRUE(sway.isServing());
    struct Case {
        const char* session;
        bool offersWindowManagement;
        bool namesSway;
        std::optional<std::string> window; // the one window listed; none: no list
    };
    const std::vector<Case> cases = {
        {"Plasma's global, and sway's socket named", true, true, "editor"},
        {"no global, sway's socket named", false, true, "sway window"},
        {"no global, no socket named", false, false, std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.session);
        // Set before the server connects, and removed when not wanted, since the variable would
        // otherwise remain from the case before or from the surrounding session.
        if (item.namesSway)
            setenv("SWAYSOCK", sway.socketPath().c_str(), 1);
        else
            unsetenv("SWAYSOCK");
        FakePlasma compositor(
            {.offersWindowManagement = item.offersWindowManagement, .offersShell = true});
        ASSERT_TRUE(compositor.isServing());
        // The Plasma window is open in every case, even without the global, so the title found
        // tells which source was read: "editor" from Plasma, "sway window" from sway.
        compositor.open(plainWindow("editor", {100, 80, 400, 300}));
        MainLoop loop;
        NotificationCenter center;
        auto server = WaylandWindowServer::connect(loop, center, compositor.socketPath());
        ASSERT_TRUE(server);
        if (!item.window) {
            EXPECT_FALSE(server->windowList({.onScreenOnly = true}));
            continue;
        }
        std::optional<std::vector<WindowInfo>> list;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Each round stores a new answer, and both a missing and an empty one are asked for again,
        // because the windows arrive some time after the server connects.
        while (!((list = server->windowList({.onScreenOnly = true})) && !list->empty()) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(list->front().name, *item.window);
    }
}

} // namespace
} // namespace tessaly::platform
