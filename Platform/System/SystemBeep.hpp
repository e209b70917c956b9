#pragma once

#include <functional>

namespace tessaly::platform {

// The system's alert sound. Each beep is counted (tests check the count) and rung through the
// sound the application installs for its desktop (on X11 the display's bell); without one it is
// only counted. The application's environment makes one and hands it to the views that beep.
// Main thread only.
class SystemBeep {
public:
    void beep() {
        ++mCount;
        if (mSound) mSound();
    }
    int count() const { return mCount; }
    void reset() { mCount = 0; }
    void setSound(std::function<void()> sound) { mSound = std::move(sound); }

    // Rings the bell of the X display named by DISPLAY (the desktop plays its alert sound for
    // it); nothing when no display opens.
    static void ringX11Bell();

private:
    int mCount = 0;
    std::function<void()> mSound;
};

} // namespace tessaly::platform
