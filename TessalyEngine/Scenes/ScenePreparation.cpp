#include "TessalyEngine/Scenes/ScenePreparation.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Foundation/Process.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"

#include <memory>
#include <set>
#include <system_error>

namespace tessaly::ScenePreparation {
namespace {

std::optional<std::filesystem::path>& program() {
    static std::optional<std::filesystem::path> program;
    return program;
}

// The keys prepared or being prepared in this process.
std::set<std::string>& started() {
    static std::set<std::string> keys;
    return keys;
}

const platform::Log& preparationLog() {
    static const platform::Log log("tessaly", "scenes");
    return log;
}

// The folder that holds each scene's own folder: where the scene's manifest is found.
std::optional<std::filesystem::path> scenesFolder(const std::string& sceneID) {
    const auto manifest = SceneAssets::resolve(sceneID, "scene.json");
    if (!manifest) return std::nullopt;
    return manifest->parent_path().parent_path();
}

} // namespace

std::optional<std::filesystem::path> locate(const std::filesystem::path& executableDirectory) {
    return platform::Paths::helperProgram(executableDirectory, kProgramName);
}

void setProgram(std::optional<std::filesystem::path> path) { program() = std::move(path); }

void useProgramBesideThisOne() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    setProgram(error ? std::nullopt : locate(executable.parent_path()));
}

std::vector<std::string> arguments(const std::string& sceneID, platform::PixelFormat format,
                                   int sampleCount,
                                   const std::optional<std::filesystem::path>& scenes) {
    std::vector<std::string> list{sceneID, std::to_string(platform::rawValue(format)),
                                  std::to_string(sampleCount)};
    if (scenes) list.insert(list.end(), {"--scenes", scenes->string()});
    return list;
}

bool prepare(const std::string& sceneID, platform::PixelFormat format, int sampleCount,
             platform::MainLoop& loop, std::function<void()> done, double patience) {
    if (!program()) return false;
    const std::string key =
        sceneID + "#" + std::to_string(sampleCount) + "#" + std::to_string(platform::rawValue(format));
    if (!started().insert(key).second) return false;

    // `done` runs once, on the loop: when the preparer ends or when patience runs out, whichever
    // comes first. The running preparer holds the wait through its exit callback, which the
    // process lets go once it has ended; the patience timer only looks the wait up. So a loop that
    // ends first leaves no circle of owners behind.
    struct Waiting {
        std::function<void()> done;
        std::shared_ptr<platform::Process> process;
        platform::ScheduledWork patience;
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->done = std::move(done);
    const auto finish = [](Waiting& waiting) {
        waiting.patience.cancel();
        if (auto done = std::exchange(waiting.done, nullptr)) done();
        waiting.process.reset();
    };
    // The preparing program can end after the loop has (a quit while it runs).
    const auto mainLoop = loop.handle();
    try {
        waiting->process = platform::Process::launch({
            .executable = *program(),
            .arguments = arguments(sceneID, format, sampleCount, scenesFolder(sceneID)),
            .standardOutput = platform::ProcessStream::null,
            .standardError = platform::ProcessStream::inherit,
            .onExit =
                [mainLoop, waiting, finish, key](platform::ProcessTermination ended) {
                    if (!ended.succeeded())
                        preparationLog().debug("the preparation of " + key + " ended with " +
                                               std::to_string(ended.status));
                    mainLoop.async([waiting, finish] { finish(*waiting); });
                },
        });
    } catch (const platform::ProcessError& error) {
        preparationLog().error(std::string("tessaly: cannot prepare ") + key + ": " + error.what());
        return false;
    }
    waiting->patience = loop.after(patience, [weak = std::weak_ptr(waiting), finish, key] {
        const auto waiting = weak.lock();
        if (!waiting) return;
        preparationLog().notice("tessaly: the preparation of " + key + " took too long");
        if (waiting->process) waiting->process->kill();
        finish(*waiting);
    });
    return true;
}

} // namespace tessaly::ScenePreparation
