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
// The argument right after the flag is the folder unless it starts with "--"; else "docs".
std::optional<Snapshot> snapshot(const std::vector<std::string>& arguments);

// The renderers of this build, by mode; none where the renderer is not built.
void setRenderer(SnapshotMode mode, Renderer renderer);
const Renderer* renderer(SnapshotMode mode);

// The session-bus name the running tessaly owns: its application identifier, the name of its
// launcher entry.
inline constexpr std::string_view kBusName = "app.tessaly.Tessaly";

// What a command line asks for before anything starts: to launch (snapshot modes included), the
// usage, the version, or nothing because an option is unknown (`problem` names it).
struct Informational {
    enum class Kind { launch, help, version, unknownOption };
    Kind kind = Kind::launch;
    std::string problem;
    bool operator==(const Informational&) const = default;
};
// Reads the options in order: the first of "--help"/"-h", "--version" or an unknown option
// decides. The argument after a snapshot flag is its folder unless it starts with "--".
Informational informational(const std::vector<std::string>& arguments);
// The usage text, ending with a newline.
std::string usage();
// Answers "--help", "--version" and unknown options: prints to `out` (usage, version) or
// `error` (the error and the usage) and returns the exit status (0, or 2 for an unknown
// option); none when the command line is a launch.
std::optional<int> answerInformational(const std::vector<std::string>& arguments, std::ostream& out,
                                       std::ostream& error);

// Runs a snapshot mode: makes the folder in panel mode, renders, prints one "tessaly: wrote"
// line per file to `out` (or the one failure line to `error`) and returns the exit status.
int runSnapshot(const Snapshot& request, std::ostream& out, std::ostream& error);

} // namespace CommandLine

} // namespace tessaly
