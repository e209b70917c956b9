#pragma once

#include <dlfcn.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace tessaly::platform {

// Shared libraries the program is not linked to, opened when first needed. They are opened
// lazily and globally, as linked ones are (modules they load later find their symbols), and
// never closed. Used once per process, under the caller's own once-only initialisation.
class RuntimeLibraries {
public:
    // Opens `sonames` in order, stopping at the first that cannot be opened.
    explicit RuntimeLibraries(std::initializer_list<const char*> sonames) {
        for (const char* soname : sonames) {
            void* handle = dlopen(soname, RTLD_LAZY | RTLD_GLOBAL);
            if (!handle) {
                const char* reason = dlerror();
                mFailure = reason ? reason : std::string(soname) + " could not be opened";
                return;
            }
            mHandles.push_back(handle);
        }
    }

    // Points `function` at the symbol `name` of the first library (or a library it needs) that
    // has it; leaves it null, and says so in failure(), when none has.
    template <typename Function> void bind(const char* name, Function*& function) {
        void* symbol = nullptr;
        for (void* handle : mHandles)
            if (!symbol) symbol = dlsym(handle, name);
        if (!symbol && mFailure.empty()) mFailure = std::string("no function ") + name;
        function = reinterpret_cast<Function*>(symbol);
    }

    // Empty when every library opened and every bound name was found; else the first problem.
    const std::string& failure() const { return mFailure; }

private:
    std::vector<void*> mHandles;
    std::string mFailure;
};

} // namespace tessaly::platform
