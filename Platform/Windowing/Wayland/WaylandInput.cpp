/*
 * Turns the seat's raw pointer and keyboard events into the Event values that windows and monitors
 * receive. The listeners record positions, held buttons, serials, scroll parts and key state on
 * Impl, then call pointerEvent or keyEvent, which find the window, fill in an Event and hand it to
 * deliverLocal, or to global monitors over windows that ignore the mouse. The enter events set
 * pointerWindow and keyboardWindow, and input that arrives while these are zero reaches no window.
 * Key repeat is produced here, by timers that call keyEvent again. bindSeat sets up the keyboard
 * library and the cursor surface, and releaseSeat takes everything down.
 */
#include "Platform/Windowing/Wayland/WaylandWindowServerImpl.hpp"

#include "Platform/Foundation/Characters.hpp"
#include "Platform/Windowing/Wayland/SwayCommands.hpp"
#include "Platform/Windowing/X11/X11Keys.hpp"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tessaly::platform {

namespace {

using Impl = WaylandWindowServer::Impl;

// The text a key symbol types, as the event layer reads keys everywhere: printable symbols their
// character, the control keys that have one theirs (Backspace is DEL, as on X11), other keys none.
std::string textOfKeySymbol(xkb_keysym_t symbol) {
    switch (symbol) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
        return "\r";
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
        return "\t";
    case XKB_KEY_BackSpace:
        return "\x7f";
    case XKB_KEY_Escape:
        return "\x1b";
    // Delete would convert to U+007F, the character Backspace already gives, so it is told apart
    // by having no text.
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
        return {};
    default:
        break;
    }
    // The conversion gives 0 for a symbol without a character, which the test below drops along
    // with the control codes.
    const std::uint32_t code = xkb_keysym_to_utf32(symbol);
    if (code < 0x20 || code == 0x7f) return {};
    return Characters::utf8(code);
}

// Key symbols of printable ASCII equal their character codes: c is 0x63 and passes, while é at
// 0xe9 and Cyrillic symbols do not.
bool isLatinKeySymbol(xkb_keysym_t symbol) {
    return symbol >= 0x20 && symbol <= 0x7e;
}

// Gives no modifiers until a keymap has brought a key state. Effective modifiers join those held,
// latched and locked.
std::uint32_t modifiersOf(xkb_state* state) {
    if (!state) return 0;
    const auto active = [&](const char* name) {
        // The call gives -1 for a modifier the keymap does not have, hence the comparison with
        // zero rather than a plain truth test.
        return xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    std::uint32_t flags = 0;
    if (active(XKB_MOD_NAME_SHIFT)) flags |= ModifierFlags::kShift;
    if (active(XKB_MOD_NAME_CTRL)) flags |= ModifierFlags::kControl;
    if (active(XKB_MOD_NAME_ALT)) flags |= ModifierFlags::kOption;
    if (active(XKB_MOD_NAME_LOGO)) flags |= ModifierFlags::kCommand;
    if (active(XKB_MOD_NAME_CAPS)) flags |= ModifierFlags::kCapsLock;
    return flags;
}

// ---- Pointer ------------------------------------------------------------------------------------

Point localToWindow(const Window& window, Point local) {
    // Surface coordinates run down from the top, window coordinates up from the bottom: in a
    // window 200 high, a local y of 30 becomes 170.
    return {local.x, window.frame().height - local.y};
}

void pointerEnter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x,
                  wl_fixed_t y) {
    auto& impl = *static_cast<Impl*>(data);
    // Kept even when the surface is none of the hosted windows, as each request to set the cursor
    // must carry the serial of the latest enter.
    impl.pointerEnterSerial = serial;
    auto* entry = impl.entryForSurface(surface);
    // The cursor is drawn at the scale of the surface the pointer came to.
    impl.loadCursorTheme(entry ? int(std::ceil(impl.scaleOf(*entry))) : 1);
    // Needed at every enter: the protocol leaves the pointer's image undefined until the client
    // sets it.
    impl.applyCursor();
    if (!entry || !impl.owner) return;
    impl.pointerLocal = {wl_fixed_to_double(x), wl_fixed_to_double(y)};
    for (auto& [number, hosted] : impl.hosted)
        if (&hosted == entry) impl.pointerWindow = number;
    impl.pointerEvent(EventType::mouseEntered);
}

