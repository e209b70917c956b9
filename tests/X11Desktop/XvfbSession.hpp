#pragma once

#include <sys/types.h>

#include <string>

namespace tessaly::testing {

// An X server of the test's own: Xvfb on a free display (it picks the number and tells it through
// -displayfd), with a compositing manager so ARGB windows blend as on a desktop, and a private
// D-Bus session bus where asked. Everything started is ended (and waited for) when the session
// goes. `isRunning()` is false, with the reason in `failure()`, when the X server cannot start.
class XvfbSession {
public:
    struct Options {
        int width = 1512;
        int height = 982;
        bool compositor = true;
        bool sessionBus = false;
    };

    XvfbSession();
    explicit XvfbSession(Options options);
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    bool isRunning() const { return !mDisplay.empty(); }
    const std::string& failure() const { return mFailure; }
    // ":N".
    const std::string& display() const { return mDisplay; }
    // The private session bus's address; empty without one.
    const std::string& busAddress() const { return mBusAddress; }

private:
    std::string mDisplay;
    std::string mBusAddress;
    std::string mFailure;
    pid_t mServer = -1;
    pid_t mCompositor = -1;
    pid_t mBus = -1;
};

} // namespace tessaly::testing
