// A stand-in for the desktop's settings tool, for tests. Values live in the file named by
// TESSALY_FAKE_GSETTINGS, one "<schema> <key> <value>" per line, values as the tool prints them.
//   get <schema> <key>          prints the value (exit 1 when unset)
//   set <schema> <key> <value>  stores it (exit 1 when TESSALY_FAKE_GSETTINGS_REFUSE is set)
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

int main(int argc, char** argv) {
    const char* file = std::getenv("TESSALY_FAKE_GSETTINGS");
    if (!file || argc < 4) return 2;
    const std::string command = argv[1];
    const std::string name = std::string(argv[2]) + " " + argv[3];
    std::map<std::string, std::string> values;
    {
        std::ifstream in(file);
        std::string schema, key, value;
        while (in >> schema >> key && std::getline(in >> std::ws, value))
            values[schema + " " + key] = value;
    }
    if (command == "get") {
        const auto found = values.find(name);
        if (found == values.end()) return 1;
        std::cout << found->second << '\n';
        return 0;
    }
    if (command == "set" && argc == 5) {
        if (std::getenv("TESSALY_FAKE_GSETTINGS_REFUSE")) return 1;
        values[name] = argv[4];
        std::ofstream out(file, std::ios::trunc);
        for (const auto& [entry, value] : values)
            out << entry << ' ' << value << '\n';
        return 0;
    }
    return 2;
}