void pointerLeave(void* data, wl_pointer*, std::uint32_t, wl_surface*) {
    auto& impl = *static_cast<Impl*>(data);
    // The exit goes out before pointerWindow is cleared, because pointerEvent finds the window
    // through it.
    if (impl.owner && impl.pointerWindow) impl.pointerEvent(EventType::mouseExited);
    impl.pointerWindow = 0;
}

void pointerMotion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto& impl = *static_cast<Impl*>(data);
    impl.pointerLocal = {wl_fixed_to_double(x), wl_fixed_to_double(y)};
    if (!impl.owner || !impl.pointerWindow) return;
    // Bits 1, 2 and 4 are the left, right and middle buttons. With several held the first test
    // wins, so left and right together (3) make a left drag.
    const auto held = impl.buttonsHeld;
    impl.pointerEvent((held & 1)   ? EventType::leftMouseDragged
                      : (held & 2) ? EventType::rightMouseDragged
                      : (held & 4) ? EventType::otherMouseDragged
                                   : EventType::mouseMoved);
}

void pointerButton(void* data, wl_pointer*, std::uint32_t serial, std::uint32_t time,
                   std::uint32_t button, std::uint32_t state) {
    auto& impl = *static_cast<Impl*>(data);
    const bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
    // setString and clear pass this serial to the compositor as proof of recent input.
    if (down) impl.lastInputSerial = serial;
    // Milliseconds become seconds, 1500 giving 1.5. The click counter gets this time rather than
    // the time at which the event is handled.
    impl.buttonTime = time / 1000.0;
    int bit = -1;
    EventType type{};
    if (button == BTN_LEFT)
        bit = 0, type = down ? EventType::leftMouseDown : EventType::leftMouseUp;
    else if (button == BTN_RIGHT)
        bit = 1, type = down ? EventType::rightMouseDown : EventType::rightMouseUp;
    else if (button == BTN_MIDDLE)
        bit = 2, type = down ? EventType::otherMouseDown : EventType::otherMouseUp;
    // Other buttons, such as a mouse's side buttons, go no further and leave buttonsHeld as it
    // was.
    if (bit < 0) return;
    // Tracked even when no window hears the button, so that later motion is still told apart as a
    // move or a drag.
    if (down)
        impl.buttonsHeld |= 1u << bit;
    else
        impl.buttonsHeld &= ~(1u << bit);
    if (impl.owner && impl.pointerWindow) impl.pointerEvent(type, bit == 0 ? 0 : bit == 1 ? 1 : 2);
}

// A wheel's notch is 10 units of the compositor's (15 on some) where it says nothing of steps.
constexpr double kAxisUnitsPerNotch = 10;

void pointerAxis(void* data, wl_pointer*, std::uint32_t, std::uint32_t axis, wl_fixed_t value) {
    auto& impl = *static_cast<Impl*>(data);
    // Index 0 is vertical and 1 horizontal in all the scroll arrays.
    const int index = axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? 0 : 1;
    if (impl.seatVersion >= WL_POINTER_FRAME_SINCE_VERSION) {
        // Gathered until the frame, with the source and steps that come with it.
        impl.scroll.value[index] += wl_fixed_to_double(value);
        impl.scroll.any = true;
        return;
    }
    // A seat without frames tells nothing of sources or steps: the value stands for notches.
    if (!impl.owner || !impl.pointerWindow) return;
    // Wayland counts down and right as positive, the events here the other way: a value of 10
    // downwards becomes -1 notch.
    const double notches = -wl_fixed_to_double(value) / kAxisUnitsPerNotch;
    impl.pointerEvent(EventType::scrollWheel, 0, index == 1 ? notches : 0, index == 0 ? notches : 0, false);
}

