#include "Platform/Windowing/X11/X11WindowServerImpl.hpp"

#include "Platform/Foundation/Characters.hpp"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <clocale>
#include <utility>

namespace tessaly::platform {

// ---- Events -----------------------------------------------------------------------------------

void X11WindowServer::schedulePump() {
    std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(shared_from_this());
    mLoop->async([weak] {
        if (auto self = weak.lock()) self->pump();
    });
}

void X11WindowServer::processPendingEvents() {
    if (mImpl->lost) return;
    XSync(mImpl->display, False);
    pump();
    sync();
    // A round trip, so the X server has carried out every request of ours before another client
    // looks: a flush only sends them, and the server may serve that client first.
    XSync(mImpl->display, False);
}

// ---- Keyboard input ------------------------------------------------------------------------------

void X11WindowServer::Impl::chooseInputMethodLocale() {
    // Xlib's input methods (the built-in one with dead keys and Compose, or a server such as
    // IBus named by XMODIFIERS) work in the character set of the locale. Text here is UTF-8
    // throughout, so a locale without one of its own (C, POSIX) takes C.UTF-8 for characters.
    // Set while the connection is made, as the process starts: the locale is the whole
    // process's, and changing it later would race with threads that read it.
    const char* current = std::setlocale(LC_CTYPE, "");
    const std::string ctype = current ? current : "C";
    if (ctype == "C" || ctype == "POSIX" || !XSupportsLocale()) {
        if (!std::setlocale(LC_CTYPE, "C.UTF-8") || !XSupportsLocale()) std::setlocale(LC_CTYPE, "C");
    }
    if (!XSetLocaleModifiers("")) XSetLocaleModifiers("@im=none");
    inputMethodPending = true;
}

void X11WindowServer::Impl::openInputMethod() {
    if (!std::exchange(inputMethodPending, false) || lost) return;
    inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
    if (!inputMethod) {
        // The input method server named by XMODIFIERS is not running: Xlib's own still composes.
        XSetLocaleModifiers("@im=none");
        inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
    }
    if (!inputMethod) {
        x11::log().info("no X input method for this locale: keys are read without dead keys or Compose");
        return;
    }
    // An input method server that goes away takes its contexts with it.
    XIMCallback destroyed{reinterpret_cast<XPointer>(this), [](XIM, XPointer data, XPointer) {
                              auto* self = reinterpret_cast<Impl*>(data);
                              self->inputMethod = nullptr;
                              self->inputContexts.clear();
                          }};
    XSetIMValues(inputMethod, XNDestroyCallback, &destroyed, nullptr);
}

XIC X11WindowServer::Impl::inputContextFor(::Window xid) {
    if (!inputMethod) return nullptr;
    if (const auto found = inputContexts.find(xid); found != inputContexts.end()) return found->second;
    // Text comes whole (no preedit drawn in our windows): the composing state stays with the
    // input method.
    XIC context = nullptr;
    for (const XIMStyle style : {XIMStyle(XIMPreeditNothing | XIMStatusNothing), XIMStyle(XIMPreeditNone | XIMStatusNone)}) {
        context = XCreateIC(inputMethod, XNInputStyle, style, XNClientWindow, xid, XNFocusWindow, xid, nullptr);
        if (context) break;
    }
    if (!context) return nullptr;
    // The input method may need events of its own from the window.
    unsigned long wanted = 0;
    if (!XGetICValues(context, XNFilterEvents, &wanted, nullptr) && wanted) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, xid, &attributes))
            XSelectInput(display, xid, attributes.your_event_mask | long(wanted));
    }
    XSetICFocus(context);
    inputContexts[xid] = context;
    return context;
}

void X11WindowServer::Impl::dropInputContext(::Window xid) {
    const auto found = inputContexts.find(xid);
    if (found == inputContexts.end()) return;
    XDestroyIC(found->second);
    inputContexts.erase(found);
}

