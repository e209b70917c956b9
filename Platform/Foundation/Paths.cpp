/*
 * Works out per-user folders from environment variables and finds helper programs on disk. The
 * data, cache and configuration folders share one chain: their own variable, then HOME, then the
 * password database through realHome(). The runtime folder stops at its variable. An override is
 * seen only when that chain reaches realHome() or a caller asks for it directly.
 */
#include "Platform/Foundation/Paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace tessaly::platform::Paths {
namespace {

// The first-character test rejects empty strings as well as relative paths, since an empty string
// starts with its terminator.
std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

// home() is called only when the variable is unusable, so a failed password lookup cannot disturb
// a valid setting. With XDG_CACHE_HOME set to "cache" and HOME to /home/u, the result is
// /home/u/.cache.
std::filesystem::path underHome(const char* variable, const char* fallback) {
    if (auto folder = absoluteVariable(variable)) return *folder;
    return home() / fallback;
}

std::mutex overrideMutex;
std::optional<std::filesystem::path> overriddenRealHome;

} // namespace

void overrideRealHome(std::optional<std::filesystem::path> folder) {
    const std::lock_guard lock(overrideMutex);
    overriddenRealHome = std::move(folder);
}

std::filesystem::path realHome() {
    {
        const std::lock_guard lock(overrideMutex);
        if (overriddenRealHome) return *overriddenRealHome;
    }
    // sysconf returns -1 when there is no fixed limit, hence the 4096-byte start.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        int result = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the record did not fit, so the buffer doubles and the lookup repeats. Once
        // it holds 1 MiB or more, ERANGE is thrown like other errors.
        if (result == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (result != 0)
            throw std::system_error(result, std::generic_category(),
                                    "the password database could not be read");
        break;
    }
    // An unknown user is reported as success with a null result, so it needs its own test.
    if (!found || !found->pw_dir || found->pw_dir[0] != '/')
        throw std::runtime_error("the password database has no home folder for user " +
                                 std::to_string(getuid()));
    return std::filesystem::path(found->pw_dir);
}

std::filesystem::path home() {
    if (auto folder = absoluteVariable("HOME")) return *folder;
    return realHome();
}

std::filesystem::path applicationSupport() { return underHome("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path caches() { return underHome("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path config() { return underHome("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> runtime() { return absoluteVariable("XDG_RUNTIME_DIR"); }

std::optional<std::filesystem::path> helperProgram(const std::filesystem::path& executableDirectory,
                                                   std::string_view name) {
    // An empty directory would make the candidates relative to the current directory.
    if (executableDirectory.empty()) return std::nullopt;
    for (const auto& candidate : {executableDirectory / name,
                                  executableDirectory / ".." / "libexec" / "tessaly" / name,
                                  executableDirectory / ".." / "tools" / name}) {
        // The error_code overload makes an absent candidate a plain false rather than an
        // exception. The regular-file test is needed because directories can also pass X_OK.
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.lexically_normal();
    }
    return std::nullopt;
}

} // namespace tessaly::platform::Paths
