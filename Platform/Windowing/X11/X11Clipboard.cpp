/*
 * Offers and reads the X selections as text over a display connection of its own, driven by one
 * thread. Callers store text or draw a read id under the mutex, queue a command and wake the
 * thread through a pipe. The thread answers other clients from `owned`; for a read it asks the
 * selection's owner to convert the text, collects it from a window property and publishes it under
 * its id, for which `string` waits. The connection belongs to the thread from the end of `make`
 * until the destructor has joined it.
 */
#include "Platform/Windowing/X11/X11Clipboard.hpp"
#include "Platform/Windowing/X11/X11Connection.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaly::platform {

namespace {

// Seconds that `string` waits for a whole read, pieces included, so an owner that does not answer
// cannot block the caller for longer.
constexpr double kReadTimeout = 1.0;

// UTF-8 to ISO 8859-1 for the STRING target: characters beyond it become '?'.
std::string latin1(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The first byte tells the length. C3 A9 gives (3 << 6) | 0x29 = E9, which fits Latin-1;
        // three- and four-byte characters get a code above FF at once, so each becomes a single
        // '?'.
        std::uint32_t code = c;
        std::size_t length = 1;
        if (c >= 0xF0) code = 0x110000, length = 4;
        else if (c >= 0xE0) code = 0x10000, length = 3;
        else if (c >= 0xC0 && i + 1 < text.size()) code = ((c & 0x1F) << 6) | (text[i + 1] & 0x3F), length = 2;
        out += code < 0x100 ? char(code) : '?';
        // May step past the end when the last character is cut off, which ends the loop.
        i += length;
    }
    return out;
}

// A Latin-1 byte is also its character's code, so those from 80 on become two bytes: E9 turns into
// C3 A9.
std::string utf8FromLatin1(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) out += char(c);
        else out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

// The mutex guards `stopping`, `commands`, `owned`, `nextRead` and `result`, which both sides use.
// `reading` belongs to the thread and is touched without it. The atoms and the window are set
// before the thread starts and then stay as they are.
struct X11Clipboard::Impl {
    Display* display = nullptr;
    ::Window window = 0;
    Atom clipboard = 0, primary = XA_PRIMARY, targets = 0, utf8 = 0, text = 0, plain = 0, plainUtf8 = 0,
         incr = 0, property = 0, atomPair = 0, multiple = 0;
    // The thread polls the read end beside the X connection; other threads write to the second.
    // Both are non-blocking, so a full pipe does not hold up a writer and emptying it does not
    // hold up the reader.
    int wake[2] = {-1, -1};
    std::thread thread;

    std::mutex mutex;
    bool stopping = false;
    std::deque<std::function<void()>> commands;
    // What we own, by selection (0 clipboard, 1 primary); the thread answers requests from it.
    std::optional<std::string> owned[2];

    // The read in progress (on the thread).
    struct Read {
        std::uint64_t id = 0;
        Atom selection = 0;
        Atom target = 0;
        // Set when the owner announces that the text comes in pieces; from then on new values of
        // the property are taken as such.
        bool incremental = false;
        std::string data;
        // The type of the latest piece with content, which decides whether the collected bytes are
        // Latin-1.
        Atom type = 0;
    };
    // One read runs at a time, since they share one window property.
    std::optional<Read> reading;
    // Results of reads by id, for the waiting main thread.
    std::condition_variable answered;
    // Numbers the reads, so a result that comes after its caller gave up is not taken for the next
    // one's.
    std::uint64_t nextRead = 1;
    // The outer optional is empty while no result waits; an empty inner one says that the read
    // failed. A newer result replaces one that nobody fetched.
    std::optional<std::pair<std::uint64_t, std::optional<std::string>>> result;

    // Whatever is not the clipboard counts as primary, so `answer` checks the atom of a foreign
    // request first.
    int index(Atom selection) const { return selection == clipboard ? 0 : 1; }