namespace {

// The text of a key symbol (UTF-8), empty for symbols that type none. Covers the symbols that
// name a Unicode character directly, Latin-1 and the control keys that have a character; other
// legacy symbols are left to the input method's text.
std::string textOfKeySymbol(KeySym symbol) {
    std::uint32_t code = 0;
    if ((symbol >= 0x20 && symbol <= 0x7e) || (symbol >= 0xa0 && symbol <= 0xff)) code = std::uint32_t(symbol);
    else if (symbol >= 0x01000100 && symbol <= 0x0110ffff) code = std::uint32_t(symbol - 0x01000000);
    else if (symbol >= XK_KP_0 && symbol <= XK_KP_9) code = std::uint32_t('0' + (symbol - XK_KP_0));
    else switch (symbol) {
        case XK_Return: case XK_KP_Enter: return "\r";
        case XK_Tab: case XK_ISO_Left_Tab: return "\t";
        case XK_BackSpace: return "\x7f";
        case XK_Escape: return "\x1b";
        case XK_KP_Space: return " ";
        case XK_KP_Add: return "+";
        case XK_KP_Subtract: return "-";
        case XK_KP_Multiply: return "*";
        case XK_KP_Divide: return "/";
        case XK_KP_Decimal: return ".";
        case XK_KP_Equal: return "=";
        default: return {};
        }
    return Characters::utf8(code);
}

// The smooth-scroll axes device `device` declares (XInput 2.1 scroll classes).
std::vector<ScrollValuators::Axis> scrollAxesOf(Display* display, int device) {
    std::vector<ScrollValuators::Axis> axes;
    int count = 0;
    XIDeviceInfo* info = XIQueryDevice(display, device, &count);
    if (!info) return axes;
    std::map<int, bool> relative;
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < info[i].num_classes; ++c)
            if (info[i].classes[c]->type == XIValuatorClass) {
                const auto* valuator = reinterpret_cast<const XIValuatorClassInfo*>(info[i].classes[c]);
                relative[valuator->number] = valuator->mode == XIModeRelative;
            }
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < info[i].num_classes; ++c)
            if (info[i].classes[c]->type == XIScrollClass) {
                const auto* scroll = reinterpret_cast<const XIScrollClassInfo*>(info[i].classes[c]);
                axes.push_back({.number = scroll->number,
                                .direction = scroll->scroll_type == XIScrollTypeVertical ? ScrollValuators::Direction::vertical
                                                                                         : ScrollValuators::Direction::horizontal,
                                .increment = scroll->increment,
                                .relative = relative[scroll->number]});
            }
    XIFreeDeviceInfo(info);
    return axes;
}

bool isLatinKeySymbol(KeySym symbol) { return symbol >= 0x20 && symbol <= 0x7e; }

std::uint32_t modifiersOf(unsigned state) {
    std::uint32_t flags = 0;
    if (state & ShiftMask) flags |= ModifierFlags::kShift;
    if (state & ControlMask) flags |= ModifierFlags::kControl;
    if (state & Mod1Mask) flags |= ModifierFlags::kOption;
    if (state & Mod4Mask) flags |= ModifierFlags::kCommand;
    if (state & LockMask) flags |= ModifierFlags::kCapsLock;
    return flags;
}

} // namespace

