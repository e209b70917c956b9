#pragma once

// Clang 14 lacks the builtin that the standard library's std::source_location is made from, so
// <source_location> declares nothing under it. The fuzz build (clang only) includes this first:
// the same interface over the older builtins, and only where the library gave none.
#include <source_location>

#if !defined(__cpp_lib_source_location)
#include <cstdint>

namespace std {
struct source_location {
    static constexpr source_location current(const char* file = __builtin_FILE(),
                                             const char* function = __builtin_FUNCTION(),
                                             std::uint_least32_t line = __builtin_LINE()) noexcept {
        source_location location;
        location.mFile = file;
        location.mFunction = function;
        location.mLine = line;
        return location;
    }
    constexpr const char* file_name() const noexcept { return mFile; }
    constexpr const char* function_name() const noexcept { return mFunction; }
    constexpr std::uint_least32_t line() const noexcept { return mLine; }
    constexpr std::uint_least32_t column() const noexcept { return 0; }

    const char* mFile = "";
    const char* mFunction = "";
    std::uint_least32_t mLine = 0;
};
} // namespace std
#endif
