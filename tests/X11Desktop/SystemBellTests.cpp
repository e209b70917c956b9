// gtest before Xlib: its None and Bool macros would otherwise rename gtest's own types, here and
// in every file compiled after this one in the same batch.
#include <gtest/gtest.h>

#include "Platform/System/SystemBeep.hpp"
#include "tests/X11Desktop/XvfbSession.hpp"

#include <X11/XKBlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tessaly {
namespace {

// A beep on the X11 desktop rings the display's bell, which the desktop hears as an XKB bell
// event and answers with its alert sound.
TEST(SystemBeep, RingsTheX11DisplaysBell) {
    testing::XvfbSession x({.width = 320, .height = 200, .compositor = false});
    if (!x.isRunning()) GTEST_SKIP() << "no X server: " << x.failure();
    Display* listener = XOpenDisplay(x.display().c_str());
    ASSERT_NE(listener, nullptr);
    int xkbEvent = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion, opcode = 0;
    ASSERT_TRUE(XkbQueryExtension(listener, &opcode, &xkbEvent, &error, &major, &minor));
    XkbSelectEvents(listener, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    XSync(listener, False);

    const char* previous = std::getenv("DISPLAY");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("DISPLAY", x.display().c_str(), 1);
    platform::SystemBeep beep;
    beep.setSound(platform::SystemBeep::ringX11Bell);
    beep.beep();
    if (saved) ::setenv("DISPLAY", saved->c_str(), 1);
    else ::unsetenv("DISPLAY");
    EXPECT_EQ(beep.count(), 1);

    bool rang = false;
    for (int attempt = 0; attempt < 500 && !rang; ++attempt) {
        XSync(listener, False);
        while (XPending(listener)) {
            XEvent event;
            XNextEvent(listener, &event);
            if (event.type == xkbEvent && reinterpret_cast<XkbAnyEvent*>(&event)->xkb_type == XkbBellNotify) rang = true;
        }
        if (!rang) ::usleep(20'000);
    }
    EXPECT_TRUE(rang);
    XCloseDisplay(listener);
}

} // namespace
} // namespace tessaly
