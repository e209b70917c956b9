#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {

// Whether an application opens at login.
enum class LoginItemStatus {
    notRegistered,    // no entry, or one the user switched off
    enabled,          // opens at login
    requiresApproval, // registered, but the user still has to allow it (never on Linux)
    notFound,         // registered for a program that is no longer there
};

// Opening an application at login through an XDG autostart entry,
// "<folder>/<identifier>.desktop" (the folder defaults to "$XDG_CONFIG_HOME/autostart").
//
// The entry runs the executable with the arguments exactly as given: each is quoted and escaped
// by the desktop-entry rules, so spaces, quotes, dollar signs, percent signs or line breaks in a
// path cannot change the command or add keys to the entry. Main thread only.
class AutostartLoginItem {
public:
    struct Options {
        std::string identifier; // a file name without "/"; reverse-DNS by custom
        std::string name;       // shown by the desktop's list of startup programs
        std::filesystem::path executable;
        std::vector<std::string> arguments;
        std::optional<std::filesystem::path> folder;
    };

    explicit AutostartLoginItem(Options options);

    std::filesystem::path entryPath() const;

    // An entry switched off by the user ("Hidden=true" or "X-GNOME-Autostart-enabled=false")
    // reads as not registered; one whose "TryExec" program is missing or not executable as not
    // found.
    LoginItemStatus status() const;

    // Writes the entry whole and atomically, making the folder when missing. Throws FileError.
    void registerEntry() const;
    // Removes the entry; nothing to remove is no error. Throws FileError.
    void unregisterEntry() const;

    // The entry's text.
    std::string entryText() const;

private:
    Options mOptions;
};

} // namespace tessaly::platform
