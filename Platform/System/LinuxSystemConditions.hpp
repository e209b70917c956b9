#pragma once

#include "Platform/System/SystemConditions.hpp"

#include <filesystem>
#include <memory>

namespace tessaly::platform {

class MainLoop;

// The system conditions of a Linux machine, read from sysfs and procfs under a root folder
// (LinuxSystemReaders). A source the machine lacks reads as the quiet value: mains power,
// low-power mode off, nominal thermal state, normal memory pressure.
//
// The files are read again every `pollInterval` seconds of the loop's clock, and an event is sent
// for each value that changed. Where "proc/pressure/memory" is the kernel's own, stall triggers
// on it (some and full tasks stalled the shares' percentages of the last ten seconds) raise the
// memory level as soon as the kernel reports them, without waiting for the next poll, and hold it
// for their window.
//
// Main thread only; the loop must outlive the object.
class LinuxSystemConditions final : public SystemConditions {
public:
    struct Options {
        std::filesystem::path root = "/";
        double pollInterval = 5.0;
    };

    explicit LinuxSystemConditions(MainLoop& loop);
    LinuxSystemConditions(MainLoop& loop, Options options);
    ~LinuxSystemConditions() override;
    LinuxSystemConditions(const LinuxSystemConditions&) = delete;
    LinuxSystemConditions& operator=(const LinuxSystemConditions&) = delete;

    // Whether `root` shows any of the four sources.
    static bool hasSources(const std::filesystem::path& root);

    PowerSource powerSource() const override;
    bool isLowPowerModeEnabled() const override;
    ThermalState thermalState() const override;
    MemoryPressure memoryPressure() const override;

    Publisher<Void> powerSourceChanges() const override;
    Publisher<Void> lowPowerModeChanges() const override;
    Publisher<Void> thermalStateChanges() const override;
    Publisher<MemoryPressure> memoryPressureEvents() const override;

    // Whether the kernel accepted the memory stall triggers.
    bool watchesPressureTriggers() const;
    // A stall trigger fired for `level` (the trigger watcher calls it on the loop): where the
    // stall totals grew by the trigger's share over its window since the polls last saw them, the
    // memory level is at least `level` for the trigger's window (LinuxSystemReaders::kStallWindow),
    // whatever the shares' lagging averages say meanwhile, and then what they say.
    void stallTriggerFired(MemoryPressure level);

private:
    struct Impl;
    std::shared_ptr<Impl> mImpl;
};

// The machine's conditions: the Linux ones when `root` shows any source, else virtual ones that
// stay at their quiet values.
std::shared_ptr<SystemConditions> makeSystemConditions(MainLoop& loop,
                                                       const std::filesystem::path& root = "/");

} // namespace tessaly::platform
