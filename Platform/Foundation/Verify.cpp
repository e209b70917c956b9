/*
 * Formats one failure line for standard error and then ends the process.
 */
#include "Platform/Foundation/Verify.hpp"

#include <cstdio>
#include <cstdlib>

namespace tessaly::platform {

void verifyFailed(std::string_view what, std::source_location where) {
    // The text is a view with no promised NUL, so its length is passed along.
    std::fprintf(stderr, "tessaly: broken contract at %s:%u (%s): %.*s\n", where.file_name(),
                 static_cast<unsigned>(where.line()), where.function_name(),
                 static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

} // namespace tessaly::platform
