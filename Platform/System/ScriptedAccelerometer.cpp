/*
 * Plays queued readings to a handler from a repeating main-loop timer, one per tick. start() and
 * setRate() use schedule() to replace the timer, and tick() passes the oldest reading to
 * deliver(). halt() keeps the queue, so the next start goes on with the unplayed readings.
 */
#include "Platform/System/ScriptedAccelerometer.hpp"

#include "Platform/Foundation/MainLoop.hpp"

namespace tessaly::platform {

ScriptedAccelerometer::ScriptedAccelerometer(MainLoop& loop) : mLoop(loop) {}

ScriptedAccelerometer::~ScriptedAccelerometer() {
    if (mTimer) mTimer->invalidate();
}

// Halts first, so a refused start also ends a run already going; the attempt and its rate are
// recorded either way.
bool ScriptedAccelerometer::start(double rate, Handler handler) {
    halt();
    ++mStartCount;
    mRequestedRates.push_back(rate);
    if (mRefusesStart) return false;
    mRunning = true;
    mRate = rate;
    mHandler = std::move(handler);
    schedule();
    return true;
}

void ScriptedAccelerometer::stop() {
    ++mStopCount;
    halt();
}

void ScriptedAccelerometer::halt() {
    if (mTimer) mTimer->invalidate();
    mTimer.reset();
    mHandler = nullptr;
    mRunning = false;
}

void ScriptedAccelerometer::setRate(double rate) {
    mRequestedRates.push_back(rate);
    // While stopped the rate is only recorded; the next start() brings its own.
    if (!mRunning) return;
    mRate = rate;
    schedule();
}

void ScriptedAccelerometer::enqueue(const std::vector<Acceleration>& readings) {
    mQueue.insert(mQueue.end(), readings.begin(), readings.end());
}

bool ScriptedAccelerometer::deliver(const Acceleration& reading) {
    if (!mRunning) return false;
    const auto handler = mHandler; // the handler may stop or drop the sensor
    if (handler) handler(reading);
    return true;
}

void ScriptedAccelerometer::schedule() {
    if (mTimer) mTimer->invalidate();
    const double interval = static_cast<double>(intervalMicroseconds(mRate)) / 1'000'000.0;
    // The timer belongs to this sensor and is invalidated before it goes, on this thread.
    mTimer = mLoop.scheduleTimer(interval, true, [this](Timer&) { tick(); });
}

void ScriptedAccelerometer::tick() {
    if (mQueue.empty()) return;
    const auto reading = mQueue.front();
    // Removed before delivery, because the handler may drop the sensor and its queue with it.
    mQueue.pop_front();
    deliver(reading);
}

} // namespace tessaly::platform
