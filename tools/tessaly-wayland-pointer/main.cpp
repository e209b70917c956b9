// A virtual pointer for the Wayland desktop tests (the compositor's zwlr_virtual_pointer_v1, as
// remote-input tools use it): moves the pointer to a place in the compositor's layout and, when
// asked, clicks the left button there (or the middle or right one), or presses the left one there and
// drags it round a circle of RADIUS points about that place for SECONDS before letting go. The
// pointer device lives only while this program runs, and a client hears it only once it has
// bound the seat's pointer that comes with it: it waits two seconds after making it before it
// moves, as on a loaded machine a client has taken the better part of a second to bind it (and
// a press that came before was lost). `double` clicks the left button twice, as quickly as a
// user's double click; `wheel N` turns a wheel N notches there (down when positive).
//
//   tessaly-wayland-pointer LAYOUT_WIDTH LAYOUT_HEIGHT X Y
//       [click | middle | right | double | drag RADIUS SECONDS | wheel N]

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

const wl_registry_listener kRegistry{
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t) {
            auto& globals = *static_cast<Globals*>(data);
            if (!std::strcmp(interface, wl_seat_interface.name) && !globals.seat)
                globals.seat =
                    static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            else if (!std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name))
                globals.manager = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
                    registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

std::uint32_t now() {
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

void pause(wl_display* display, int milliseconds) {
    wl_display_roundtrip(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    wl_display_roundtrip(display);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: tessaly-wayland-pointer LAYOUT_WIDTH LAYOUT_HEIGHT X Y "
                     "[click | middle | right | double | drag RADIUS SECONDS | wheel N]\n");
        return 2;
    }
    const auto number = [&](int index) {
        return std::uint32_t(std::strtoul(argv[index], nullptr, 10));
    };
    const std::uint32_t width = number(1), height = number(2), x = number(3), y = number(4);
    const std::string press = argc > 5 ? argv[5] : "";
    const bool click = press == "click" || press == "middle" || press == "right" || press == "double";
    const int clicks = press == "double" ? 2 : 1;
    const int notches = argc > 6 && press == "wheel" ? std::atoi(argv[6]) : 0;
    const std::uint32_t button = press == "middle" ? BTN_MIDDLE : press == "right" ? BTN_RIGHT : BTN_LEFT;
    const bool drag = argc > 7 && press == "drag";
    const double radius = drag ? std::strtod(argv[6], nullptr) : 0;
    const double seconds = drag ? std::strtod(argv[7], nullptr) : 0;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "tessaly-wayland-pointer: no Wayland compositor\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &globals);
    wl_display_roundtrip(display);
    if (!globals.manager) {
        std::fprintf(stderr, "tessaly-wayland-pointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    auto* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.manager, globals.seat);
    pause(display, 2000);
    zwlr_virtual_pointer_v1_motion_absolute(pointer, now(), x, y, width, height);
    zwlr_virtual_pointer_v1_frame(pointer);
    pause(display, 200);
    for (int i = 0; click && i < clicks; ++i) {
        zwlr_virtual_pointer_v1_button(pointer, now(), button, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
        pause(display, clicks > 1 ? 30 : 100);
        zwlr_virtual_pointer_v1_button(pointer, now(), button, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
        pause(display, i + 1 < clicks ? 30 : 300);
    }
    // Each notch as a wheel gives it: its source, its step and the distance it stands for.
    for (int i = 0; i < std::abs(notches); ++i) {
        const int step = notches > 0 ? 1 : -1;
        zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
        zwlr_virtual_pointer_v1_axis_discrete(pointer, now(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                              wl_fixed_from_int(15 * step), step);
        zwlr_virtual_pointer_v1_frame(pointer);
        pause(display, 40);
    }
    if (notches) pause(display, 300);
    if (drag) {
        zwlr_virtual_pointer_v1_button(pointer, now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_flush(display);
        // About 60 moves a second, a turn of the circle every two seconds.
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const double t =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (t >= seconds) break;
            const double angle = t * M_PI;
            const auto at = [](double value, std::uint32_t size) {
                return std::uint32_t(std::clamp(value, 0.0, double(size - 1)));
            };
            zwlr_virtual_pointer_v1_motion_absolute(
                pointer, now(), at(x + radius * std::cos(angle), width),
                at(y + radius * std::sin(angle), height), width, height);
            zwlr_virtual_pointer_v1_frame(pointer);
            wl_display_flush(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        zwlr_virtual_pointer_v1_button(pointer, now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
        pause(display, 300);
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    // Every proxy goes before the connection: a leak checker counts those left as leaks and
    // fails the run.
    zwlr_virtual_pointer_manager_v1_destroy(globals.manager);
    if (globals.seat) wl_seat_destroy(globals.seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
