#include <gtest/gtest.h>

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/MenuItem.hpp"
#include "Platform/Windowing/StatusItem.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <systemd/sd-bus.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace tessaly::platform {
namespace {

// The panel's side of the tray, on its own thread: a StatusNotifierWatcher that keeps the items
// offered to it.
class FakeWatcher {
public:
    explicit FakeWatcher(const std::string& address) {
        mThread = std::thread([this, address] { run(address); });
        for (int i = 0; i < 200 && !mReady; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~FakeWatcher() {
        mStop = true;
        mThread.join();
    }
    std::vector<std::string> items() {
        std::lock_guard lock(mMutex);
        return mItems;
    }

private:
    static int registerItem(sd_bus_message* message, void* data, sd_bus_error*) {
        const char* service = nullptr;
        if (sd_bus_message_read(message, "s", &service) < 0) return -EINVAL;
        auto& self = *static_cast<FakeWatcher*>(data);
        {
            std::lock_guard lock(self.mMutex);
            self.mItems.emplace_back(service);
        }
        return sd_bus_reply_method_return(message, "");
    }
    void run(const std::string& address) {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        sd_bus* bus = nullptr;
        sd_bus_new(&bus);
        sd_bus_set_address(bus, address.c_str());
        sd_bus_set_bus_client(bus, 1);
        if (sd_bus_start(bus) < 0) return;
        sd_bus_add_object_vtable(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", vtable,
                                 this);
        sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0);
        mReady = true;
        while (!mStop) {
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            sd_bus_wait(bus, 10000);
        }
        sd_bus_flush_close_unref(bus);
    }
    std::thread mThread;
    std::atomic<bool> mReady{false}, mStop{false};
    std::mutex mMutex;
    std::vector<std::string> mItems;
};

// Runs `work` with a bus connection of its own on another thread (as the panel calls us) while
// the main loop turns; its result.
template <class T>
T asPanel(MainLoop& loop, const std::string& address, std::function<T(sd_bus*)> work) {
    auto result = std::async(std::launch::async, [&] {
        sd_bus* bus = nullptr;
        sd_bus_new(&bus);
        sd_bus_set_address(bus, address.c_str());
        sd_bus_set_bus_client(bus, 1);
        sd_bus_start(bus);
        T value = work(bus);
        sd_bus_flush_close_unref(bus);
        return value;
    });
    loop.runUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10);
    return result.get();
}

// Waits (at most `seconds`) until a menu is up at (x, y): a shown window of ours over the point
// while another client holds the pointer (the menu grabs it once shown). A grab attempt of this
// connection tells: it fails with AlreadyGrabbed then, and a success is undone at once (the menu
// retries its grab).
bool waitForMenuAt(const testing::TestConnection& x, int pointX, int pointY, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        bool shown = false;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(x.get(), x.root(), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !shown; ++i) {
                XWindowAttributes attributes{};
                if (!XGetWindowAttributes(x.get(), children[i], &attributes)) continue;
                shown = attributes.map_state == IsViewable && attributes.override_redirect &&
                        pointX >= attributes.x && pointX < attributes.x + attributes.width &&
                        pointY >= attributes.y && pointY < attributes.y + attributes.height;
            }
            if (children) XFree(children);
        }
        if (shown) {
            const int grab = XGrabPointer(x.get(), x.root(), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                          None, None, CurrentTime);
            if (grab == GrabSuccess) XUngrabPointer(x.get(), CurrentTime);
            XSync(x.get(), False);
            if (grab == AlreadyGrabbed) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int callClick(sd_bus* bus, const std::string& service, const char* method, int x, int y) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int result = sd_bus_call_method(bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                          method, &error, nullptr, "ii", x, y);
    sd_bus_error_free(&error);
    return result;
}

TEST(StatusNotifierItem, TheTrayShowsTheItemAndItsClicksReachTheButtonAndMenu) {
    TESSALY_START_X(x, {.compositor = false, .sessionBus = true});
    ASSERT_FALSE(x.busAddress().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", x.busAddress().c_str(), 1);
    FakeWatcher watcher(x.busAddress());
    MainLoop& loop = MainLoop::shared();
    NotificationCenter centre;
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);

    const auto item = server->makeStatusItem(StatusItem::kSquareLength);
    Bitmap icon(16, 16);
    icon.fill({255, 0, 0, 255});
    item->button()->setImage(std::make_shared<const Bitmap>(std::move(icon)));
    std::vector<Point> clicks;
    item->button()->setAction([&](StatusBarButton&) { clicks.push_back(server->currentEvent()->globalLocation); });
    ASSERT_TRUE(loop.runUntil([&] { return !watcher.items().empty(); }, 5));
    const std::string service = watcher.items().front();
    EXPECT_EQ(service.rfind("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-", 0), 0u);
    server->processPendingEvents();

    // The panel reads the icon: 16 x 16 opaque red, as A, R, G, B bytes.
    const auto pixmap = asPanel<std::vector<std::uint8_t>>(loop, x.busAddress(), [&](sd_bus* bus) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        std::vector<std::uint8_t> bytes;
        if (sd_bus_get_property(bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                "IconPixmap", &error, &reply, "a(iiay)") >= 0) {
            int width = 0, height = 0;
            const void* data = nullptr;
            std::size_t size = 0;
            sd_bus_message_enter_container(reply, 'a', "(iiay)");
            sd_bus_message_enter_container(reply, 'r', "iiay");
            sd_bus_message_read(reply, "ii", &width, &height);
            sd_bus_message_read_array(reply, 'y', &data, &size);
            if (width == 16 && height == 16) bytes.assign(static_cast<const std::uint8_t*>(data),
                                                          static_cast<const std::uint8_t*>(data) + size);
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return bytes;
    });
    ASSERT_EQ(pixmap.size(), 16u * 16u * 4u);
    EXPECT_EQ((std::vector<std::uint8_t>(pixmap.begin(), pixmap.begin() + 4)), (std::vector<std::uint8_t>{255, 255, 0, 0}));

    // A click on the icon runs the button's action there; the item's frame is at the icon.
    EXPECT_GE(asPanel<int>(loop, x.busAddress(), [&](sd_bus* bus) { return callClick(bus, service, "Activate", 1400, 12); }), 0);
    ASSERT_TRUE(loop.runUntil([&] { return !clicks.empty(); }, 3));
    EXPECT_EQ(clicks.front(), (Point{1400, 982 - 12.0}));
    EXPECT_TRUE(item->frame().contains({1400, 982 - 12.0}));

    // With a menu, a menu request opens our menu window at the icon; a click picks an item.
    auto menu = Menu::make();
    int picked = 0;
    menu->addItem("First", [&](MenuItem&) { picked = 1; });
    menu->addItem("Second", [&](MenuItem&) { picked = 2; });
    item->setMenu(menu);
    // The menu holds the main loop until it closes: the pointer is moved from another thread.
    // Its top-left corner is at the icon's frame (300 - 12, 12 + 12 down); the second row lies
    // 5 points of padding and one 22-point row below the top.
    std::atomic<bool> menuShown{false};
    std::thread user([display = x.display(), &menuShown] {
        testing::TestConnection pointer(display);
        const int pointX = 288 + 30, pointY = 24 + 5 + 22 + 11;
        menuShown = waitForMenuAt(pointer, pointX, pointY, 6);
        if (menuShown) pointer.click(pointX, pointY);
    });
    EXPECT_GE(asPanel<int>(loop, x.busAddress(), [&](sd_bus* bus) { return callClick(bus, service, "ContextMenu", 300, 12); }), 0);
    const bool done = loop.runUntil([&] { return picked != 0; }, 8);
    user.join();
    ASSERT_TRUE(menuShown) << "no menu came up at the icon";
    ASSERT_TRUE(done);
    EXPECT_EQ(picked, 2);
    EXPECT_FALSE(menu->isOpen());
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

} // namespace
} // namespace tessaly::platform
