#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// Removes the application from this user's account: puts back the desktop pictures and the
// system wallpaper choice, switches opening at login off, deletes tessaly's own data and cache
// folders, moves a program installed in the user's own folders to the Trash, drops the settings
// as the application quits, and quits. plan() works out what to remove from its inputs alone;
// run() performs a plan. Main thread only.
namespace Uninstaller {

// Where this user's files live: the home folder and the XDG data, cache and config homes.
struct Locations {
    std::filesystem::path home;
    std::filesystem::path data;
    std::filesystem::path cache;
    std::filesystem::path config;
    bool operator==(const Locations&) const = default;
};
// The running user's locations.
Locations currentLocations();

// The program as it runs: its executable and whether it is an installed build (a build tree is
// never removed).
struct Program {
    std::filesystem::path executable;
    bool installed = false;
    // The desktop id of its launcher entry and metadata ("app.tessaly.Tessaly"); none: none.
    std::string desktopID = {};
};

struct Plan {
    // Deleted, in this order, before the application quits.
    std::vector<std::filesystem::path> folders;
    // The settings folder, removed after every quit-time task has run (its domains are written
    // until then).
    std::optional<std::filesystem::path> settings;
    // Moved to the Trash: the installed program's own files.
    std::vector<std::filesystem::path> trash;
    // What the user removes by hand (a package or a folder this user does not own); empty when
    // nothing is left.
    std::string leftBehind;
    bool operator==(const Plan&) const = default;
};

// The plan for the application `identifier` ("tessaly"): the data and cache folders named after
// it, its settings folder, and the installed program when it lies in the home folder and belongs
// to this user. None (refused) for an identifier that is empty or not a plain folder name, or
// for locations that are not absolute: such a plan could name a folder that holds other
// applications' files.
std::optional<Plan> plan(const Program& program, const std::string& identifier, const Locations& locations);

// What running a plan needs of the application.
struct Services {
    // Puts back the desktop pictures and the system wallpaper choice, waiting (bounded) until
    // done; false when they could not be put back.
    std::function<bool()> restoreDesktop;
    // Switches opening at login off; a failure is ignored.
    std::function<void()> removeLoginItem;
    // Moves an item to the Trash; false when it could not be moved.
    std::function<bool(const std::filesystem::path&)> trash;
    // Runs a task as the application quits, after every other quit-time task.
    std::function<void(std::function<void()>)> atExit;
    // Asks the application to quit.
    std::function<void()> quit;
};

// What run() did: nothing on success (the application then quits); otherwise what went wrong,
// for the dialog to show. When the desktop could not be put back nothing is removed at all, so
// the backup of the user's own choice stays for the next attempt.
struct Outcome {
    bool succeeded = true;
    std::string message; // user-visible, already localised
};

Outcome run(const Plan& plan, const Services& services);

// The running application's plan and services, for the dialog: the window gets one from the
// application delegate.
struct Hook {
    std::function<std::optional<Plan>()> plan;
    Services services;
};

} // namespace Uninstaller

} // namespace tessaly
