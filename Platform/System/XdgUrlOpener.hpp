#pragma once

#include "Platform/System/UrlOpener.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessaly::platform {

class MainLoop;
class Process;

// Opens pages with the desktop's "xdg-open", started directly (no shell) with the address as its
// one argument. The program's path is a setting, so tests can point it at a stand-in. What the
// program prints on its standard error is kept, never passed on to ours: when it ends with an
// error (no browser, say) the failure handler hears of it with that text, on `loop`.
class XdgUrlOpener final : public UrlOpener {
public:
    explicit XdgUrlOpener(std::filesystem::path program = "/usr/bin/xdg-open", MainLoop* loop = nullptr)
        : mProgram(std::move(program)), mLoop(loop) {}
    ~XdgUrlOpener() override;

    const std::filesystem::path& program() const { return mProgram; }

    // Called on the loop with the address and the reason (the program's complaint, or its exit
    // status when it said nothing) when a started hand-over failed. None: failures go unheard.
    void setFailureHandler(std::function<void(const std::string& url, const std::string& reason)> handler);

protected:
    // Does not wait for the browser; false (logged) when the program cannot be started.
    bool launch(const std::string& url) override;

private:
    struct Shared {
        std::mutex mutex;
        std::function<void(const std::string&, const std::string&)> handler;
        std::vector<std::shared_ptr<Process>> running;
    };
    std::filesystem::path mProgram;
    MainLoop* mLoop = nullptr;
    std::shared_ptr<Shared> mShared = std::make_shared<Shared>();
};

} // namespace tessaly::platform