    void post(std::function<void()> command) {
        {
            std::lock_guard lock(mutex);
            commands.push_back(std::move(command));
        }
        const char byte = 1;
        // The byte is sent after the lock is released, so the woken thread need not wait for it.
        // If the pipe is full the write fails without harm, as unread bytes already wake the
        // thread.
        if (wake[1] >= 0) (void)::write(wake[1], &byte, 1);
    }

    void run() {
        const int connection = ConnectionNumber(display);
        for (;;) {
            std::deque<std::function<void()>> batch;
            {
                std::lock_guard lock(mutex);
                // Checked before the commands are taken, so those still queued at shutdown are
                // dropped.
                if (stopping) return;
                batch.swap(commands);
            }
            // Run without the lock, because commands take the same non-recursive mutex themselves.
            for (auto& command : batch) command();
            XFlush(display);
            // Xlib may already have moved events from the socket into its own queue, for instance
            // while a command waited for a reply. Sleeping in poll without emptying that queue
            // could leave them unhandled.
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                handle(event);
            }
            XFlush(display);
            pollfd fds[2] = {{connection, POLLIN, 0}, {wake[0], POLLIN, 0}};
            // After an interruption by a signal `revents` is still 0, so the loop simply goes
            // round again. When the connection breaks the thread ends, and later reads run into
            // their timeout.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[0].revents & (POLLHUP | POLLERR)) return;
            char drain[64];
            // Several posts may have left several bytes, while one pass takes all their commands.
            // The bytes are removed before the queue is looked at again, so a command posted in
            // between is still found.
            if (fds[1].revents & POLLIN)
                while (::read(wake[0], drain, sizeof drain) > 0) {}
        }
    }

    void handle(const XEvent& event) {
        switch (event.type) {
        case SelectionRequest: answer(event.xselectionrequest); break;
        // Another client has taken the selection, so our text for it is dropped.
        case SelectionClear: {
            std::lock_guard lock(mutex);
            owned[index(event.xselectionclear.selection)].reset();
            break;
        }
        case SelectionNotify: received(event.xselection); break;
        // Deleting the property raises this event too, hence the test for a new value.
        case PropertyNotify:
            if (reading && reading->incremental && event.xproperty.atom == property &&
                event.xproperty.state == PropertyNewValue)
                readChunk();
            break;
        default: break;
        }
    }

    // Another client asks for our text.
    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // None means refusal. It stays so unless a branch below has written the property, and the
        // reply is sent either way, so the asking client is not left waiting.
        reply.property = None;
        // Old clients name no property: the target stands for it.
        const Atom into = request.property == None ? request.target : request.property;
        // Copied under the lock, so the text can be replaced meanwhile without disturbing this
        // answer.
        std::optional<std::string> value;
        {
            std::lock_guard lock(mutex);
            if (request.selection == clipboard || request.selection == primary) value = owned[index(request.selection)];
        }
        if (value) {
            if (request.target == targets) {
                // Xlib takes format 32 data as an array of longs, which is what Atom is, so the
                // list can be passed as it stands.
                const Atom offered[] = {targets, utf8, plainUtf8, text, XA_STRING, plain};
                XChangeProperty(display, request.requestor, into, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), int(std::size(offered)));
                reply.property = into;
            } else if (request.target == utf8 || request.target == plainUtf8 || request.target == text ||
                       request.target == XA_STRING || request.target == plain) {
                const bool narrow = request.target == XA_STRING || request.target == plain;
                const std::string bytes = narrow ? latin1(*value) : *value;
                // One property holds the text; a text too large for one request is not offered.
                // The largest request is BIG-REQUESTS' where the server has it (else that says 0),
                // in units of 4 bytes; the request's own fields take some of it.
                const auto units = std::size_t(std::max(XExtendedMaxRequestSize(display), XMaxRequestSize(display)));
                // If the server takes 65535 units, that is 262140 bytes, and a text of up to
                // 261115 bytes is sent. A longer one leaves the reply a refusal.
                if (bytes.size() + 1024 < units * 4) {
                    // TEXT leaves the encoding to the owner, so the property names the one used;
                    // the other targets are themselves the type.
                    const Atom type = request.target == text ? utf8 : request.target;
                    XChangeProperty(display, request.requestor, into, type, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
                    reply.property = into;
                }
            }
        }
        // Sent after the property is written, since the requestor reads it on this event. An empty
        // event mask delivers it to the client that created the window.
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    }

    // Ends the read and hands its outcome to the waiting caller; without a read it does nothing.
    // An empty value reports failure.
    void finish(std::optional<std::string> value) {
        if (!reading) return;
        const auto id = reading->id;
        reading.reset();
        {
            std::lock_guard lock(mutex);
            result = std::make_pair(id, std::move(value));
        }
        answered.notify_all();
    }

    void request(Atom selection, Atom target, std::uint64_t id) {
        reading = Read{.id = id, .selection = selection, .target = target, .incremental = false, .data = {}, .type = 0};
        // Removes what an abandoned read may have left, so it is not mistaken for the new answer.
        XDeleteProperty(display, window, property);
        XConvertSelection(display, selection, target, property, window, CurrentTime);
    }

    // Takes our property's value off the window: its type and bytes; none when it cannot be read.
    std::optional<std::pair<Atom, std::string>> takeProperty() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts units of 4 bytes and is large enough to take the value in one go. The
        // True deletes the property once read, which in a piecewise transfer also tells the owner
        // to send the next piece.
        if (XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, &type, &format,
                               &count, &after, &data) != Success)
            return std::nullopt;
        std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), count * (format / 8)) : "";
        if (data) XFree(data);
        return std::make_pair(type, std::move(bytes));
    }

    // The owner's answer: the text in our property, or none (then STRING is asked for once).
    void received(const XSelectionEvent& event) {
        if (!reading || event.selection != reading->selection) return;
        if (event.property == None) {
            // The second request keeps the id, so the caller waiting for the first still
            // recognises the result. A refusal of STRING as well ends the read.
            if (reading->target == utf8) request(reading->selection, XA_STRING, reading->id);
            else finish(std::nullopt);
            return;
        }
        // For an INCR answer this value merely announces the transfer and is not part of the text;
        // taking it off the window starts the pieces.
        auto value = takeProperty();
        if (!value) return finish(std::nullopt);
        // An INCR answer: the text comes in pieces, each announced by a new value of the property.
        if (value->first == incr) reading->incremental = true;
        else finish(value->first == XA_STRING ? utf8FromLatin1(value->second) : value->second);
    }

    void readChunk() {
        auto value = takeProperty();
        if (!value) return finish(std::nullopt);
        if (value->second.empty()) {
            // The empty piece ends the text.
            const bool narrow = reading->type == XA_STRING;
            // Taken out before `finish`, which clears `reading`.
            std::string text = std::move(reading->data);
            finish(narrow ? utf8FromLatin1(text) : text);
            return;
        }
        reading->type = value->first;
        reading->data += value->second;
    }
};

