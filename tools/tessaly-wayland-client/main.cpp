// A plain native Wayland window for the Wayland desktop tests: an xdg-shell toplevel filled with
// one colour, at whatever size the compositor gives it. It says on standard output when it gets
// and loses the keyboard ("focus in" / "focus out"), when it is pressed on ("press") and the
// evdev code of each key pressed in it ("key 30"), so a test sees what the compositor did with a
// click and where typing went. Runs until the compositor closes it or it is
// ended.
//
//   tessaly-wayland-client [--color RRGGBB] [--app-id ID]

#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Opens the window and then only reacts to events from main's dispatch loop. The registry handler
// fills in the globals, main creates the surface and commits it empty, and the compositor's
// configure events lead to each draw. A size arrives in the toplevel's configure, waits in the
// pending fields and is taken over by the surface's configure that follows. The registry, surface
// and toplevel listeners share this struct through their data pointer, so it has to outlive the
// loop, while the pointer and keyboard are kept in two globals.
struct Client {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    xdg_wm_base* wmBase = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    std::uint32_t color = 0xffff00ff;
    int width = 240, height = 180;
    int pendingWidth = 0, pendingHeight = 0;
    bool closed = false;
};

// Flushes each line, since output to a pipe is otherwise held back in a buffer and a waiting test
// would not see it in time.
void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Makes a new shared memory file and buffer for every draw, so memory the compositor may still be
// reading is never written again. At 240x180 the stride is 960 bytes and the file 172800. Failing
// to get the memory ends the program with status 1.
void draw(Client& client) {
    const int stride = client.width * 4;
    const std::size_t size = std::size_t(stride) * std::size_t(client.height);
    const int fd = memfd_create("tessaly-wayland-client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(size)) != 0) std::exit(1);
    auto* pixels =
        static_cast<std::uint32_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (pixels == MAP_FAILED) std::exit(1);
    for (std::size_t i = 0; i < size / 4; ++i)
        pixels[i] = client.color;
    // The mapping is needed only for filling; the pixels stay in the file behind fd, which the
    // pool passes to the compositor.
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(client.shm, fd, std::int32_t(size));
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, client.width, client.height, stride,
                                                  WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland has duplicated fd for sending, so
    // both can go at once.
    wl_shm_pool_destroy(pool);
    ::close(fd);
    // Static because libwayland keeps the listener's address until the event comes, long after
    // draw has returned. The buffer is destroyed only once the compositor says it has finished
    // with it.
    static const wl_buffer_listener release{
        .release = [](void*, wl_buffer* done) { wl_buffer_destroy(done); }};
    wl_buffer_add_listener(buffer, &release, nullptr);
    wl_surface_attach(client.surface, buffer, 0, 0);
    wl_surface_damage(client.surface, 0, 0, client.width, client.height);
    // Attach and damage are pending state; the commit applies them together, along with the
    // configure acknowledged before draw.
    wl_surface_commit(client.surface);
}

// libwayland aborts on an event whose handler is null, so every event up to version 5, the version
// the seat is bound at, has an entry even when it does nothing. Binding a higher version would
// need more entries.
const wl_pointer_listener kPointer{
    .enter = [](void*, wl_pointer*, std::uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t) {},
    .leave = [](void*, wl_pointer*, std::uint32_t, wl_surface*) {},
    .motion = [](void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
    .button =
        [](void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
            if (state == WL_POINTER_BUTTON_STATE_PRESSED) say("press");
        },
    .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, std::uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, std::uint32_t, std::int32_t) {},
};

// The keymap's descriptor belongs to the receiver, so it is closed although the keymap is not
// used: keys are reported as raw codes.
const wl_keyboard_listener kKeyboard{
    .keymap = [](void*, wl_keyboard*, std::uint32_t, std::int32_t fd,
                 std::uint32_t) { ::close(fd); },
    .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) { say("focus in"); },
    .leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) { say("focus out"); },
    .key =
        [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key, std::uint32_t state) {
            // Releases are left out, so a key gives one line for each press.
            if (state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
            std::printf("key %u\n", key);
            std::fflush(stdout);
        },
    .modifiers = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                    std::uint32_t) {},
    .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

// The pointer and the keyboard come and go with their devices (virtual ones, in the tests).
wl_pointer* gPointer = nullptr;
wl_keyboard* gKeyboard = nullptr;

