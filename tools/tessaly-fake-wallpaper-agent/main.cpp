// A stand-in for ending the system's wallpaper agent, for tests: each run appends one line with
// its arguments to the file named by TESSALY_FAKE_AGENT_LOG.
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    const char* log = std::getenv("TESSALY_FAKE_AGENT_LOG");
    if (!log) return 1;
    std::ofstream out(log, std::ios::app);
    out << "restarted";
    for (int i = 1; i < argc; ++i)
        out << ' ' << argv[i];
    out << '\n';
    return 0;
}
