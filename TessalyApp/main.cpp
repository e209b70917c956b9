#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/AppResources.hpp"
#include "TessalyApp/AppWindowServer.hpp"
#include "TessalyApp/CommandLine.hpp"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace tessaly;
    const std::vector<std::string> arguments(argv, argv + argc);

    if (const auto request = CommandLine::snapshot(arguments))
        return CommandLine::runSnapshot(*request, std::cout, std::cerr);

    try {
        AppResources::folder();
        AppResources::loadMainStringTable();
    } catch (const std::exception& error) {
        std::cerr << "tessaly: " << error.what() << '\n';
        return 1;
    }

    auto& loop = platform::MainLoop::shared();
    const auto server = makeAppWindowServer(loop);
    server->setActivationPolicy(platform::ActivationPolicy::accessory);
    loop.run();
    return 0;
}
