#pragma once

namespace tessaly::platform {

class DistributedNotificationCenter;
class MainLoop;
class NotificationCenter;

// What a program runs on, made once by its main() and handed down: the main loop (whose clock
// every delay, timer, animation and scene reads), the in-process notification centre, and this
// process's end of the notifications between the user's processes. Code below main() takes the
// parts it needs as arguments and never reaches for a process-wide instance, so a test can make
// two of anything. It only names them: what it names outlives everything it is given to.
struct RunContext {
    MainLoop& loop;
    NotificationCenter& notifications;
    DistributedNotificationCenter& distributed;
};

} // namespace tessaly::platform
