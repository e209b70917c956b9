#include "TessalyApp/SettingsModels/AppInfo.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/GpuProbe.hpp"
#include "TessalyApp/SettingsModels/AppBuildInfo.hpp"

#include <sys/utsname.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

namespace tessaly {

namespace AppInfo {

std::string version() {
    const std::string value = TESSALY_APP_VERSION;
    return value.empty() ? "0.1.0" : value;
}

std::string build() {
    const std::string value = TESSALY_APP_BUILD;
    return value.empty() ? "dev" : value;
}

std::map<std::string, std::string> parseOsRelease(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line.front() == '#') continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        values[line.substr(0, equals)] = value;
    }
    return values;
}

std::string systemVersion(const std::string& osRelease, const std::optional<std::string>& kernel) {
    const auto values = parseOsRelease(osRelease);
    const auto get = [&](const char* key) {
        const auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    };
    std::string name = get("PRETTY_NAME");
    if (name.empty()) {
        name = get("NAME");
        if (!name.empty() && !get("VERSION_ID").empty()) name += " " + get("VERSION_ID");
    }
    if (name.empty()) name = "Linux";
    if (kernel && !kernel->empty()) name += " · " + *kernel;
    return name;
}

std::string systemVersion() {
    std::string text;
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        if (!in) continue;
        std::stringstream buffer;
        buffer << in.rdbuf();
        text = buffer.str();
        break;
    }
    std::optional<std::string> kernel;
    utsname names{};
    if (uname(&names) == 0) kernel = names.release;
    return systemVersion(text, kernel);
}

namespace {

// The name once told, by the main thread or by a lookup's own thread; set once.
std::mutex gpuNameMutex;
std::optional<std::string> gpuNameFound;
std::atomic<bool> gpuNameKnown{false};

void noteGpuName(std::string name) {
    std::lock_guard lock(gpuNameMutex);
    if (gpuNameFound) return;
    gpuNameFound = std::move(name);
    gpuNameKnown.store(true, std::memory_order_release);
}

} // namespace

const std::string& gpuName() {
    if (!gpuNameKnown.load(std::memory_order_acquire)) {
        const auto device = platform::GpuDevice::systemDefault();
        noteGpuName(device && !device->name().empty() ? device->name() : std::string("Unknown"));
    }
    return *gpuNameFound;
}

} // namespace AppInfo

std::shared_ptr<GpuNameLookup> GpuNameLookup::make(platform::MainLoop& loop) {
    std::shared_ptr<GpuNameLookup> lookup(new GpuNameLookup());
    if (AppInfo::gpuNameKnown.load(std::memory_order_acquire)) {
        lookup->mName = AppInfo::gpuName();
        return lookup;
    }
    // Loading the driver holds the dynamic loader's lock for tens of milliseconds, and every new
    // thread waits for that lock (the text layout's font matching starts some while a page is
    // laid out for the first time): the lookup starts once the page that asked has appeared.
    constexpr double kStartDelay = 0.4;
    lookup->mStart = loop.after(kStartDelay, [weak = std::weak_ptr(lookup), loop = loop.handle()] {
        const auto self = weak.lock();
        if (!self) return;
        self->mQueue = std::make_unique<platform::SerialWorker>("tessaly.gpu-name",
                                                                platform::SerialWorkerEnd::waitForWork);
        // The name is read on a context of the queue's own: the process's GL context belongs to
        // the main thread, and the queue never waits for the main thread (which joins it when
        // the lookup goes). Where no such context can be had, the main thread asks the device.
        self->mQueue->async([weak, loop] {
            if (auto name = platform::gpuRendererName()) AppInfo::noteGpuName(std::move(*name));
            loop.async([weak] {
                if (const auto self = weak.lock()) self->mName = AppInfo::gpuName();
            });
        });
    });
    return lookup;
}

GpuNameLookup::GpuNameLookup() = default;
GpuNameLookup::~GpuNameLookup() {
    mStart.cancel();
}

} // namespace tessaly