const wl_seat_listener kSeat{
    .capabilities =
        [](void*, wl_seat* seat, std::uint32_t capabilities) {
            // Each event carries the full current set of capabilities, not a change, so it is
            // compared with what is held. This avoids binding a device twice when another one
            // comes or goes.
            const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
            const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
            if (pointer && !gPointer) {
                gPointer = wl_seat_get_pointer(seat);
                wl_pointer_add_listener(gPointer, &kPointer, nullptr);
            } else if (!pointer && gPointer) {
                // The release request exists from version 3 on, which the seat's version 5 covers.
                // Clearing the global lets a returning pointer be bound anew.
                wl_pointer_release(gPointer);
                gPointer = nullptr;
            }
            if (keyboard && !gKeyboard) {
                gKeyboard = wl_seat_get_keyboard(seat);
                wl_keyboard_add_listener(gKeyboard, &kKeyboard, nullptr);
            } else if (!keyboard && gKeyboard) {
                wl_keyboard_release(gKeyboard);
                gKeyboard = nullptr;
            }
        },
    .name = [](void*, wl_seat*, const char*) {},
};

// A client that leaves pings unanswered may be treated as hung by the compositor.
const xdg_wm_base_listener kWmBase{
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }};

const xdg_toplevel_listener kToplevel{
    .configure =
        [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array*) {
            auto& client = *static_cast<Client*>(data);
            // Only noted here: the size takes effect with the xdg_surface configure that closes
            // the sequence.
            client.pendingWidth = width, client.pendingHeight = height;
        },
    .close = [](void* data, xdg_toplevel*) { static_cast<Client*>(data)->closed = true; },
};

const xdg_surface_listener kXdgSurface{
    .configure =
        [](void* data, xdg_surface* surface, std::uint32_t serial) {
            auto& client = *static_cast<Client*>(data);
            // The acknowledgement has to come before the commit in draw, which is the answer to
            // this configure.
            xdg_surface_ack_configure(surface, serial);
            // A zero leaves the size to the client, so the current one stays; on the first
            // configure that is 240x180.
            if (client.pendingWidth > 0 && client.pendingHeight > 0)
                client.width = client.pendingWidth, client.height = client.pendingHeight;
            draw(client);
        },
};

const wl_registry_listener kRegistry{
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t) {
            auto& client = *static_cast<Client*>(data);
            if (!std::strcmp(interface, wl_compositor_interface.name))
                client.compositor = static_cast<wl_compositor*>(
                    wl_registry_bind(registry, name, &wl_compositor_interface, 4));
            else if (!std::strcmp(interface, wl_shm_interface.name))
                client.shm =
                    static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
            else if (!std::strcmp(interface, wl_seat_interface.name) && !client.seat) {
                client.seat =
                    static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 5));
                // Added right after binding, before the seat's capabilities event can be
                // dispatched.
                wl_seat_add_listener(client.seat, &kSeat, nullptr);
            } else if (!std::strcmp(interface, xdg_wm_base_interface.name)) {
                client.wmBase = static_cast<xdg_wm_base*>(
                    wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
                xdg_wm_base_add_listener(client.wmBase, &kWmBase, nullptr);
            }
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

} // namespace

int main(int argc, char** argv) {
    Client client;
    std::string appId = "tessaly-wayland-client";
    // Reads options in pairs; an unknown option is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        // The value is read as hexadecimal and the top byte is filled: 00ff00 becomes 0xff00ff00.
        if (option == "--color")
            client.color = 0xff000000u | std::uint32_t(std::strtoul(argv[i + 1], nullptr, 16));
        else if (option == "--app-id")
            appId = argv[i + 1];
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "tessaly-wayland-client: no Wayland compositor\n");
        return 1;
    }
    wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, &client);
    // Waits until the compositor has announced its globals, since the check below needs the bound
    // pointers. A missing seat is accepted; the window then reports no input.
    wl_display_roundtrip(display);
    if (!client.compositor || !client.shm || !client.wmBase) {
        std::fprintf(stderr,
                     "tessaly-wayland-client: the compositor lacks xdg-shell or shared memory\n");
        return 1;
    }
    client.surface = wl_compositor_create_surface(client.compositor);
    client.xdgSurface = xdg_wm_base_get_xdg_surface(client.wmBase, client.surface);
    xdg_surface_add_listener(client.xdgSurface, &kXdgSurface, &client);
    client.toplevel = xdg_surface_get_toplevel(client.xdgSurface);
    xdg_toplevel_add_listener(client.toplevel, &kToplevel, &client);
    xdg_toplevel_set_app_id(client.toplevel, appId.c_str());
    xdg_toplevel_set_title(client.toplevel, appId.c_str());
    // xdg-shell wants a first commit without a buffer. It asks for the first configure, and
    // attaching a buffer before that is a protocol error.
    wl_surface_commit(client.surface);
    // Says that the window has been requested, not that it is visible: the first draw happens
    // inside the loop below.
    say("started");
    // Dispatch also sends the queued requests, and returns -1 once the connection fails. That ends
    // the loop like a close does, with status 0.
    while (!client.closed && wl_display_dispatch(display) >= 0) {
    }
    wl_display_disconnect(display);
    return 0;
}
