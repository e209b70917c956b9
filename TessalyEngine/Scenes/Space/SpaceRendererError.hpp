#pragma once

#include <stdexcept>
#include <string>

namespace tessaly {

// A space renderer could not make one of its fixed textures: domain "tessaly.blackhole" or
// "tessaly.cosmos", code 1.
struct SpaceRendererError : std::runtime_error {
    std::string domain;
    int code;
    SpaceRendererError(std::string domain, int code)
        : std::runtime_error(domain + " error " + std::to_string(code)), domain(std::move(domain)),
          code(code) {}
};

} // namespace tessaly
