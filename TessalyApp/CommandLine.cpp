/*
 * Turns the argument list into one of three outcomes: an immediate answer (help, version, unknown
 * option), a snapshot run, or a normal launch. informational() walks the arguments in order and
 * answerInformational() prints what it found; snapshot() searches the same list by mode and gives
 * the request that runSnapshot() carries out. The drawing code is reached through a table filled
 * by setRenderer(), which has to happen before runSnapshot() for that mode. Both parsers must
 * agree on which argument is a folder.
 */
#include "TessalyApp/CommandLine.hpp"

#include "TessalyApp/SettingsModels/AppInfo.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <ostream>
#include <stdexcept>
#include <system_error>

namespace tessaly::CommandLine {

namespace {

// The order is the rule for several snapshot flags at once: snapshot() takes the first mode here
// whose flag is present, wherever it stands on the command line. informational() uses the same
// list to recognise the flags, so a new mode must be added here to be seen by either.
constexpr std::array<SnapshotMode, 4> kPrecedence = {SnapshotMode::panel, SnapshotMode::lockScreen,
                                                     SnapshotMode::update, SnapshotMode::settings};

// Built on first use, so a renderer can be registered even during static initialisation of another
// source file.
std::map<SnapshotMode, Renderer>& renderers() {
    static std::map<SnapshotMode, Renderer> table;
    return table;
}

std::string_view modeName(SnapshotMode mode) {
    switch (mode) {
    case SnapshotMode::panel: return "status panel";
    case SnapshotMode::lockScreen: return "lock screen";
    case SnapshotMode::update: return "update window";
    case SnapshotMode::settings: return "settings";
    }
    return "settings";
}

// An argument that starts with "--" is an option, never a snapshot folder.
bool isOption(std::string_view argument) { return argument.starts_with("--"); }

} // namespace

std::string_view flag(SnapshotMode mode) {
    switch (mode) {
    case SnapshotMode::panel: return "--panel-snapshot";
    case SnapshotMode::lockScreen: return "--lock-screen-snapshot";
    case SnapshotMode::update: return "--update-snapshot";
    case SnapshotMode::settings: return "--snapshot";
    }
    return "--snapshot";
}

std::string_view failurePrefix(SnapshotMode mode) {
    switch (mode) {
    case SnapshotMode::panel: return "tessaly: panel snapshot failed: ";
    case SnapshotMode::lockScreen: return "tessaly: lock screen snapshot failed: ";
    case SnapshotMode::update: return "tessaly: update snapshot failed: ";
    case SnapshotMode::settings: return "tessaly: snapshot failed: ";
    }
    return "tessaly: snapshot failed: ";
}

bool contains(const std::vector<std::string>& arguments, std::string_view wanted) {
    return std::ranges::find(arguments, wanted) != arguments.end();
}

// For "tessaly --snapshot out --panel-snapshot" the panel mode wins though its flag comes last.
// Nothing follows that flag, so the folder stays "docs"; "out" belongs to the losing flag and is
// not used.
std::optional<Snapshot> snapshot(const std::vector<std::string>& arguments) {
    for (const auto mode : kPrecedence) {
        const auto found = std::ranges::find(arguments, flag(mode));
        if (found == arguments.end()) continue;
        Snapshot request{.mode = mode};
        // Only the first occurrence of the flag counts. In "--snapshot --settings" the next
        // argument is an option, so the default folder stays.
        if (std::next(found) != arguments.end() && !isOption(*std::next(found))) request.folder = *std::next(found);
        // "--live" may stand anywhere in the list, but the other modes leave the field false.
        request.live = mode == SnapshotMode::lockScreen && contains(arguments, "--live");
        return request;
    }
    return std::nullopt;
}

Informational informational(const std::vector<std::string>& arguments) {
    using Kind = Informational::Kind;
    // Index 0 is the program path, which must not be read as an option.
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        if (std::ranges::any_of(kPrecedence, [&](SnapshotMode mode) { return argument == flag(mode); })) {
            // Stepping over the folder keeps a name such as "-out" from being reported as an
            // unknown option. It also means that in "--snapshot -h" the "-h" is a folder, while in
            // "--snapshot --help" the help is still printed.
            if (index + 1 < arguments.size() && !isOption(arguments[index + 1])) ++index; // its folder
            continue;
        }
        if (argument == "--settings" || argument == "--tour" || argument == "--live") continue;
        // The screensaver mode; lockers and xscreensaver name the window and may add -root.
        if (argument == "--lock-screen-saver" || argument == "-root" || argument == "--root") continue;
        if (argument == "-window-id" || argument == "--window-id") {
            // The ID is skipped unread. When the flag is the last argument, the index merely
            // passes the end and the loop stops.
            ++index; // its window ID
            continue;
        }
        if (argument == "--help" || argument == "-h") return {Kind::help, {}};
        if (argument == "--version") return {Kind::version, {}};
        // A lone "-" and words without a dash are ignored, so they do not stop a launch.
        if (argument.size() > 1 && argument.front() == '-') return {Kind::unknownOption, std::string(argument)};
    }
    return {};
}

