#include "Platform/System/LinuxSystemConditions.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Observation/Signal.hpp"
#include "Platform/System/LinuxSystemReaders.hpp"
#include "Platform/System/VirtualSystemConditions.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace tessaly::platform {
namespace {

constexpr long kProcSuperMagic = 0x9fa0;

// Stall triggers on the kernel's memory pressure file: a thread waits for them and hands each
// firing to the main loop. Only made on a real procfs file, since writing a trigger to a fixture
// file would change it.
class PressureTriggers {
public:
    using Fired = std::function<void(MemoryPressure level)>;

    PressureTriggers(const std::filesystem::path& file, Fired fired) : mFired(std::move(fired)) {
        struct statfs info {};
        if (statfs(file.c_str(), &info) != 0 || info.f_type != kProcSuperMagic) return;
        // The triggers measure what the shares measure, the same percentages of the same ten
        // seconds: a shorter window fires on stalls that the shares hardly show.
        addTrigger(file, LinuxSystemReaders::memoryStallTrigger("some", LinuxSystemReaders::kWarningSomeShare),
                   MemoryPressure::warning);
        addTrigger(file, LinuxSystemReaders::memoryStallTrigger("full", LinuxSystemReaders::kCriticalFullShare),
                   MemoryPressure::critical);
        if (mTriggers.empty()) return;
        mWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (mWake < 0) {
            closeTriggers();
            return;
        }
        mThread = std::thread([this] { watch(); });
    }

    ~PressureTriggers() {
        if (mThread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(mWake, &one, sizeof one);
            mThread.join();
        }
        if (mWake >= 0) ::close(mWake);
        closeTriggers();
    }

    PressureTriggers(const PressureTriggers&) = delete;
    PressureTriggers& operator=(const PressureTriggers&) = delete;

    bool isWatching() const { return mThread.joinable(); }

private:
    struct Trigger {
        int descriptor;
        MemoryPressure level;
    };

    void addTrigger(const std::filesystem::path& file, const std::string& rule, MemoryPressure level) {
        const int descriptor = ::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) return;
        // The kernel expects the terminating NUL as part of the rule.
        if (::write(descriptor, rule.c_str(), rule.size() + 1) < 0) {
            ::close(descriptor);
            return;
        }
        mTriggers.push_back({descriptor, level});
    }

    void closeTriggers() {
        for (const auto& trigger : mTriggers) ::close(trigger.descriptor);
        mTriggers.clear();
    }

    void watch() {
        std::vector<pollfd> polled;
        for (const auto& trigger : mTriggers) polled.push_back({trigger.descriptor, POLLPRI, 0});
        polled.push_back({mWake, POLLIN, 0});
        for (;;) {
            if (::poll(polled.data(), polled.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (polled.back().revents != 0) return;
            for (std::size_t index = 0; index < mTriggers.size(); ++index) {
                const auto events = polled[index].revents;
                // An error means the kernel dropped the trigger: stop watching it (poll skips
                // negative descriptors, where it would report errors even with no events asked).
                if (events & (POLLERR | POLLNVAL)) polled[index].fd = -1;
                else if (events & POLLPRI) mFired(mTriggers[index].level);
            }
        }
    }

    Fired mFired;
    std::vector<Trigger> mTriggers;
    int mWake = -1;
    std::thread mThread;
};

} // namespace

struct LinuxSystemConditions::Impl {
    MainLoop& loop;
    Options options;
    PowerSource powerSource = PowerSource::ac;
    bool lowPowerMode = false;
    ThermalState thermalState = ThermalState::nominal;
    MemoryPressure memoryPressure = MemoryPressure::normal;
    Signal powerSourceChanges;
    Signal lowPowerModeChanges;
    Signal thermalStateChanges;
    Subject<MemoryPressure> memoryPressureEvents;
    std::shared_ptr<Timer> pollTimer;
    std::unique_ptr<PressureTriggers> triggers;
    // Until when on the loop's clock each level's stall trigger proved it, by level: the stall
    // share a trigger measured over its window holds that long, while the shares' averages,
    // which follow a stall only by degrees, would read lower.
    std::array<double, 3> triggeredUntil{};
    struct StallSample {
        double time;
        LinuxSystemReaders::MemoryStallTotals totals;
    };
    std::deque<StallSample> stallSamples;

    Impl(MainLoop& loop, Options options) : loop(loop), options(std::move(options)) {}

    PowerSource readPowerSource() const {
        return LinuxSystemReaders::readPowerSource(options.root).value_or(PowerSource::ac);
    }
    bool readLowPowerMode() const {
        return LinuxSystemReaders::readLowPowerMode(options.root).value_or(false);
    }
    ThermalState readThermalState() const {
        return LinuxSystemReaders::readThermalState(options.root).value_or(ThermalState::nominal);
    }
    MemoryPressure readMemoryPressure() const {
        return LinuxSystemReaders::readMemoryPressure(options.root)
            .value_or(MemoryPressure::normal);
    }

    void readAll() {
        powerSource = readPowerSource();
        lowPowerMode = readLowPowerMode();
        thermalState = readThermalState();
        memoryPressure = readMemoryPressure();
        sampleStallTotals();
    }

    // Reads everything again and sends an event for each change, in a fixed order.
    void poll() {
        if (const auto source = readPowerSource(); source != powerSource) {
            powerSource = source;
            powerSourceChanges.send();
        }
        if (const auto lowPower = readLowPowerMode(); lowPower != lowPowerMode) {
            lowPowerMode = lowPower;
            lowPowerModeChanges.send();
        }
        if (const auto thermal = readThermalState(); thermal != thermalState) {
            thermalState = thermal;
            thermalStateChanges.send();
        }
        sampleStallTotals();
        setMemoryPressure(currentMemoryPressure());
    }

