/*
 * Checks how the folder lookups react to environment variables by changing the variables of the
 * test process itself and calling the lookups while the change is in force. A scope guard makes
 * each change and undoes it on leaving the block, so cases don't leak into one another. Nested
 * guards unwind in reverse order, which lets a test override a variable twice.
 */
#include "Platform/Foundation/Paths.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace tessaly::platform;

namespace {

// Sets or unsets an environment variable for the length of a test.
class ScopedVariable {
public:
    // The old value is copied before the change, since setenv or unsetenv may invalidate the
    // pointer from getenv. A null value unsets the variable, while "" sets it to empty.
    ScopedVariable(const char* name, const char* value) : mName(name) {
        if (const char* old = std::getenv(name)) mOld = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (mOld)
            setenv(mName, mOld->c_str(), 1);
        else
            unsetenv(mName);
    }

private:
    const char* mName;
    // No value means the variable was unset before, which is restored differently from an empty
    // one.
    std::optional<std::string> mOld;
};

} // namespace

TEST(Paths, FoldersFollowTheVariablesAndFallBackUnderHome) {
    ScopedVariable home("HOME", "/home/somebody");
    struct Case {
        const char* variable;
        std::filesystem::path (*folder)();
        const char* fallback;
    };
    for (auto [variable, folder, fallback] :
         {Case{"XDG_DATA_HOME", Paths::applicationSupport, "/home/somebody/.local/share"},
          Case{"XDG_CACHE_HOME", Paths::caches, "/home/somebody/.cache"},
          Case{"XDG_CONFIG_HOME", Paths::config, "/home/somebody/.config"}}) {
        {
            ScopedVariable set(variable, "/elsewhere/folder");
            EXPECT_EQ(folder(), "/elsewhere/folder") << variable;
        }
        // Unset, empty and relative values are all ignored.
        for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/folder"}) {
            ScopedVariable set(variable, ignored);
            EXPECT_EQ(folder(), fallback) << variable << " = " << (ignored ? ignored : "(unset)");
        }
    }
}

TEST(Paths, RuntimeFolderHasNoDefault) {
    {
        ScopedVariable set("XDG_RUNTIME_DIR", "/run/user/1000");
        EXPECT_EQ(Paths::runtime(), std::filesystem::path("/run/user/1000"));
    }
    ScopedVariable unset("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(Paths::runtime(), std::nullopt);
}

TEST(Paths, RealHomeComesFromThePasswordDatabaseNotFromHome) {
    ScopedVariable home("HOME", "/not/the/real/home");
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Paths::realHome(), entry->pw_dir);
    EXPECT_EQ(Paths::home(), "/not/the/real/home");
    // This inner guard is destroyed first and puts back "/not/the/real/home"; the outer one then
    // restores the original HOME.
    ScopedVariable unset("HOME", nullptr);
    EXPECT_EQ(Paths::home(), entry->pw_dir);
}
