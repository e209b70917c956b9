#include "Platform/System/XdgUrlOpener.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Process.hpp"

namespace tessaly::platform {

bool XdgUrlOpener::launch(const std::string& url) {
    try {
        [[maybe_unused]] const auto process = Process::launch({
            .executable = mProgram,
            .arguments = {url},
            .standardInput = ProcessStream::null,
            .standardOutput = ProcessStream::null,
            .standardError = ProcessStream::inherit,
        });
        return true;
    } catch (const ProcessError& error) {
        static const Log log("tessaly", "system");
        log.error("could not open " + url + ": " + error.what());
        return false;
    }
}

} // namespace tessaly::platform
