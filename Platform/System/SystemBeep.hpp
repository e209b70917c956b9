#pragma once

namespace tessaly::platform {

// The system's alert sound. The desktop gives a background process no portable way to ring it,
// so beeps are counted for whoever checks (tests). Main thread only.
class SystemBeep {
public:
    // The process's beep, made on first use.
    static SystemBeep& shared();

    void beep() { ++mCount; }
    int count() const { return mCount; }
    void reset() { mCount = 0; }

private:
    int mCount = 0;
};

} // namespace tessaly::platform