// Both step events end up here in whole notches: a discrete step counts as 1, and a value120 of 30
// from a fine wheel as 0.25.
void pointerAxisSteps(Impl& impl, std::uint32_t axis, double steps) {
    impl.scroll.steps[axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? 0 : 1] += steps;
    impl.scroll.stepped = true;
}

// The frame ends one scroll: a wheel's turns go as notches (its steps, or its values where it
// gives none), a touchpad's or a smooth wheel's as the distances it gives, in points.
void pointerFrame(void* data, wl_pointer*) {
    auto& impl = *static_cast<Impl*>(data);
    // Takes what was gathered and empties it in one go, before the early return, so a scroll
    // nobody hears does not add to the next one.
    const auto scroll = std::exchange(impl.scroll, {});
    if (!scroll.any || !impl.owner || !impl.pointerWindow) return;
    const bool wheel = scroll.source == WL_POINTER_AXIS_SOURCE_WHEEL || scroll.source == WL_POINTER_AXIS_SOURCE_WHEEL_TILT;
    if (!wheel) {
        // The horizontal delta comes first in pointerEvent, hence index 1 before index 0. True
        // marks the values as distances, not notches.
        impl.pointerEvent(EventType::scrollWheel, 0, -scroll.value[1], -scroll.value[0], true);
        return;
    }
    const auto notches = [&](int index) {
        // Two steps down give -2; a wheel that sends only a value of 15 gives -1.5.
        return scroll.stepped ? -scroll.steps[index] : -scroll.value[index] / kAxisUnitsPerNotch;
    };
    impl.pointerEvent(EventType::scrollWheel, 0, notches(1), notches(0), false);
}

const wl_pointer_listener kPointerListener{
    .enter = pointerEnter,
    .leave = pointerLeave,
    .motion = pointerMotion,
    .button = pointerButton,
    .axis = pointerAxis,
    .frame = pointerFrame,
    .axis_source = [](void* data, wl_pointer*, std::uint32_t source) { static_cast<Impl*>(data)->scroll.source = source; },
    .axis_stop = [](void*, wl_pointer*, std::uint32_t, std::uint32_t) {},
    .axis_discrete = [](void* data, wl_pointer*, std::uint32_t axis, std::int32_t discrete) {
        pointerAxisSteps(*static_cast<Impl*>(data), axis, discrete);
    },
    .axis_value120 = [](void* data, wl_pointer*, std::uint32_t axis, std::int32_t value120) {
        pointerAxisSteps(*static_cast<Impl*>(data), axis, value120 / 120.0);
    },
};

// ---- Keyboard -----------------------------------------------------------------------------------

void keyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                    std::uint32_t size) {
    auto& impl = *static_cast<Impl*>(data);
    // The descriptor belongs to this function, so a format it cannot read still has to close it.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        ::close(fd);
        return;
    }
    // A private mapping is what newer seat versions require. It outlives the descriptor, which can
    // be closed right after.
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (text == MAP_FAILED) return;
    xkb_keymap* keymap =
        xkb_keymap_new_from_string(impl.xkbContext, static_cast<const char*>(text),
                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(text, size);
    // The earlier keymap and key state stay in use when the new text does not compile.
    if (!keymap) {
        wayland::log().notice("the compositor's keymap could not be read");
        return;
    }
    // The new state starts with no modifiers held; the compositor's modifiers event fills them in.
    if (impl.keyState) xkb_state_unref(impl.keyState);
    if (impl.keymap) xkb_keymap_unref(impl.keymap);
    impl.keymap = keymap;
    impl.keyState = xkb_state_new(keymap);
}

void keyboardEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface* surface, wl_array*) {
    auto& impl = *static_cast<Impl*>(data);
    // Cleared first, so that an enter on a surface that is not a hosted window leaves no window
    // with the keyboard.
    impl.keyboardWindow = 0;
    for (auto& [number, entry] : impl.hosted)
        if (entry.surface == surface) impl.keyboardWindow = number;
    if (impl.keyboardWindow) impl.keyboardEntered();
}

void keyboardLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
    auto& impl = *static_cast<Impl*>(data);
    impl.keyboardWindow = 0;
    // The held key's release will not come to us once the keyboard has left, so the repeat would
    // never stop by itself.
    if (impl.repeatTimer) impl.repeatTimer->invalidate();
    impl.repeatTimer.reset();
}

void keyboardKey(void* data, wl_keyboard*, std::uint32_t serial, std::uint32_t, std::uint32_t key,
                 std::uint32_t state) {
    auto& impl = *static_cast<Impl*>(data);
    impl.lastInputSerial = serial;
    // Evdev codes are 8 below xkb's key codes: the C key is 46 in the first and 54 in the second.
    impl.keyEvent(key + 8, state == WL_KEYBOARD_KEY_STATE_PRESSED);
}

void keyboardModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                       std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    auto& impl = *static_cast<Impl*>(data);
    // The compositor's group goes in as the locked layout, which is how a layout switch reaches
    // the symbols keyEvent looks up.
    if (impl.keyState)
        xkb_state_update_mask(impl.keyState, depressed, latched, locked, 0, 0, group);
}

void keyboardRepeat(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
    auto& impl = *static_cast<Impl*>(data);
    // The rate is in repeats per second and the delay in milliseconds. A rate of 0 turns repeating
    // off in keyEvent.
    impl.repeatRate = std::max(0, rate);
    impl.repeatDelay = std::max(0, delay);
}

const wl_keyboard_listener kKeyboardListener{
    .keymap = keyboardKeymap,
    .enter = keyboardEnter,
    .leave = keyboardLeave,
    .key = keyboardKey,
    .modifiers = keyboardModifiers,
    .repeat_info = keyboardRepeat,
};

// Each event tells the full set of devices, not a change, so it is compared with what is held: a
// missing device is bound, a vanished one released, and one that stays is left alone.
void seatCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto& impl = *static_cast<Impl*>(data);
    const bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    const bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (pointer && !impl.pointer) {
        impl.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(impl.pointer, &kPointerListener, &impl);
    } else if (!pointer && impl.pointer) {
        wl_pointer_release(impl.pointer);
        impl.pointer = nullptr;
    }
    if (keyboard && !impl.keyboard) {
        impl.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(impl.keyboard, &kKeyboardListener, &impl);
    } else if (!keyboard && impl.keyboard) {
        wl_keyboard_release(impl.keyboard);
        impl.keyboard = nullptr;
    }
}

const wl_seat_listener kSeatListener{
    .capabilities = seatCapabilities,
    .name = [](void*, wl_seat*, const char*) {},
};

} // namespace