    MemoryPressure currentMemoryPressure() const {
        auto level = readMemoryPressure();
        for (const auto proved : {MemoryPressure::warning, MemoryPressure::critical})
            if (loop.now() < triggeredUntil[std::size_t(proved)]) level = std::max(level, proved);
        return level;
    }

    // A firing counts only where the stall totals bear it out. The kernel measures a new trigger
    // against totals it last updated when a trigger last ran, which may be hours old: a trigger
    // armed on a calm machine can fire at once, and would pause the weather for its whole window.
    void triggerFired(MemoryPressure level) {
        if (!stallBearsOut(level)) return;
        triggeredUntil[std::size_t(level)] = loop.now() + LinuxSystemReaders::kStallWindow;
        setMemoryPressure(currentMemoryPressure());
    }

    // The totals as the polls saw them: the newest sample a whole window old is kept, so a firing
    // is measured against at least one window (or everything since the start, if younger).
    void sampleStallTotals() {
        const auto totals = LinuxSystemReaders::readMemoryStallTotals(options.root);
        if (!totals) return;
        const double now = loop.now();
        stallSamples.push_back({now, *totals});
        while (stallSamples.size() > 1 && stallSamples[1].time <= now - LinuxSystemReaders::kStallWindow)
            stallSamples.pop_front();
    }

    bool stallBearsOut(MemoryPressure level) const {
        const auto totals = LinuxSystemReaders::readMemoryStallTotals(options.root);
        if (!totals || stallSamples.empty()) return true; // nothing to check against: the kernel's word
        const bool full = level == MemoryPressure::critical;
        const auto since = full ? stallSamples.front().totals.full : stallSamples.front().totals.some;
        const auto now = full ? totals->full : totals->some;
        const double share = full ? LinuxSystemReaders::kCriticalFullShare : LinuxSystemReaders::kWarningSomeShare;
        const double stalledFor = LinuxSystemReaders::kStallWindow * 1e6 * share / 100.0;
        return now >= since && double(now - since) >= stalledFor;
    }

    void setMemoryPressure(MemoryPressure level) {
        if (level == memoryPressure) return;
        memoryPressure = level;
        memoryPressureEvents.send(level);
    }
};

LinuxSystemConditions::LinuxSystemConditions(MainLoop& loop)
    : LinuxSystemConditions(loop, Options{}) {}

LinuxSystemConditions::LinuxSystemConditions(MainLoop& loop, Options options)
    : mImpl(std::make_shared<Impl>(loop, std::move(options))) {
    mImpl->readAll();
    std::weak_ptr<Impl> weak = mImpl;
    mImpl->pollTimer = loop.scheduleTimer(
        mImpl->options.pollInterval, true,
        [weak](Timer&) {
            if (const auto impl = weak.lock()) impl->poll();
        },
        mImpl->options.pollInterval * 0.2);
    mImpl->triggers = std::make_unique<PressureTriggers>(
        mImpl->options.root / "proc/pressure/memory", [weak, loop = loop.handle()](MemoryPressure level) {
            loop.async([weak, level] {
                if (const auto impl = weak.lock()) impl->triggerFired(level);
            });
        });
}

LinuxSystemConditions::~LinuxSystemConditions() {
    mImpl->triggers.reset(); // joins the watcher before anything it posts to can go away
    if (mImpl->pollTimer) mImpl->pollTimer->invalidate();
}

bool LinuxSystemConditions::hasSources(const std::filesystem::path& root) {
    return LinuxSystemReaders::readPowerSource(root) || LinuxSystemReaders::readLowPowerMode(root) ||
           LinuxSystemReaders::readThermalState(root) ||
           LinuxSystemReaders::readMemoryPressure(root);
}

PowerSource LinuxSystemConditions::powerSource() const { return mImpl->powerSource; }
bool LinuxSystemConditions::isLowPowerModeEnabled() const { return mImpl->lowPowerMode; }
ThermalState LinuxSystemConditions::thermalState() const { return mImpl->thermalState; }
MemoryPressure LinuxSystemConditions::memoryPressure() const { return mImpl->memoryPressure; }

Publisher<Void> LinuxSystemConditions::powerSourceChanges() const {
    return mImpl->powerSourceChanges.publisher();
}
Publisher<Void> LinuxSystemConditions::lowPowerModeChanges() const {
    return mImpl->lowPowerModeChanges.publisher();
}
Publisher<Void> LinuxSystemConditions::thermalStateChanges() const {
    return mImpl->thermalStateChanges.publisher();
}
Publisher<MemoryPressure> LinuxSystemConditions::memoryPressureEvents() const {
    return mImpl->memoryPressureEvents.publisher();
}

void LinuxSystemConditions::stallTriggerFired(MemoryPressure level) { mImpl->triggerFired(level); }

bool LinuxSystemConditions::watchesPressureTriggers() const {
    return mImpl->triggers && mImpl->triggers->isWatching();
}

std::shared_ptr<SystemConditions> makeSystemConditions(MainLoop& loop,
                                                       const std::filesystem::path& root) {
    if (LinuxSystemConditions::hasSources(root))
        return std::make_shared<LinuxSystemConditions>(
            loop, LinuxSystemConditions::Options{.root = root});
    return std::make_shared<VirtualSystemConditions>();
}

} // namespace tessaly::platform
