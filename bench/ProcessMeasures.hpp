#pragma once

// What the benchmarks read of a process from outside it, from /proc: its CPU time and resident
// memory; and the wall clock the spans are measured on.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tessaly::bench {

inline double wallClock() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds (user and system, every thread) of a process so far; 0 for none.
inline double cpuSeconds(pid_t pid) {
    if (pid <= 0) return 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) user = std::stoull(field);
        if (index == 15) {
            system = std::stoull(field);
            break;
        }
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// A process's resident memory now ("VmRSS") or at its peak ("VmHWM"), in MiB.
inline double memoryMiB(pid_t pid, const std::string& key = "VmRSS") {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0;
}

// The resident memory of a process and of its children (helper programs it runs), in MiB.
inline double memoryWithChildrenMiB(pid_t pid) {
    double total = memoryMiB(pid);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent && parent == pid) total += memoryMiB(std::stoi(name));
    }
    return total;
}

// Whether `id` is one of the comma-separated names in an environment variable; every id when the
// variable is unset or empty.
inline bool namedIn(const char* variable, const std::string& id) {
    const char* list = std::getenv(variable);
    if (!list || !*list) return true;
    std::stringstream names(list);
    for (std::string name; std::getline(names, name, ',');)
        if (name == id) return true;
    return false;
}

// A length of time in seconds from an environment variable; `fallback` when it is unset or not a
// positive number.
inline double secondsFrom(const char* variable, double fallback) {
    if (const char* value = std::getenv(variable)) {
        char* end = nullptr;
        const double seconds = std::strtod(value, &end);
        if (end != value && seconds > 0) return seconds;
    }
    return fallback;
}

} // namespace tessaly::bench
