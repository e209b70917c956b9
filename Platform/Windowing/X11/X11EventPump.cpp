#include "Platform/Windowing/X11/X11WindowServerImpl.hpp"

namespace tessaly::platform {

// ---- Events -----------------------------------------------------------------------------------

void X11WindowServer::schedulePump() {
    std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(shared_from_this());
    mLoop->async([weak] {
        if (auto self = weak.lock()) self->pump();
    });
}

void X11WindowServer::processPendingEvents() {
    XSync(mImpl->display, False);
    pump();
    sync();
    // A round trip, so the X server has carried out every request of ours before another client
    // looks: a flush only sends them, and the server may serve that client first.
    XSync(mImpl->display, False);
}

namespace {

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
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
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
            if (kind == XI_RawButtonPress || kind == XI_RawButtonRelease || kind == XI_RawMotion) {
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                std::optional<EventType> type;
                if (kind == XI_RawMotion) type = EventType::mouseMoved;
                else if (raw->detail == 1) type = kind == XI_RawButtonPress ? EventType::leftMouseDown : EventType::leftMouseUp;
                else if (raw->detail == 3) type = kind == XI_RawButtonPress ? EventType::rightMouseDown : EventType::rightMouseUp;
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
            // A compositing manager started or stopped.
            refreshCompositing(true);
            continue;
        }
        switch (event.type) {
        case PropertyNotify:
            impl.properties.erase(event.xproperty.window);
            // The window manager minimised or restored a window of ours.
            if ((event.xproperty.atom == impl.atoms[x11::kWmState] || event.xproperty.atom == impl.atoms[x11::kState]) &&
                impl.entryFor(event.xproperty.window))
                followWindowState(event.xproperty.window, std::nullopt);
            // A compositing manager announcing (or dropping) its blur behind windows.
            if (event.xproperty.window == impl.root && event.xproperty.atom == impl.atoms[x11::kBlurBehind])
                refreshCompositing(true);
            // A new desktop picture: the weather drawn over it behind the windows takes it up.
            if (event.xproperty.window == impl.root && !impl.compositing &&
                event.xproperty.atom == XInternAtom(display, "_XROOTPMAP_ID", False))
                mApplicationCenter->post(std::string(WorkspaceNotifications::kDesktopAbilitiesDidChange));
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
        case UnmapNotify:
            if (impl.entryFor(event.xunmap.window)) followWindowState(event.xunmap.window, event.xunmap.serial);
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
                    followWindowState(subject, event.xmap.serial);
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
                    converted.type = EventType::scrollWheel;
                    converted.scrollingDeltaY = button.button == 4 ? 1 : button.button == 5 ? -1 : 0;
                    converted.scrollingDeltaX = button.button == 6 ? 1 : button.button == 7 ? -1 : 0;
                } else {
                    break;
                }
                converted.clickCount = 1;
                // X11 numbers the buttons left 1, middle 2, right 3; events say 0, 2 and 1.
                converted.buttonNumber = button.button == 1 ? 0 : button.button == 3 ? 1 : button.button == 2 ? 2 : 0;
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
                char text[32] = {};
                KeySym symbol = 0;
                const int length = XLookupString(&key, text, sizeof text - 1, &symbol, nullptr);
                converted.keyCode = keyCodeForKeySymbol(symbol, key.keycode);
                converted.characters = std::string(text, std::size_t(std::max(length, 0)));
                key.state &= ~unsigned(ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
                const int plain = XLookupString(&key, text, sizeof text - 1, &symbol, nullptr);
                converted.charactersIgnoringModifiers = std::string(text, std::size_t(std::max(plain, 0)));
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

void X11WindowServer::becameViewable(::Window xid) {
    auto* entry = mImpl->entryFor(xid);
    if (!entry || entry->viewable) return;
    entry->viewable = true;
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
    case Cursor::openHand: shape = XC_hand1; break;
    case Cursor::closedHand: shape = XC_fleur; break;
    default: break;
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
