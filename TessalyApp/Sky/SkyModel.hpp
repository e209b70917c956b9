#pragma once

#include "Platform/Foundation/ObserverToken.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyApp/Sky/SkyTimeline.hpp"

#include <functional>
#include <memory>
#include <string>

namespace tessaly::platform {
class MainLoop;
class NotificationCenter;
class Timer;
} // namespace tessaly::platform

namespace tessaly {

// Decides which moment the live sky shows: the clock while live, a chosen moment of the day
// while previewing, or a time-lapse through the day. Every change of the shown moment is
// published; `transition` (the cross-fade time for it) is always set first. Dates are seconds
// since 1970. Main thread only.
class SkyModel final : public platform::ObservableObject, public std::enable_shared_from_this<SkyModel> {
public:
    enum class Mode { live, preview, playing };

    // Posted on the default notification centre when the clock notices that the system's time
    // zone changed.
    static constexpr std::string_view kTimeZoneDidChange = "NSSystemTimeZoneDidChangeNotification";

    // Timers run on `loop` and a changed time zone is posted to `notifications`; `clock` gives
    // the calendar time, the loop's date by default.
    static std::shared_ptr<SkyModel> make(platform::MainLoop& loop,
                                          platform::NotificationCenter& notifications,
                                          std::function<double()> clock = {});

    Mode mode() const { return mMode; }
    double shownDate() const { return mShownDate; }
    double transition() const { return mTransition; }
    SkyCoordinate coordinate() const { return mCoordinate; }
    bool isDragging() const { return mIsDragging; }

    void setCoordinate(SkyCoordinate coordinate) { mCoordinate = coordinate; }
    void setDragging(bool dragging) { mIsDragging = dragging; }

    platform::Publisher<Mode> modePublisher() const { return mMode.publisher(); }
    platform::Publisher<double> shownDatePublisher() const { return mShownDate.publisher(); }
    platform::Publisher<bool> isDraggingPublisher() const { return mIsDragging.publisher(); }
    platform::Publisher<SkyCoordinate> coordinatePublisher() const { return mCoordinate.publisher(); }

    // Starts the 20 s clock and the wake observer once; `workspace` is the centre that posts the
    // did-wake notification (none: no wake observer).
    void startClock(platform::NotificationCenter* workspace);
    bool hasClock() const { return static_cast<bool>(mLiveTimer); }

    // The calendar day holding the shown date, at the coordinate, in the current time zone.
    SkyTimeline timeline() const;

    void goLive();
    void preview(double date);
    // A point of the shown day (fraction 0...1; NaN counts as 0). The right end shows the day's
    // last second, so scrubbing never leaves the day.
    void scrub(double fraction);
    void play();
    void stop();

    SkyModel(platform::MainLoop& loop, platform::NotificationCenter& notifications,
             std::function<double()> clock); // use make()

private:
    void stopPlaying();
    void tick();
    void playStep();

    platform::Published<Mode> mMode{*this, Mode::live};
    platform::Published<double> mShownDate{*this, 0};
    double mTransition = 0;
    platform::Published<SkyCoordinate> mCoordinate{*this};
    platform::Published<bool> mIsDragging{*this, false};
    platform::MainLoop* mLoop;
    platform::NotificationCenter* mNotifications;
    std::function<double()> mClock;
    std::shared_ptr<platform::Timer> mLiveTimer;
    std::shared_ptr<platform::Timer> mPlayTimer;
    platform::ObserverToken mWakeObserver;
    std::string mZoneIdentifier;
};

} // namespace tessaly