// An empty name opens the default display. Returns null when the display cannot be opened or the
// pipe cannot be made.
std::shared_ptr<X11Clipboard> X11Clipboard::make(const std::string& displayName) {
    auto impl = std::make_unique<Impl>();
    impl->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!impl->display) return nullptr;
    Display* display = impl->display;
    // Only its thread uses the connection once it runs; a broken one ends the thread (below).
    x11::watchConnection(display);
    XSetWindowAttributes attributes{};
    // Without this mask the window would get no PropertyNotify, and a text sent in pieces would
    // not get past its announcement.
    attributes.event_mask = PropertyChangeMask;
    impl->window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, InputOnly,
                                 CopyFromParent, CWEventMask, &attributes);
    const auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    impl->clipboard = atom("CLIPBOARD");
    impl->targets = atom("TARGETS");
    impl->utf8 = atom("UTF8_STRING");
    impl->text = atom("TEXT");
    impl->plain = atom("text/plain");
    impl->plainUtf8 = atom("text/plain;charset=utf-8");
    impl->incr = atom("INCR");
    impl->property = atom("TESSALY_SELECTION");
    XFlush(display);
    // Close-on-exec keeps the pipe out of child processes. On failure the display is closed by
    // hand, as the `Impl` does not do so itself.
    if (pipe2(impl->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        x11::forgetConnection(display);
        XCloseDisplay(display);
        return nullptr;
    }
    auto clipboard = std::make_shared<X11Clipboard>(std::move(impl));
    // The thread may use the plain pointer because the destructor joins it before the `Impl` goes.
    auto* raw = clipboard->mImpl.get();
    raw->thread = std::thread([raw] { raw->run(); });
    return clipboard;
}

