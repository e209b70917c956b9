#pragma once

#include "Platform/System/Accelerometer.hpp"

#include <deque>
#include <memory>
#include <vector>

namespace tessaly::platform {

class MainLoop;
class Timer;

// An accelerometer that plays readings a test gives it. Queued readings are delivered on the
// main loop one per tick at the asked rate while the sensor runs; deliver() hands one over at
// once. It records every start, stop and rate asked of it, and can be told to refuse starting.
// Main thread only; the loop must outlive the sensor.
class ScriptedAccelerometer final : public Accelerometer {
public:
    explicit ScriptedAccelerometer(MainLoop& loop);
    ~ScriptedAccelerometer() override;
    ScriptedAccelerometer(const ScriptedAccelerometer&) = delete;
    ScriptedAccelerometer& operator=(const ScriptedAccelerometer&) = delete;

    bool start(double rate, Handler handler) override;
    void stop() override;
    void setRate(double rate) override;

    // Readings to play, after any still queued.
    void enqueue(const std::vector<Acceleration>& readings);
    // Calls the handler with `reading` now; false (and nothing happens) while stopped.
    bool deliver(const Acceleration& reading);
    // When set, start() answers false and stays stopped.
    void setRefusesStart(bool refuses) { mRefusesStart = refuses; }

    bool isRunning() const { return mRunning; }
    // The rate of the last start or setRate of a running sensor.
    double rate() const { return mRate; }
    // Every rate asked, by start or by setRate, in order (refused starts included).
    const std::vector<double>& requestedRates() const { return mRequestedRates; }
    int startCount() const { return mStartCount; }
    // Calls of stop() (the stop that start() does first is not counted).
    int stopCount() const { return mStopCount; }
    std::size_t queuedCount() const { return mQueue.size(); }

private:
    void halt();
    void schedule();
    void tick();

    MainLoop& mLoop;
    Handler mHandler;
    std::shared_ptr<Timer> mTimer;
    std::deque<Acceleration> mQueue;
    std::vector<double> mRequestedRates;
    double mRate = 0;
    bool mRunning = false;
    bool mRefusesStart = false;
    int mStartCount = 0;
    int mStopCount = 0;
};

} // namespace tessaly::platform
