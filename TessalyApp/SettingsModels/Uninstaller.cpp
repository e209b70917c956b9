/*
 * Decides which files belong to the application, then removes them. plan() reads the disk for
 * existence and ownership but changes nothing; its result is handed to run(), which restores the
 * desktop, deletes the folders, trashes the program and, if that all worked, schedules the
 * settings for removal and asks to quit. run() does not read `leftBehind`, which is text for the
 * user.
 */
#include "TessalyApp/SettingsModels/Uninstaller.hpp"

#include "Platform/Foundation/Paths.hpp"
#include "TessalyApp/L.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace tessaly {

namespace Uninstaller {

namespace {

namespace fs = std::filesystem;

// One plain folder name: not empty, no separator, not "." or "..".
bool plainName(const std::string& name) {
    // The name is appended to base folders that are later deleted from, so ".." would reach the
    // folder above. A NUL is refused because system calls end a path there.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Whether `inner` lies inside `outer` (both normal, absolute), `outer` itself excluded.
bool strictlyInside(const fs::path& inner, const fs::path& outer) {
    // Compares whole path components, not characters, so "/a/bc" does not count as inside "/a/b".
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue; // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    // Something of `inner` must be left over; equal paths therefore give false.
    for (; i != inner.end(); ++i)
        if (!i->empty()) return true;
    return false;
}

// lstat() looks at a symbolic link itself, not its target. A path that does not exist counts as
// not owned.
bool ownedByUser(const fs::path& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && info.st_uid == ::getuid();
}

} // namespace

Locations currentLocations() {
    return {.home = platform::Paths::home(),
            .data = platform::Paths::applicationSupport(),
            .cache = platform::Paths::caches(),
            .config = platform::Paths::config()};
}

std::optional<Plan> plan(const Program& program, const std::string& identifier, const Locations& locations) {
    if (!plainName(identifier)) return std::nullopt;
    // A relative base would make the folders to delete depend on the working directory.
    for (const auto* base : {&locations.home, &locations.data, &locations.cache, &locations.config})
        if (!base->is_absolute()) return std::nullopt;
    Plan plan;
    const std::vector<fs::path> bases = {locations.data, locations.cache, locations.config};
    // Gives the application's folder under a base, or none when deleting it would take more along.
    // With data "/h/share" and config "/h/share/tessaly", the data folder would be the config base
    // itself, so it is left out.
    const auto own = [&](const fs::path& base) {
        const auto folder = (base / identifier).lexically_normal();
        // The folder holds this application's files only: it never contains the home folder or
        // another of the base folders (an XDG variable pointing inside another one).
        if (strictlyInside(locations.home.lexically_normal(), folder)) return std::optional<fs::path>();
        for (const auto& other : bases)
            if (strictlyInside(other.lexically_normal(), folder) || other.lexically_normal() == folder)
                return std::optional<fs::path>();
        return std::optional<fs::path>(folder);
    };
    // Data and cache may share one base; the search keeps their common folder from being listed
    // twice.
    for (const auto& base : {locations.data, locations.cache})
        if (const auto folder = own(base); folder && std::find(plan.folders.begin(), plan.folders.end(), *folder) ==
                                                         plan.folders.end())
            plan.folders.push_back(*folder);
    plan.settings = own(locations.config);

    if (program.installed && !program.executable.empty()) {
        const fs::path executable = program.executable.lexically_normal();
        // Two levels up from the executable: "/h/.local/bin/tessaly" gives "/h/.local".
        const fs::path prefix = executable.parent_path().parent_path();
        // A prefix of tessaly's own ("~/Applications/tessaly-0.1") goes whole; a shared one
        // ("~/.local") keeps everything but the program's own entries.
        const bool dedicated = prefix.filename().string().find(identifier) != std::string::npos;
        std::vector<fs::path> items;
        if (dedicated) {
            items.push_back(prefix);
        } else {
            items.push_back(executable);
            std::vector<fs::path> entries = {prefix / "libexec" / identifier, prefix / "share" / identifier,
                                             prefix / "share/doc" / identifier};
            // An empty desktop id fails this test too, and the launcher entry and metadata are
            // then not looked for.
            if (plainName(program.desktopID)) {
                entries.push_back(prefix / "share/applications" / (program.desktopID + ".desktop"));
                entries.push_back(prefix / "share/metainfo" / (program.desktopID + ".metainfo.xml"));
            }
            for (const auto& entry : entries) {
                // With an error code exists() does not throw; an entry that cannot be examined is
                // left out.
                std::error_code error;
                if (fs::exists(entry, error)) items.push_back(entry);
            }
        }
        // Being strictly inside matters for "/h/bin/tessaly" in the home "/h": its prefix is the
        // home folder itself, so nothing is trashed. One item of another owner also rules out the
        // whole set.
        const bool mine = strictlyInside(prefix, locations.home.lexically_normal()) &&
                          std::all_of(items.begin(), items.end(), [](const fs::path& item) { return ownedByUser(item); });
        if (mine) {
            // Under "/h/.local" the entry "share/tessaly" can be the data folder as well. run()
            // deletes that first, so trashing it afterwards would find it gone.
            for (const auto& item : items)
                if (std::find(plan.folders.begin(), plan.folders.end(), item) == plan.folders.end())
                    plan.trash.push_back(item);
        } else if (strictlyInside(prefix, "/usr") || prefix == "/usr") {
            plan.leftBehind = L("Remove the %@ package with your package manager.", {identifier});
        } else {
            plan.leftBehind = L("Remove the folder %@.", {(dedicated ? prefix : executable).string()});
        }
    }
    return plan;
}

Outcome run(const Plan& plan, const Services& services) {
    // The user's own desktop comes back first; its backup lives in the data folder, so nothing is
    // deleted unless that worked.
    if (services.restoreDesktop && !services.restoreDesktop())
        return {false, L("tessaly could not put back your desktop picture and wallpaper, so nothing was "
                         "removed. Try again in a moment.")};
    if (services.removeLoginItem) services.removeLoginItem();

    // Failures are collected, so one stubborn item does not keep the others from being removed,
    // and the message can name them together.
    std::vector<std::string> failed;
    for (const auto& folder : plan.folders) {
        std::error_code error;
        fs::remove_all(folder, error);
        if (error && error != std::errc::no_such_file_or_directory) failed.push_back(folder.string());
    }
    // Without a trash service, items to be trashed count as failed.
    for (const auto& item : plan.trash)
        if (!services.trash || !services.trash(item)) failed.push_back(item.string());
    // Returning here keeps the settings and leaves the application running; what was removed
    // already stays removed.
    if (!failed.empty()) {
        std::string list;
        for (const auto& item : failed) list += (list.empty() ? "" : ", ") + item;
        return {false, L("Some files could not be removed: %@", {list})};
    }

    if (plan.settings && services.atExit) {
        // The path is copied into the task, which may run after the caller's plan is gone. It has
        // to be handed over before quitting is requested below.
        services.atExit([settings = *plan.settings] {
            std::error_code error;
            fs::remove_all(settings, error);
        });
    }
    if (services.quit) services.quit();
    return {};
}

} // namespace Uninstaller

} // namespace tessaly
