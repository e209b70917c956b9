#pragma once

#include <source_location>
#include <string_view>

namespace tessaly::platform {

// Checks a precondition or invariant of our own code. A broken contract is a bug, not bad input:
// it reports what and where on standard error and aborts, in every build. Never use it for files,
// network or user input; those get exceptions or error values.
[[noreturn]] void verifyFailed(std::string_view what, std::source_location where);

inline void verify(bool ok, std::string_view what,
                   std::source_location where = std::source_location::current()) {
    if (!ok) [[unlikely]] verifyFailed(what, where);
}

} // namespace tessaly::platform
