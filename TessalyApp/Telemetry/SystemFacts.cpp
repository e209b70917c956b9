#include "TessalyApp/Telemetry/SystemFacts.hpp"

#include <sys/utsname.h>

#include <fstream>
#include <map>

namespace tessaly::SystemFacts {

namespace {

// KEY=value lines; values may be quoted with double or single quotes.
std::map<std::string, std::string> readOsRelease(const std::filesystem::path& file) {
    std::map<std::string, std::string> fields;
    std::ifstream input(file);
    std::string line;
    while (std::getline(input, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos || line.starts_with('#')) continue;
        auto value = line.substr(equals + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        fields[line.substr(0, equals)] = value;
    }
    return fields;
}

} // namespace

std::string os(const std::filesystem::path& osRelease) {
    const auto fields = readOsRelease(osRelease);
    const auto id = fields.find("ID");
    if (id != fields.end() && !id->second.empty()) {
        const auto version = fields.find("VERSION_ID");
        return version != fields.end() && !version->second.empty() ? id->second + " " + version->second : id->second;
    }
    utsname name{};
    if (uname(&name) != 0) return "Linux";
    return std::string(name.sysname) + " " + name.release;
}

std::string arch() {
    utsname name{};
    if (uname(&name) != 0) return "unknown";
    return name.machine;
}

} // namespace tessaly::SystemFacts