void X11WindowServer::pump() {
    auto& impl = *mImpl;
    Display* display = impl.display;
    const auto keep = shared_from_this();
    impl.queuedPumpPosted = false;
    KeySym lastSymbol = NoSymbol;
    // The text a key press types, as the input method (or the keyboard map, without one) gives
    // it for every modifier held; the symbol it names goes to `lastSymbol`.
    const auto typedText = [&](XKeyEvent& key) -> std::string {
        lastSymbol = NoSymbol;
        if (key.type == KeyPress)
            if (XIC context = impl.inputContextFor(key.window)) {
                std::string text(64, '\0');
                Status status = 0;
                int length = Xutf8LookupString(context, &key, text.data(), int(text.size()), &lastSymbol, &status);
                if (status == XBufferOverflow) {
                    text.assign(std::size_t(length) + 1, '\0');
                    length = Xutf8LookupString(context, &key, text.data(), int(text.size()), &lastSymbol, &status);
                }
                if (status != XLookupKeySym && status != XLookupBoth) lastSymbol = NoSymbol;
                if (status != XLookupChars && status != XLookupBoth) return {};
                text.resize(std::size_t(std::max(length, 0)));
                return text;
            }
        char ignored[32] = {};
        XKeyEvent plain = key;
        plain.state &= ~unsigned(ControlMask);
        XLookupString(&plain, ignored, sizeof ignored - 1, &lastSymbol, nullptr);
        return textOfKeySymbol(lastSymbol);
    };
    while (!impl.lost && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (impl.listed && impl.changesWindowList(event)) impl.listed.reset();
        // The input method sees key events first, with the window's context focused: a dead key
        // or a Compose sequence is taken here, and its character comes with a later press.
        if ((event.type == KeyPress || event.type == FocusIn) && impl.entryFor(event.xany.window)) {
            // A key pressed before the input method was opened opens it first: the key is
            // composed as every later one. Focus alone waits for the window's first frame.
            if (event.type == KeyPress) impl.openInputMethod();
            impl.inputContextFor(event.xany.window);
        }
        if (event.type == FocusIn || event.type == FocusOut)
            if (const auto found = impl.inputContexts.find(event.xfocus.window); found != impl.inputContexts.end()) {
                if (event.type == FocusIn) XSetICFocus(found->second);
                else XUnsetICFocus(found->second);
            }
        if (XFilterEvent(&event, None)) continue;
        if (impl.handleEmbeddedIconEvent(event)) continue;
        if (event.type == impl.randrEventBase + RRScreenChangeNotify ||
            event.type == impl.randrEventBase + RRNotify) {
            XRRUpdateConfiguration(&event);
            refreshScreens(true);
            continue;
        }
        if (event.type == GenericEvent && event.xcookie.extension == impl.xiOpcode) {
            if (!XGetEventData(display, &event.xcookie)) continue;
            const int kind = event.xcookie.evtype;
            impl.pointerKnown = false;
            // Devices came or went: their scroll axes are asked again.
            if (kind == XI_HierarchyChanged) impl.scrollValuators.forget();
            if (kind == XI_RawButtonPress || kind == XI_RawButtonRelease || kind == XI_RawMotion) {
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                if (kind == XI_RawMotion && !(raw->flags & XIPointerEmulated)) scrollSmoothly(raw);
                if (kind == XI_RawButtonPress) impl.rawPressTime = raw->time;
                std::optional<EventType> type;
                if (kind == XI_RawMotion) type = EventType::mouseMoved;
                else if (raw->detail == 1) type = kind == XI_RawButtonPress ? EventType::leftMouseDown : EventType::leftMouseUp;
                else if (raw->detail == 3) type = kind == XI_RawButtonPress ? EventType::rightMouseDown : EventType::rightMouseUp;
                // A motion with another one queued behind it is passed over: each global event
                // asks the server where the pointer is and which window is under it, round trips
                // a fast drag would otherwise make for every step of the pointer.
                if (type == EventType::mouseMoved && XEventsQueued(display, QueuedAlready) > 0) {
                    XEvent next;
                    XPeekEvent(display, &next);
                    if (next.type == GenericEvent && next.xcookie.extension == impl.xiOpcode &&
                        next.xcookie.evtype == XI_RawMotion)
                        type.reset();
                }
                if (type) {
                    Event global;
                    global.type = *type;
                    global.timestamp = mLoop->now();
                    if (mCore.hasGlobalMonitor(*type)) {
                        global.globalLocation = mouseLocation();
                        global.locationInWindow = global.globalLocation;
                        global.clickCount = type == EventType::mouseMoved ? 0 : 1;
                        deliverGlobal(global);
                    }
                }
            }
            XFreeEventData(display, &event.xcookie);
            continue;
        }
        if (event.type == impl.fixesEventBase + XFixesSelectionNotify) {
            // A settings manager, or a compositing manager, started or stopped.
            if (reinterpret_cast<const XFixesSelectionNotifyEvent&>(event).selection == impl.xsettingsSelection) {
                impl.readDoubleClickSettings(*mLoop);
                mApplicationCenter->post(std::string(WorkspaceNotifications::kDesktopSettingsDidChange));
            } else
                refreshCompositing(true);
            continue;
        }
        switch (event.type) {
        case PropertyNotify:
            impl.properties.erase(event.xproperty.window);
            // The settings manager changed a setting (the user set another double-click time).
            if (event.xproperty.window == impl.xsettingsOwner && event.xproperty.atom == impl.xsettingsProperty) {
                impl.readDoubleClickSettings(*mLoop);
                mApplicationCenter->post(std::string(WorkspaceNotifications::kDesktopSettingsDidChange));
                break;
            }
            // The window manager minimised or restored a window of ours.
            if ((event.xproperty.atom == impl.atoms[x11::kWmState] || event.xproperty.atom == impl.atoms[x11::kState]) &&
                impl.entryFor(event.xproperty.window))
            {
                followWindowState(event.xproperty.window, std::nullopt);
                if (event.xproperty.atom == impl.atoms[x11::kState]) followManagedState(event.xproperty.window);
            }
            // A compositing manager announcing (or dropping) its blur behind windows.
            if (event.xproperty.window == impl.root && event.xproperty.atom == impl.atoms[x11::kBlurBehind])
                refreshCompositing(true);
            // A new desktop picture: read on a thread, and said (kDesktopPicturesDidChange) once
            // its file is there. Read again even where the id is the one read before: a setter
            // may draw a new picture into the pixmap it published.
            if (event.xproperty.window == impl.root && event.xproperty.atom == XInternAtom(display, "_XROOTPMAP_ID", False))
                readRootPicturesAhead(RootReading::again);
            // The desktop's resources hold its scale.
            if (event.xproperty.window == impl.root &&
                (event.xproperty.atom == XA_RESOURCE_MANAGER || X11Desktop::isWorkAreaProperty(display, event.xproperty.atom)))
                refreshScreens(true);
            // Another application coming forward is said on the workspace centre.
            if (event.xproperty.window == impl.root && event.xproperty.atom == impl.atoms[x11::kActiveWindow])
                if (const auto front = frontmostApplication(); front && front->processIdentifier != processIdentifier())
                    mWorkspaceCenter->post(std::string(WorkspaceNotifications::kDidActivateApplication), this,
                                           {{"processIdentifier", std::int64_t(front->processIdentifier)},
                                            {"bundleIdentifier", front->bundleIdentifier},
                                            {"localizedName", front->localizedName}});
            break;
        case DestroyNotify:
            impl.properties.erase(event.xdestroywindow.window);
            break;
        case FocusIn:
            // The window manager (or a click) gave one of our windows the keyboard: it is the key
            // window now, the one Close Window and the key equivalents act on.
            if (event.xfocus.mode != NotifyGrab && event.xfocus.mode != NotifyUngrab &&
                event.xfocus.detail != NotifyPointer && event.xfocus.detail != NotifyInferior)
                if (auto* entry = impl.entryFor(event.xfocus.window))
                    if (const auto window = entry->window.lock(); window && window->isVisible() && !mCore.isKey(*window))
                        mCore.makeKey(*window);
            break;
        case MappingNotify:
            // Another keyboard layout (or modifier map): keys are read by the new one.
            XRefreshKeyboardMapping(&event.xmapping);
            break;
        case ClientMessage: {
            if (event.xclient.message_type != impl.atoms[x11::kProtocols] || event.xclient.format != 32) break;
            const Atom protocol = Atom(event.xclient.data.l[0]);
            if (protocol == impl.atoms[x11::kPing]) {
                // The window manager asks whether we still answer (EWMH _NET_WM_PING), about one
                // of our windows. Our reply goes to the root, whose children we listen to: it comes
                // back here addressed to the root, and is never answered again.
                if (event.xclient.window == impl.root || !impl.entryFor(event.xclient.window)) break;
                XEvent reply = event;
                reply.xclient.window = impl.root;
                XSendEvent(display, impl.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
                XFlush(display);
            } else if (protocol == impl.atoms[x11::kDeleteWindow]) {
                // The window manager's close (its button, Alt+F4, _NET_CLOSE_WINDOW, a task
                // list): the window closes, or hides, as its own close would have it.
                if (auto* entry = impl.entryFor(event.xclient.window))
                    if (const auto window = entry->window.lock()) window->performClose();
            }
            break;
        }
        case UnmapNotify:
            if (impl.entryFor(event.xunmap.window))
                followWindowState(event.xunmap.window,
                                  MapChange{.serial = event.xunmap.serial, .mapped = false});
            break;
        case Expose: {
            if (auto* entry = impl.entryFor(event.xexpose.window)) {
                becameViewable(event.xexpose.window);
                entry->exposed = false;
                entry->dirty = true;
                scheduleSync();
            }
            break;
        }
        case MapNotify:
        case ConfigureNotify: {
            if (event.type == ConfigureNotify && event.xconfigure.window == impl.root) {
                XRRUpdateConfiguration(&event); // Xlib's idea of the root's size
                refreshScreens(true);
                break;
            }
            // Another window came up or moved in the stack: ours above or below everything go
            // back to their places when no window manager keeps them there.
            const ::Window subject = event.type == MapNotify ? event.xmap.window : event.xconfigure.window;
            if (event.type == ConfigureNotify && event.xconfigure.event == subject) {
                followWindowManager(subject);
                break;
            }
            if (event.type == ConfigureNotify && event.xconfigure.event != impl.root) break;
            if (auto* entry = impl.entryFor(subject)) {
                if (event.type == MapNotify) {
                    // Shown: its contents go out now, whether or not an Expose follows (and
                    // whatever order the two come in).
                    if (entry->mapped && !entry->iconic && !entry->viewable) {
                        becameViewable(subject);
                        entry->dirty = true;
                        scheduleSync();
                    }
                    followWindowState(subject,
                                      MapChange{.serial = event.xmap.serial, .mapped = true});
                }
                break;
            }
            // Another client's window above ours: where our band must stand has changed.
            impl.needsRestack = true;
            scheduleSync();
            break;
        }
        case ButtonPress:
        case ButtonRelease:
        case MotionNotify:
        case EnterNotify:
        case LeaveNotify:
        case KeyPress:
        case KeyRelease: {
            const ::Window xid = event.xany.window;
            auto* entry = impl.entryFor(xid);
            if (!entry) break;
            const auto window = entry->window.lock();
            if (!window) break;
            Event converted;
            converted.timestamp = mLoop->now();
            converted.window = window;
            converted.windowNumber = window->windowNumber();
            int x = 0, y = 0, rootX = 0, rootY = 0;
            unsigned state = 0;
            if (event.type == ButtonPress || event.type == ButtonRelease) {
                const auto& button = event.xbutton;
                x = button.x, y = button.y, rootX = button.x_root, rootY = button.y_root, state = button.state;
                const bool down = event.type == ButtonPress;
                if (button.button == 1) converted.type = down ? EventType::leftMouseDown : EventType::leftMouseUp;
                else if (button.button == 3) converted.type = down ? EventType::rightMouseDown : EventType::rightMouseUp;
                else if (button.button == 2) converted.type = down ? EventType::otherMouseDown : EventType::otherMouseUp;
                else if (button.button >= 4 && button.button <= 7 && down) {
                    // The server's emulation of a smooth scroll that has scrolled already.
                    if (impl.smoothScrollTime != 0 && button.time == impl.smoothScrollTime) break;
                    // A wheel's notch (4 up, 5 down, 6 left, 7 right): one step, in notches.
                    converted.type = EventType::scrollWheel;
                    converted.scrollingDeltaY = button.button == 4 ? 1 : button.button == 5 ? -1 : 0;
                    converted.scrollingDeltaX = button.button == 6 ? 1 : button.button == 7 ? -1 : 0;
                    converted.hasPreciseScrollingDeltas = false;
                } else {
                    break;
                }
                // X11 numbers the buttons left 1, middle 2, right 3; events say 0, 2 and 1.
                converted.buttonNumber = button.button == 1 ? 0 : button.button == 3 ? 1 : button.button == 2 ? 2 : 0;
                if (converted.type != EventType::scrollWheel) {
                    // Counted on the server's clock (milliseconds), when the press was made,
                    // however late this turn reads it.
                    const Point at{double(button.x_root) / impl.scale, double(button.y_root) / impl.scale};
                    converted.clickCount = down ? impl.clicks.press(converted.buttonNumber, window->windowNumber(), at,
                                                                    double(button.time) / 1000.0)
                                                : impl.clicks.count();
                }
            } else if (event.type == MotionNotify) {
                const auto& motion = event.xmotion;
                x = motion.x, y = motion.y, rootX = motion.x_root, rootY = motion.y_root, state = motion.state;
                converted.type = (state & Button1Mask) ? EventType::leftMouseDragged
                                 : (state & Button3Mask) ? EventType::rightMouseDragged
                                 : (state & Button2Mask) ? EventType::otherMouseDragged
                                                         : EventType::mouseMoved;
            } else if (event.type == EnterNotify || event.type == LeaveNotify) {
                const auto& crossing = event.xcrossing;
                x = crossing.x, y = crossing.y, rootX = crossing.x_root, rootY = crossing.y_root;
                state = crossing.state;
                converted.type = event.type == EnterNotify ? EventType::mouseEntered : EventType::mouseExited;
            } else {
                auto& key = event.xkey;
                x = key.x, y = key.y, rootX = key.x_root, rootY = key.y_root, state = key.state;
                converted.type = event.type == KeyPress ? EventType::keyDown : EventType::keyUp;
                converted.characters = typedText(key);
                // The key symbol carries Shift, Caps Lock and the layout's level (AltGr); Control
                // only ever changes the text (into control characters), never the symbol.
                XKeyEvent plain = key;
                plain.state &= ~unsigned(ControlMask);
                char ignored[32] = {};
                KeySym symbol = NoSymbol;
                XLookupString(&plain, ignored, sizeof ignored - 1, &symbol, nullptr);
                if (symbol == NoSymbol) symbol = lastSymbol;
                // Shortcuts of a layout without Latin letters (Control+C on a Cyrillic one) are
                // the keys' Latin symbols, as every desktop toolkit reads them.
                if ((state & (ControlMask | Mod4Mask)) && !isLatinKeySymbol(symbol) && !IsModifierKey(symbol)) {
                    const KeySym latin = XkbKeycodeToKeysym(display, KeyCode(key.keycode), 0, (state & ShiftMask) ? 1 : 0);
                    if (isLatinKeySymbol(latin)) symbol = latin;
                }
                converted.keyCode = keyCodeForKeySymbol(symbol, key.keycode);
                converted.charactersIgnoringModifiers = textOfKeySymbol(symbol);
                if (converted.charactersIgnoringModifiers.empty()) converted.charactersIgnoringModifiers = converted.characters;
                // With Control or Super held a key types nothing: it is a shortcut, read by its symbol.
                if (state & (ControlMask | Mod4Mask)) converted.characters = converted.charactersIgnoringModifiers;
            }
            converted.modifierFlags = modifiersOf(state);
            converted.globalLocation = impl.globalFromRoot(rootX, rootY);
            const Rect frame = window->frame();
            converted.locationInWindow = {x / impl.scale, frame.height - y / impl.scale};
            impl.pointer = converted.globalLocation;
            impl.pointerKnown = true;
            deliverLocal(window, converted);
            break;
        }
        default: break;
        }
    }
    {
        std::lock_guard lock(impl.mutex);
        impl.pumpPosted = false;
    }
    impl.readDone.notify_all();
}

void X11WindowServer::scrollSmoothly(const void* event) {
    auto& impl = *mImpl;
    const auto& raw = *static_cast<const XIRawEvent*>(event);
    if (!impl.scrollValuators.knows(raw.sourceid))
        impl.scrollValuators.setAxes(raw.sourceid, scrollAxesOf(impl.display, raw.sourceid));
    std::vector<ScrollValuators::Value> values;
    const double* value = raw.raw_values;
    for (int number = 0; number < raw.valuators.mask_len * 8; ++number)
        if (XIMaskIsSet(raw.valuators.mask, number)) values.push_back({number, *value++});
    const auto notches = impl.scrollValuators.scrolled(raw.sourceid, values);
    if (!notches) return;
    // The wheel presses the server makes of this motion, sent at its time, scroll no more.
    impl.smoothScrollTime = raw.time;
    ::Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned state = 0;
    if (!XQueryPointer(impl.display, impl.root, &rootReturn, &child, &rootX, &rootY, &x, &y, &state)) return;
    const Point global = impl.globalFromRoot(rootX, rootY);
    const auto found = impl.hosted.find(windowNumberAt(global));
    if (found == impl.hosted.end()) return;
    const auto window = found->second.window.lock();
    if (!window) return;
    Event scroll;
    scroll.type = EventType::scrollWheel;
    scroll.timestamp = mLoop->now();
    scroll.window = window;
    scroll.windowNumber = window->windowNumber();
    // In notches, as a wheel's: up and left positive.
    scroll.scrollingDeltaX = -notches->x;
    scroll.scrollingDeltaY = -notches->y;
    scroll.hasPreciseScrollingDeltas = false;
    scroll.modifierFlags = modifiersOf(state);
    scroll.globalLocation = global;
    const Rect frame = window->frame();
    scroll.locationInWindow = {global.x - frame.x, global.y - frame.y};
    deliverLocal(window, scroll);
}

void X11WindowServer::becameViewable(::Window xid) {
    auto* entry = mImpl->entryFor(xid);
    if (!entry || entry->viewable) return;
    entry->viewable = true;
    // The input method opens once the first ordinary window (one that can be main, not a panel
    // or an overlay) has its first frame out: that frame goes out on the sync asked for here,
    // before the turn that opens the method.
    if (const auto window = entry->window.lock(); window && window->canBecomeMain() && mImpl->inputMethodPending) {
        scheduleSync();
        std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(shared_from_this());
        mLoop->async([weak] {
            if (auto self = weak.lock()) self->mImpl->openInputMethod();
        });
    }
    // A compositing manager starts watching a window for damage a moment after it is mapped and
    // shows nothing until it sees some: the whole window goes once more then.
    std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(shared_from_this());
    const auto number = std::int64_t(xid);
    mLoop->after(0.2, [weak, number] {
        auto self = weak.lock();
        if (!self) return;
        if (auto* again = self->mImpl->entryFor(::Window(number)); again && again->viewable) {
            again->exposed = false;
            again->dirty = true;
            self->sync();
        }
    });
}

void X11WindowServer::deliverLocal(const std::shared_ptr<Window>& window, Event event) {
    mCore.deliver(window, event);
    // Our windows hear of the pointer only while it is over them: leaving one is its move out.
    if (WindowServerCore::movesPointer(event.type))
        mCore.pointerMoved(event, event.type == EventType::mouseExited ? 0 : window->windowNumber(),
                           orderedWindows(), isActive());
}

void X11WindowServer::deliverGlobal(const Event& event) {
    // Events that our own windows take are not other applications' events.
    const auto number = windowNumberAt(event.globalLocation);
    if (number != 0 && mImpl->hosted.count(number)) return;
    // A press on another application's window that takes the keyboard: a window of ours that
    // closes for it leaves the keyboard to that window (giveFocusBack).
    if (number != 0 && (event.type == EventType::leftMouseDown || event.type == EventType::rightMouseDown))
        if (const auto list = windowList({.onScreenOnly = true}))
            for (const auto& info : *list)
                if (info.number == number) {
                    const auto layer = info.layer.value_or(WindowLevel::kNormal);
                    if (layer >= WindowLevel::kNormal && layer < WindowLevel::kDock)
                        mImpl->otherWindowPress = {.window = ::Window(number),
                                                   .time = mImpl->rawPressTime,
                                                   .came = std::chrono::steady_clock::now()};
                    break;
                }
    mCore.deliverGlobal(event);
}

Cancellable X11WindowServer::addGlobalMonitor(std::uint64_t mask, std::function<void(const Event&)> handler) {
    return mCore.addGlobalMonitor(mask, std::move(handler));
}

Cancellable X11WindowServer::addLocalMonitor(std::uint64_t mask,
                                             std::function<std::optional<Event>(const Event&)> handler) {
    return mCore.addLocalMonitor(mask, std::move(handler));
}

Point X11WindowServer::mouseLocation() const {
    auto& impl = *mImpl;
    if (!impl.pointerKnown || impl.xiOpcode < 0) {
        ::Window rootReturn = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        if (XQueryPointer(impl.display, impl.root, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask)) {
            impl.pointer = impl.globalFromRoot(rootX, rootY);
            // Raw motion events say when the pointer moves again.
            impl.pointerKnown = impl.xiOpcode >= 0;
        }
    }
    return impl.pointer;
}

void X11WindowServer::setCursor(Cursor cursor) {
    auto& impl = *mImpl;
    impl.cursor = cursor;
    unsigned shape = XC_left_ptr;
    switch (cursor) {
    case Cursor::arrow: break;
    case Cursor::iBeam: shape = XC_xterm; break;
    case Cursor::pointingHand: shape = XC_hand2; break;
    case Cursor::openHand: shape = XC_hand1; break;
    case Cursor::closedHand: shape = XC_fleur; break;
    case Cursor::crosshair: shape = XC_crosshair; break;
    case Cursor::resizeLeftRight: shape = XC_sb_h_double_arrow; break;
    case Cursor::resizeUpDown: shape = XC_sb_v_double_arrow; break;
    case Cursor::operationNotAllowed: shape = XC_X_cursor; break;
    }
    const ::Cursor x = XCreateFontCursor(impl.display, shape);
    for (const auto& [number, entry] : impl.hosted) XDefineCursor(impl.display, entry.xid, x);
    XFreeCursor(impl.display, x);
    XFlush(impl.display);
}

void X11WindowServer::hideCursor() {
    if (mImpl->cursorHidden++ == 0) {
        XFixesHideCursor(mImpl->display, mImpl->root);
        XFlush(mImpl->display);
    }
}

void X11WindowServer::unhideCursor() {
    if (mImpl->cursorHidden > 0 && --mImpl->cursorHidden == 0) {
        XFixesShowCursor(mImpl->display, mImpl->root);
        XFlush(mImpl->display);
    }
}

} // namespace tessaly::platform
