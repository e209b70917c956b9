#pragma once

#include <stdexcept>
#include <string>

namespace tessaly::platform {

// A failure of the GPU layer that callers can act on. `log` holds the driver's own words where
// there are any (the compiler or linker log of a shader), and is part of what().
struct GpuError : std::runtime_error {
    enum class Case {
        noDevice,         // no GPU (or it was switched off for a test)
        compileFailed,    // a shader stage did not compile
        linkFailed,       // the stages compiled but did not link
        functionNotFound, // the library has no function of the asked name
        invalidPipeline,  // a pipeline description the driver refuses
    };
    Case which;
    std::string log;
    GpuError(Case which, const std::string& message, std::string log = {});
};

} // namespace tessaly::platform
