#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace tessaly::platform {

// The calls to one peer of the desktop (a desktop shell's scripting, a media player on the session
// bus, a compositor's IPC socket), made one at a time in the order they were asked for, on one
// connection that a thread of its own holds: opened at the first call, closed when a call goes
// unanswered and opened again by the next. Each call gets `callLimit` seconds, which it passes to
// the peer's own time-outs (a D-Bus call's, a socket's), so a peer that hangs holds the calls
// behind it for no longer than that. Answers come back on the main loop through its handle, and
// are dropped when the loop has ended; whoever is answered holds itself weakly in `answered`.
// The main thread never waits for the worker, and neither does the end of the process (a
// SerialWorker left at the end). A call's work handles a peer that fails by answering no value;
// an exception it lets out ends the program, as on every SerialWorker. Calls may be made from any
// thread.
template <typename Connection>
class PeerWorker {
public:
    // Opens the connection; null when the peer cannot be reached. On the worker's thread.
    using Open = std::function<std::unique_ptr<Connection>(double limit)>;

    PeerWorker(std::string label, double callLimit, Open open)
        : mThread(std::move(label), SerialWorkerEnd::leaveWork),
          mLink(std::make_shared<Link>(Link{std::move(open), callLimit, nullptr})) {}

    double callLimit() const { return mLink->limit; }

    // Runs `work(connection, callLimit)` on the worker after every call asked for before it.
    // `work` returns a std::optional: no value when the peer did not answer (the connection is
    // then closed). `answered` gets what it returned on `loop`, or no value when the peer could
    // not be reached.
    template <typename Work, typename Answered>
    void call(Work work, MainLoopHandle loop, Answered answered) {
        using Result = std::invoke_result_t<Work&, Connection&, double>;
        mThread.async([link = mLink, work = std::move(work), loop = std::move(loop),
                       answered = std::move(answered)]() mutable {
            Result result;
            if (!link->connection) link->connection = link->open(link->limit);
            if (link->connection) {
                result = work(*link->connection, link->limit);
                if (!result) link->connection.reset();
            }
            loop.async([answered = std::move(answered), result = std::move(result)]() mutable {
                answered(std::move(result));
            });
        });
    }

private:
    // What the worker's thread alone touches once made.
    struct Link {
        Open open;
        double limit;
        std::unique_ptr<Connection> connection;
    };
    SerialWorker mThread;
    std::shared_ptr<Link> mLink;
};

} // namespace tessaly::platform