X11Clipboard::X11Clipboard(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

X11Clipboard::~X11Clipboard() {
    auto& impl = *mImpl;
    {
        std::lock_guard lock(impl.mutex);
        impl.stopping = true;
    }
    const char byte = 1;
    (void)::write(impl.wake[1], &byte, 1);
    // Has to come before anything is closed, since the thread may still be using the window, the
    // display and the pipe.
    if (impl.thread.joinable()) impl.thread.join();
    XDestroyWindow(impl.display, impl.window);
    x11::forgetConnection(impl.display);
    XCloseDisplay(impl.display);
    ::close(impl.wake[0]);
    ::close(impl.wake[1]);
}

void X11Clipboard::setString(std::string text, Selection selection) {
    auto& impl = *mImpl;
    const Atom atom = selection == Selection::clipboard ? impl.clipboard : impl.primary;
    {
        std::lock_guard lock(impl.mutex);
        // Stored before the selection is claimed, so a request that follows the claim at once
        // finds the text.
        impl.owned[impl.index(atom)] = std::move(text);
    }
    impl.post([&impl, atom] { XSetSelectionOwner(impl.display, atom, impl.window, CurrentTime); });
}

std::optional<std::string> X11Clipboard::string(Selection selection) const {
    auto& impl = *mImpl;
    const Atom atom = selection == Selection::clipboard ? impl.clipboard : impl.primary;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(impl.mutex);
        id = impl.nextRead++;
    }
    impl.post([&impl, atom, id] {
        // Its result goes out under the old id, so the caller waiting for the new one passes over
        // it.
        if (impl.reading) impl.finish(std::nullopt); // an abandoned read
        // Our own text needs no conversion while the server still names us the owner. The server
        // is asked rather than our record: another client may have taken the selection a moment
        // ago and its SelectionClear may still be on its way to us.
        if (XGetSelectionOwner(impl.display, atom) == impl.window) {
            std::optional<std::string> mine;
            {
                std::lock_guard lock(impl.mutex);
                mine = impl.owned[impl.index(atom)];
            }
            if (mine) {
                // A read is set up just so that `finish` has an id under which to publish our own
                // text.
                impl.reading = Impl::Read{.id = id, .selection = atom, .target = impl.utf8, .incremental = false, .data = {}, .type = 0};
                impl.finish(std::move(mine));
                return;
            }
        }
        impl.request(atom, impl.utf8, id);
    });
    // The wait releases the mutex so the thread can store the result. The condition is tested
    // first, so an answer that came before the wait is not missed, and the id sorts out leftovers
    // of earlier reads.
    std::unique_lock lock(impl.mutex);
    const bool done = impl.answered.wait_for(lock, std::chrono::duration<double>(kReadTimeout),
                                             [&] { return impl.result && impl.result->first == id; });
    // The thread may still be reading at this point; the next call ends that read.
    if (!done) return std::nullopt;
    auto value = std::move(impl.result->second);
    impl.result.reset();
    return value;
}

void X11Clipboard::clear() {
    auto& impl = *mImpl;
    {
        std::lock_guard lock(impl.mutex);
        // The texts go at once, so a request that arrives before the selections are released is
        // refused.
        impl.owned[0].reset();
        impl.owned[1].reset();
    }
    impl.post([&impl] {
        // The server is asked first, because giving up a selection that another client has taken
        // meanwhile would take it from that client.
        for (const Atom atom : {impl.clipboard, impl.primary})
            if (XGetSelectionOwner(impl.display, atom) == impl.window)
                XSetSelectionOwner(impl.display, atom, None, CurrentTime);
    });
}

} // namespace tessaly::platform