void Impl::bindSeat(WaylandWindowServer& server, wl_seat* bound) {
    seat = bound;
    seatVersion = wl_seat_get_version(bound);
    // A Wayland desktop keeps no XSETTINGS: GNOME's own setting, where it has one, once its tool
    // answers (the defaults until then).
    DoubleClickSettings::askGnomeTime(server.mainLoop(), [impl = this, alive = std::weak_ptr<bool>(lifetime)](
                                                             std::optional<int> time) {
        // The answer may come after this Impl is gone. The lambda holds a raw pointer to it, and
        // the expired lifetime token tells it to leave that alone.
        if (!alive.expired()) impl->clicks.setSettings(DoubleClickSettings::from(std::nullopt, std::nullopt, time));
    });
    xkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Compose sequences (and dead keys) of the locale; keys type plainly without a table.
    const char* locale = std::getenv("LC_ALL");
    // LC_ALL outranks LC_CTYPE and LC_CTYPE outranks LANG; an empty value counts as unset. With
    // LC_ALL empty and only LANG set to de_DE.UTF-8, the German table is asked for.
    if (!locale || !*locale) locale = std::getenv("LC_CTYPE");
    if (!locale || !*locale) locale = std::getenv("LANG");
    if (!locale || !*locale) locale = "C";
    if (xkbContext) {
        composeTable =
            xkb_compose_table_new_from_locale(xkbContext, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
        if (composeTable)
            composeState = xkb_compose_state_new(composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
    }
    // The pointer and keyboard are not made here: the capabilities event that follows brings them
    // through seatCapabilities.
    wl_seat_add_listener(seat, &kSeatListener, this);
    // The cursor theme is loaded through shared memory, so without it the surface would have
    // nothing to show.
    if (shm) cursorSurface = wl_compositor_create_surface(compositor);
}

void Impl::releaseSeat() {
    // The timer goes before the key state and keymap that its repeats would read.
    if (repeatTimer) repeatTimer->invalidate();
    repeatTimer.reset();
    if (pointer) wl_pointer_release(pointer);
    if (keyboard) wl_keyboard_release(keyboard);
    if (seat) wl_seat_release(seat);
    if (cursorSurface) wl_surface_destroy(cursorSurface);
    if (cursorTheme) wl_cursor_theme_destroy(cursorTheme);
    if (composeState) xkb_compose_state_unref(composeState);
    if (composeTable) xkb_compose_table_unref(composeTable);
    if (keyState) xkb_state_unref(keyState);
    if (keymap) xkb_keymap_unref(keymap);
    if (xkbContext) xkb_context_unref(xkbContext);
    // Null pointers turn a second call into nothing and make keyEvent and applyCursor return
    // early.
    pointer = nullptr, keyboard = nullptr, seat = nullptr, cursorSurface = nullptr,
    cursorTheme = nullptr, cursorScale = 0;
    composeState = nullptr, composeTable = nullptr, keyState = nullptr, keymap = nullptr,
    xkbContext = nullptr;
}

// The pointer's picture over our surfaces: the cursor theme's (XCURSOR_THEME, XCURSOR_SIZE), by
// the names themes give each shape (the freedesktop name first, then the older X11 ones), at the
// scale of the output the pointer is on; none while hidden.
void Impl::applyCursor() {
    // A zero serial means the pointer has not entered any surface yet; pointerEnter calls again
    // once it has.
    if (!pointer || pointerEnterSerial == 0) return;
    if (cursorHidden > 0 || !cursorTheme || !cursorSurface) {
        // A null surface is how Wayland hides the pointer.
        wl_pointer_set_cursor(pointer, pointerEnterSerial, nullptr, 0, 0);
        return;
    }
    wl_cursor* shape = nullptr;
    // The first name the theme has wins. The lists end in the plain arrow's names, so a theme
    // lacking a shape shows an arrow.
    for (const char* name : wayland::cursorNames(cursor))
        if ((shape = wl_cursor_theme_get_cursor(cursorTheme, name))) break;
    if (!shape || shape->image_count == 0) {
        wl_pointer_set_cursor(pointer, pointerEnterSerial, nullptr, 0, 0);
        return;
    }
    // Only the first image is used, so animated cursors stand still. Its buffer belongs to the
    // theme and is not destroyed here.
    wl_cursor_image* image = shape->images[0];
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    const int scale = std::max(1, cursorScale);
    // The hotspot is in image pixels but the request takes surface units: 14 at scale 2 becomes 7.
    wl_pointer_set_cursor(pointer, pointerEnterSerial, cursorSurface,
                          std::int32_t(image->hotspot_x) / scale,
                          std::int32_t(image->hotspot_y) / scale);
    if (compositorVersion >= 3) wl_surface_set_buffer_scale(cursorSurface, scale);
    wl_surface_attach(cursorSurface, buffer, 0, 0);
    wl_surface_damage(cursorSurface, 0, 0, std::int32_t(image->width), std::int32_t(image->height));
    // The scale, buffer and damage set above take effect together with this commit.
    wl_surface_commit(cursorSurface);
}

// ---- Events out of the seat ------------------------------------------------------------------

void WaylandWindowServer::pointerEvent(EventType type, int button, double deltaX, double deltaY, bool precise) {
    auto& impl = *mImpl;
    // The window may have closed since the pointer entered it; the event is then dropped.
    const auto window = windowWithNumber(impl.pointerWindow);
    if (!window) return;
    const Rect frame = window->frame();
    const Point inWindow = localToWindow(*window, impl.pointerLocal);
    // For a window at (100, 50), a point (20, 170) inside it is (120, 220) on the desktop. Key
    // events and mouseLocation read this stored value too.
    impl.pointerGlobal = {frame.x + inWindow.x, frame.y + inWindow.y};
    Event event;
    event.type = type;
    event.timestamp = mLoop->now();
    event.globalLocation = impl.pointerGlobal;
    event.modifierFlags = modifiersOf(impl.keyState);
    event.buttonNumber = button;
    event.scrollingDeltaX = deltaX;
    event.scrollingDeltaY = deltaY;
    event.hasPreciseScrollingDeltas = precise;
    const bool press = type == EventType::leftMouseDown || type == EventType::rightMouseDown ||
                       type == EventType::otherMouseDown;
    // A release repeats the count of its press, so both halves of a double click say 2.
    const bool release = type == EventType::leftMouseUp || type == EventType::rightMouseUp ||
                         type == EventType::otherMouseUp;
    // Counted on the compositor's clock, when the press was made.
    if (press) event.clickCount = impl.clicks.press(button, window->windowNumber(), impl.pointerGlobal, impl.buttonTime);
    else if (release) event.clickCount = impl.clicks.count();
    // An open menu holds the pointer: whatever surface of ours it is over, the menu hears it.
    if (impl.menu) {
        if (const auto handler = windowWithNumber(impl.menu->handler)) {
            // The location is worked out again from the desktop point, because the surface under
            // the pointer need not be the menu handler's own.
            const Rect at = handler->frame();
            event.locationInWindow = {event.globalLocation.x - at.x, event.globalLocation.y - at.y};
            deliverLocal(handler, event);
        }
        // Returns even when the handler is gone, so the windows below do not react while a menu is
        // open.
        return;
    }
    if (window->ignoresMouseEvents()) {
        // A press on a pop-up panel's catcher is meant for what lies beneath it: on sway, which
        // would give the keyboard back to the window that had it when the panel goes, the window
        // there is given the keyboard, as the click would have.
        const auto entry = impl.hosted.find(window->windowNumber());
        if (press && entry != impl.hosted.end() && entry->second.role == wayland::Role::catcher)
            if (const char* socket = std::getenv("SWAYSOCK"); socket && *socket) {
                const Rect at = impl.layoutFromGlobal({impl.pointerGlobal.x, impl.pointerGlobal.y, 0, 0});
                // Made at the first such press and kept for later ones.
                if (!impl.swayCommands) impl.swayCommands = std::make_unique<SwayCommands>(socket, mLoop->handle());
                impl.swayCommands->focusWindowAt(at.x, at.y);
            }
        // A right click on the sky or wallpaper over a desktop shell's desktop: the user looks for
        // that desktop's menu, which the band covers. The band makes way for it.
        if (type == EventType::rightMouseDown && impl.desktopShellBeneath && entry != impl.hosted.end() &&
            entry->second.role == wayland::Role::background)
            impl.setBandAside(true);
        // The bare desktop (a background surface of a window that ignores the mouse): what the
        // pointer does there is another application's input.
        if (type == EventType::mouseEntered || type == EventType::mouseExited ||
            !mCore.hasGlobalMonitor(type))
            return;
        // No window takes this event, so its location stays in desktop coordinates.
        event.locationInWindow = event.globalLocation;
        mCore.deliverGlobal(event);
        return;
    }
    event.window = window;
    event.windowNumber = window->windowNumber();
    event.locationInWindow = inWindow;
    deliverLocal(window, event);
}

// Follows the compositor's choice of keyboard focus into the core. A window that is already key is
// left alone, as is one that is not visible.
void WaylandWindowServer::keyboardEntered() {
    if (const auto window = windowWithNumber(mImpl->keyboardWindow); window && window->isVisible())
        if (!mCore.isKey(*window)) mCore.makeKey(*window);
}

// Repeats come in here too, with repeat set: they leave the key state, the compose sequence and
// the timers untouched and only deliver another event.
void WaylandWindowServer::keyEvent(std::uint32_t keycode, bool down, bool repeat) {
    auto& impl = *mImpl;
    if (!impl.keyState) return;
    // Done before any window is looked up, so the key state stays right even when nobody receives
    // the key.
    if (!repeat) xkb_state_update_key(impl.keyState, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    // Repeats stop with the key's release, or another key's press.
    if (!repeat && (down || keycode == impl.repeatingKey) && impl.repeatTimer) {
        impl.repeatTimer->invalidate();
        impl.repeatTimer.reset();
        impl.repeatingKey = 0;
    }
    auto window = windowWithNumber(impl.keyboardWindow);
    // An open menu holds the keyboard too.
    if (window && impl.menu) window = windowWithNumber(impl.menu->handler);
    if (!window) return;
    xkb_keysym_t symbol = xkb_state_key_get_one_sym(impl.keyState, keycode);
    const std::uint32_t modifiers = modifiersOf(impl.keyState);
    std::string text;
    if (down) {
        // A Compose sequence or a dead key is taken here, its character coming with a later press.
        bool composed = false;
        if (impl.composeState && !repeat &&
            xkb_compose_state_feed(impl.composeState, symbol) == XKB_COMPOSE_FEED_ACCEPTED) {
            switch (xkb_compose_state_get_status(impl.composeState)) {
            // The press is swallowed without an event: a dead acute sends nothing, and the e after
            // it arrives as é.
            case XKB_COMPOSE_COMPOSING:
                return;
            // The press that broke the sequence is swallowed as well, and the next one starts
            // afresh.
            case XKB_COMPOSE_CANCELLED:
                xkb_compose_state_reset(impl.composeState);
                return;
            case XKB_COMPOSE_COMPOSED: {
                char buffer[64] = {};
                xkb_compose_state_get_utf8(impl.composeState, buffer, sizeof buffer);
                text = buffer;
                // The composed symbol replaces the pressed key's own, so the key code and the
                // plain characters below follow it. It is read before the reset, which discards
                // the result.
                symbol = xkb_compose_state_get_one_sym(impl.composeState);
                xkb_compose_state_reset(impl.composeState);
                composed = true;
                break;
            }
            case XKB_COMPOSE_NOTHING:
                break;
            }
        }
        // Only presses get here, so a key release carries no typed text.
        if (!composed) text = textOfKeySymbol(symbol);
    }
    // Shortcuts of a layout without Latin letters (Control+C on a Cyrillic one) are the keys'
    // Latin symbols, as every desktop toolkit reads them.
    if ((modifiers & (ModifierFlags::kControl | ModifierFlags::kCommand)) &&
        !isLatinKeySymbol(symbol) && impl.keymap) {
        // Looks in the keymap's first layout, at level 1 with Shift and 0 without. With Latin
        // first and Cyrillic active, Control with the key for с becomes c; when the first layout
        // has no Latin symbol there either, the original one stays.
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(
            impl.keymap, keycode, 0, (modifiers & ModifierFlags::kShift) ? 1 : 0, &symbols);
        if (count > 0 && isLatinKeySymbol(symbols[0])) symbol = symbols[0];
    }
    Event event;
    event.type = down ? EventType::keyDown : EventType::keyUp;
    event.timestamp = mLoop->now();
    event.window = window;
    event.windowNumber = window->windowNumber();
    event.globalLocation = impl.pointerGlobal;
    event.locationInWindow = {impl.pointerGlobal.x - window->frame().x,
                              impl.pointerGlobal.y - window->frame().y};
    event.modifierFlags = modifiers;
    event.keyCode = keyCodeForKeySymbol(symbol, keycode);
    event.characters = text;
    event.charactersIgnoringModifiers = textOfKeySymbol(symbol);
    // A composed text may have no single symbol, or one without a character; the text then stands
    // in for it.
    if (event.charactersIgnoringModifiers.empty()) event.charactersIgnoringModifiers = text;
    // With Control or Super held a key types nothing: it is a shortcut, read by its symbol.
    if (modifiers & (ModifierFlags::kControl | ModifierFlags::kCommand))
        event.characters = event.charactersIgnoringModifiers;
    event.isARepeat = repeat;
    deliverLocal(window, event);
    // The keymap decides which keys repeat, so holding Shift, for one, starts no timer.
    if (down && !repeat && impl.repeatRate > 0 && impl.keymap &&
        xkb_keymap_key_repeats(impl.keymap, keycode)) {
        // The timers hold the server weakly, so a held key does not keep it alive.
        std::weak_ptr<WaylandWindowServer> weak =
            std::static_pointer_cast<WaylandWindowServer>(shared_from_this());
        impl.repeatingKey = keycode;
        const double interval = 1.0 / impl.repeatRate;
        // Two timers in turn share repeatTimer: a single shot after the delay, 600 giving 0.6
        // seconds, then a repeating one, every 0.04 seconds at a rate of 25. Whichever is waiting,
        // a release or keyboardLeave cancels it through the same field.
        impl.repeatTimer = mLoop->scheduleTimer(
            impl.repeatDelay / 1000.0, false, [weak, keycode, interval](Timer&) {
                auto self = weak.lock();
                if (!self) return;
                self->keyEvent(keycode, true, true);
                self->mImpl->repeatTimer =
                    self->mLoop->scheduleTimer(interval, true, [weak, keycode](Timer&) {
                        if (auto again = weak.lock()) again->keyEvent(keycode, true, true);
                    });
            });
    }
}

void WaylandWindowServer::deliverLocal(const std::shared_ptr<Window>& window, Event event) {
    // The window gets the event before the core updates where the pointer is. Keys pass through
    // here as well, and the movesPointer test keeps them out of that update.
    mCore.deliver(window, event);
    // Our windows hear of the pointer only while it is over them: leaving one is its move out.
    if (WindowServerCore::movesPointer(event.type))
        mCore.pointerMoved(event, event.type == EventType::mouseExited ? 0 : window->windowNumber(),
                           orderedWindows(), isActive());
}

Cancellable WaylandWindowServer::addGlobalMonitor(std::uint64_t mask,
                                                  std::function<void(const Event&)> handler) {
    return mCore.addGlobalMonitor(mask, std::move(handler));
}

Cancellable
WaylandWindowServer::addLocalMonitor(std::uint64_t mask,
                                     std::function<std::optional<Event>(const Event&)> handler) {
    return mCore.addLocalMonitor(mask, std::move(handler));
}

Point WaylandWindowServer::mouseLocation() const {
    // The last position known from our own surfaces; it stays put while the pointer is over other
    // applications.
    return mImpl->pointerGlobal;
}

void WaylandWindowServer::setCursor(Cursor cursor) {
    // Remembered even when it cannot be shown yet: the next pointerEnter applies it.
    mImpl->cursor = cursor;
    mImpl->applyCursor();
    // The call may come from outside event handling, so the request is sent now instead of waiting
    // for the next flush.
    if (!mImpl->lost) wl_display_flush(mImpl->display);
}

void WaylandWindowServer::hideCursor() {
    // Hides are counted and only the first one changes the picture: after two hides, one unhide
    // leaves the pointer hidden and the second shows it.
    if (mImpl->cursorHidden++ == 0) setCursor(mImpl->cursor);
}

void WaylandWindowServer::unhideCursor() {
    // An unhide without a matching hide is ignored, so the count stays at zero or above.
    if (mImpl->cursorHidden > 0 && --mImpl->cursorHidden == 0) setCursor(mImpl->cursor);
}

} // namespace tessaly::platform
