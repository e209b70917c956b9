#pragma once

#include <stdexcept>
#include <string>

namespace tessaly {

// A picture-scene renderer could not make one of its fixed textures. `domain` names the scene
// kind ("tessaly.fogged-glass", "tessaly.liquify", "tessaly.puddle"), `code` the texture.
struct PictureRendererError : std::runtime_error {
    PictureRendererError(std::string domain, int code)
        : std::runtime_error(domain + " error " + std::to_string(code)), domain(std::move(domain)),
          code(code) {}

    std::string domain;
    int code;
};

} // namespace tessaly
