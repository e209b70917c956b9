#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// The command line of `tessaly`: one of four documentation-snapshot modes, or a normal launch
// with the "--settings" and "--tour" requests. Every flag is matched as a whole argument.
namespace CommandLine {

enum class SnapshotMode { panel, lockScreen, update, settings };

struct Snapshot {
    SnapshotMode mode = SnapshotMode::settings;
    std::string folder = "docs";
    bool live = false; // lock-screen mode only
    bool operator==(const Snapshot&) const = default;
};

// A renderer writes its pictures into the folder and returns the written paths in order; it
// throws on failure.
using Renderer = std::function<std::vector<std::string>(const Snapshot&)>;

// The flag of a mode ("--panel-snapshot" ...) and the prefix of its failure line.
std::string_view flag(SnapshotMode mode);
std::string_view failurePrefix(SnapshotMode mode);

// Whether `flag` occurs anywhere in `arguments` (the program path included).
bool contains(const std::vector<std::string>& arguments, std::string_view flag);
// The snapshot mode the arguments ask for, by precedence: panel, lock screen, update, settings.
// The argument right after the flag, whatever it says, is the folder; else "docs".
std::optional<Snapshot> snapshot(const std::vector<std::string>& arguments);

// The renderers of this build, by mode; none where the renderer is not built.
void setRenderer(SnapshotMode mode, Renderer renderer);
const Renderer* renderer(SnapshotMode mode);

// Runs a snapshot mode: makes the folder in panel mode, renders, prints one "tessaly: wrote"
// line per file to `out` (or the one failure line to `error`) and returns the exit status.
int runSnapshot(const Snapshot& request, std::ostream& out, std::ostream& error);

} // namespace CommandLine

} // namespace tessaly
