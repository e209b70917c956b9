#include "TessalyApp/SettingsModels/AppInfo.hpp"

#include "Platform/Gpu/GpuDevice.hpp"
#include "TessalyApp/SettingsModels/AppBuildInfo.hpp"

#include <sys/utsname.h>

#include <fstream>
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

const std::string& gpuName() {
    static const std::string name = [] {
        const auto device = platform::GpuDevice::systemDefault();
        return device && !device->name().empty() ? device->name() : std::string("Unknown");
    }();
    return name;
}

} // namespace AppInfo

} // namespace tessaly
