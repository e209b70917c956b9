// Every test process gets its own HOME and XDG folders, so no test reads or writes the real
// home of whoever runs the tests, and tests running in parallel never share state on disk.
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace tessaly::testing {
namespace {
TemporaryDirectory* gHome = nullptr;
}

const std::filesystem::path& testHome() { return gHome->path(); }

} // namespace tessaly::testing

int main(int argc, char** argv) {
    using tessaly::testing::TemporaryDirectory;
    TemporaryDirectory home;
    tessaly::testing::gHome = &home;
    namespace fs = std::filesystem;
    auto setFolder = [&](const char* variable, const fs::path& folder) {
        fs::create_directories(folder);
        setenv(variable, folder.c_str(), 1);
    };
    setFolder("HOME", home.path());
    setFolder("XDG_CONFIG_HOME", home.path() / ".config");
    setFolder("XDG_DATA_HOME", home.path() / ".local/share");
    setFolder("XDG_CACHE_HOME", home.path() / ".cache");
    setFolder("XDG_RUNTIME_DIR", home.path() / "run");
    fs::permissions(home.path() / "run", fs::perms::owner_all);
    std::signal(SIGPIPE, SIG_IGN);
    // Mesa's shader cache would only write into this process's fresh cache folder, never read
    // again, from a thread of its own that can still be starting or writing as the process ends,
    // where LeakSanitizer's exit-time check of the sanitizer build then crashes now and then.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
