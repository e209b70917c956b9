#pragma once

// The processor time a process of the desktop tests has used, read from outside.

#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace tessaly::testing {

// The CPU time a process has used so far, in seconds (user and system, from /proc/PID/stat);
// none once it has gone.
inline std::optional<double> cpuSeconds(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) return std::nullopt;
    // The command name, in parentheses, may hold spaces: the fields are counted after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // Field 3 (the state) comes first here; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) user = std::stoull(field);
        if (index == 15) system = std::stoull(field);
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

} // namespace tessaly::testing
