#pragma once

// The picture decoder of a test: the decoder program of the build tree, with the default limits,
// as the application's start-up makes it beside the installed program.

#include "Platform/Graphics/IsolatedDecoder.hpp"

#include <filesystem>
#include <memory>

namespace tessaly::testing {

inline std::shared_ptr<platform::IsolatedDecoder> pictureDecoder() {
    return std::make_shared<platform::IsolatedDecoder>(platform::IsolatedDecoder::Options{
        .program = std::filesystem::path(TESSALY_TOOLS_DIR) / platform::IsolatedDecoder::kProgramName});
}

} // namespace tessaly::testing
