#pragma once

#include "Platform/Gpu/PixelFormat.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

namespace platform {
class MainLoop;
}

// A CPU rasteriser turns a scene's shaders into machine code the first time they are drawn in
// each state, inside the draws of the scene's first frames: up to a few seconds on the thread
// that draws, the main thread, which then answers nothing. Mesa keeps that machine code in its
// shader cache on disk. So before a process first draws a scene on a CPU rasteriser, a separate
// program, tessaly-scene-preparer, draws a few frames of it off screen; once it has ended, the
// process's own first frames find the code in the cache and the main loop goes on turning while
// the preparer works. Each scene (and target format) is prepared once per process.
//
// Main thread only.
namespace ScenePreparation {

// The name of the preparing program, looked for beside the executable, in ../libexec/tessaly
// and in ../tools.
inline constexpr const char* kProgramName = "tessaly-scene-preparer";

// How long a preparation may take: a preparer still running then is ended and the scene drawn
// without it.
inline constexpr double kPatience = 30;

// The program found beside `executableDirectory`, if any.
std::optional<std::filesystem::path> locate(const std::filesystem::path& executableDirectory);

// Has scenes prepared by `program` from now on (none: nothing is prepared, the default).
void setProgram(std::optional<std::filesystem::path> program);
// setProgram(locate(the directory of this process's executable)).
void useProgramBesideThisOne();

// The preparer's arguments for a scene: its id, the target's format and sample count, then
// "--scenes" and the folder holding the scenes' own folders, where known.
std::vector<std::string> arguments(const std::string& sceneID, platform::PixelFormat format,
                                   int sampleCount,
                                   const std::optional<std::filesystem::path>& scenesFolder);

// Starts preparing the scene for targets of `format` with `sampleCount` samples, unless it is
// under way or done in this process or no program is set, and calls `done` on `loop` when the
// preparer has ended (or was ended after `patience` seconds). False, with `done` never called,
// when nothing is started.
bool prepare(const std::string& sceneID, platform::PixelFormat format, int sampleCount,
             platform::MainLoop& loop, std::function<void()> done, double patience = kPatience);

} // namespace ScenePreparation
} // namespace tessaly