std::string usage() {
    return "Usage: tessaly [--settings] [--tour]\n"
           "       tessaly --snapshot [FOLDER]\n"
           "       tessaly --panel-snapshot [FOLDER]\n"
           "       tessaly --lock-screen-snapshot [FOLDER] [--live]\n"
           "       tessaly --update-snapshot [FOLDER]\n"
           "       tessaly --lock-screen-saver [-window-id ID]\n"
           "\n"
           "Live weather, a live sky and interactive scenes on the desktop.\n"
           "\n"
           "  --settings              open the settings window (in the running tessaly, if any)\n"
           "  --tour                  open the welcome tour (in the running tessaly, if any)\n"
           "  --snapshot              render the settings pages into FOLDER (default docs) and exit\n"
           "  --panel-snapshot        render the status panel into FOLDER and exit\n"
           "  --lock-screen-snapshot  render the lock screen into FOLDER and exit; --live adds the live form\n"
           "  --update-snapshot       render the update window into FOLDER and exit\n"
           "  --lock-screen-saver     draw the lock view into a screen locker's window (-window-id ID,\n"
           "                          else XSCREENSAVER_WINDOW) until it goes away\n"
           "  -h, --help              print this help and exit\n"
           "  --version               print the version and exit\n"
           "\n"
           "When several snapshot flags are given, the first of panel, lock screen, update and\n"
           "settings (in that order) is rendered. With TESSALY_SNAPSHOT_DATE=YYYY-MM-DDTHH:MM:SSZ\n"
           "in the environment the snapshots show that moment (UTC) rather than the present one.\n";
}

// An empty result tells the caller to go on starting; a number is the exit status to leave with.
// The usage goes to the normal output when asked for, but to the error output after an unknown
// option, so a script reading the output does not mistake it for a result.
std::optional<int> answerInformational(const std::vector<std::string>& arguments, std::ostream& out,
                                       std::ostream& error) {
    const auto request = informational(arguments);
    switch (request.kind) {
    case Informational::Kind::launch: return std::nullopt;
    case Informational::Kind::help: out << usage(); out.flush(); return 0;
    case Informational::Kind::version: out << "tessaly " << AppInfo::version() << '\n'; out.flush(); return 0;
    case Informational::Kind::unknownOption:
        error << "tessaly: unknown option '" << request.problem << "'\n" << usage();
        error.flush();
        return 2;
    }
    return std::nullopt;
}

void setRenderer(SnapshotMode mode, Renderer renderer) { renderers()[mode] = std::move(renderer); }

// A mode registered with an empty function counts as having no renderer, so a non-null result can
// be called. The pointer leads into the table: registering that mode again changes what it refers
// to.
const Renderer* renderer(SnapshotMode mode) {
    const auto found = renderers().find(mode);
    return found == renderers().end() || !found->second ? nullptr : &found->second;
}

int runSnapshot(const Snapshot& request, std::ostream& out, std::ostream& error) {
    std::vector<std::string> written;
    try {
        if (request.mode == SnapshotMode::panel) {
            // The error_code form makes an already existing folder a success and leaves real
            // failures to be thrown with a message that names the folder. The other modes pass the
            // folder on to their renderer as it is.
            std::error_code failure;
            std::filesystem::create_directories(request.folder, failure);
            if (failure) throw std::filesystem::filesystem_error("cannot create the folder", request.folder, failure);
        }
        const auto* render = renderer(request.mode);
        if (!render)
            throw std::runtime_error("the " + std::string(modeName(request.mode)) +
                                     " snapshot renderer is not part of this build");
        // The paths are printed only after the renderer has returned. If it throws halfway, the
        // output holds no "wrote" line, even for pictures already on disk, and the status is 1.
        written = (*render)(request);
    } catch (const std::exception& failure) {
        error << failurePrefix(request.mode) << failure.what() << '\n';
        error.flush();
        return 1;
    }
    for (const auto& path : written) out << "tessaly: wrote " << path << '\n';
    out.flush();
    return 0;
}

} // namespace tessaly::CommandLine
