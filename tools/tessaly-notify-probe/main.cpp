// A second process for the cross-process notification tests.
//
//   tessaly-notify-probe post NAME...            posts each name, then exits
//   tessaly-notify-probe observe COUNT NAME...   prints "ready" once it listens, then every
//                                                notification it receives, one name per line,
//                                                and exits 0 after COUNT of them (1 after 20 s)
#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/MainLoop.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tessaly::platform;

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() >= 2 && arguments[0] == "post") {
        MainLoop loop;
        DistributedNotificationCenter centre(DistributedNotificationCenter::defaultFolder(), loop);
        for (std::size_t i = 1; i < arguments.size(); ++i)
            centre.post(arguments[i]);
        return 0;
    }
    if (arguments.size() >= 3 && arguments[0] == "observe") {
        const int wanted = std::atoi(arguments[1].c_str());
        MainLoop loop;
        DistributedNotificationCenter centre(DistributedNotificationCenter::defaultFolder(), loop);
        int received = 0;
        std::vector<DistributedNotificationCenter::ObserverToken> tokens;
        for (std::size_t i = 2; i < arguments.size(); ++i)
            tokens.push_back(centre.addObserver(arguments[i], [&](const std::string& name) {
                std::printf("%s\n", name.c_str());
                std::fflush(stdout);
                ++received;
            }));
        std::printf("ready\n");
        std::fflush(stdout);
        return loop.runUntil([&] { return received >= wanted; }, 20.0) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: tessaly-notify-probe post NAME... | observe COUNT NAME...\n");
    return 2;
}
