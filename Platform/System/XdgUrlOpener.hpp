#pragma once

#include "Platform/System/UrlOpener.hpp"

#include <filesystem>

namespace tessaly::platform {

// Opens pages with the desktop's "xdg-open", started directly (no shell) with the address as its
// one argument. The program's path is a setting, so tests can point it at a stand-in.
class XdgUrlOpener final : public UrlOpener {
public:
    explicit XdgUrlOpener(std::filesystem::path program = "/usr/bin/xdg-open")
        : mProgram(std::move(program)) {}

    const std::filesystem::path& program() const { return mProgram; }

protected:
    // Does not wait for the browser; false (logged) when the program cannot be started.
    bool launch(const std::string& url) override;

private:
    std::filesystem::path mProgram;
};

} // namespace tessaly::platform
