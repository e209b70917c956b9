// A stand-in for the system's plug-in registry tool, for tests. The registry is a text file named
// by TESSALY_FAKE_REGISTRY, one registered path per line (a line beginning "raw:" is printed as it
// is, to play odd output). Every call is appended to the file named by TESSALY_FAKE_REGISTRY_LOG.
//
//   -m -A -D -v -i <id>   lists each registered copy as "+    <id>(1.0)\t<uuid>\t<date>\t<path>"
//   -a <path>             registers a path (unless TESSALY_FAKE_REGISTRY_REFUSE is set)
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const char* registry = std::getenv("TESSALY_FAKE_REGISTRY");
    const char* log = std::getenv("TESSALY_FAKE_REGISTRY_LOG");
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (log) {
        std::ofstream out(log, std::ios::app);
        for (std::size_t i = 0; i < arguments.size(); ++i)
            out << (i ? " " : "") << arguments[i];
        out << '\n';
    }
    if (!registry) return 1;
    if (arguments.size() == 2 && arguments[0] == "-a") {
        if (std::getenv("TESSALY_FAKE_REGISTRY_REFUSE")) return 1;
        std::ofstream(registry, std::ios::app) << arguments[1] << '\n';
        return 0;
    }
    if (arguments.size() == 6 && arguments[0] == "-m") {
        std::ifstream in(registry);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("raw:", 0) == 0)
                std::cout << line.substr(4) << '\n';
            else if (!line.empty())
                std::cout
                    << "+    " << arguments[5]
                    << "(1.0)\t2E1F0D3C-0000-4000-8000-000000000001\t2026-01-01 00:00:00 +0000\t"
                    << line << '\n';
        }
        return 0;
    }
    std::cerr << "unknown arguments\n";
    return 64;
}
