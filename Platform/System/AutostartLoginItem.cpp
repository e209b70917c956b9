/*
 * Registers a program to start at login by writing a desktop entry into the autostart folder, and
 * reads that entry back to tell its state. Nothing is cached: status() parses the file on each
 * call, so changes made by other programs are seen. Text passes through escapeValue() on the way
 * out and unescapeValue() on the way in, while the command line is first quoted argument by
 * argument. Registering and unregistering throw FileError when a folder cannot be made or a file
 * cannot be removed.
 */
#include "Platform/System/AutostartLoginItem.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Paths.hpp"
#include "Platform/Foundation/Verify.hpp"

#include <cerrno>
#include <fstream>
#include <map>
#include <system_error>

#include <unistd.h>

namespace tessaly::platform {
namespace {

namespace fs = std::filesystem;

// The string escapes of a desktop-entry value: backslash, line breaks and tabs.
std::string escapeValue(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Undoes escapeValue(), and also accepts \s for a space, which escapeValue() never writes.
std::string unescapeValue(std::string_view text) {
    std::string plain;
    for (std::size_t index = 0; index < text.size(); ++index) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (text[index] != '\\' || index + 1 == text.size()) {
            plain += text[index];
            continue;
        }
        // Stepping past the escaped character here keeps it from being read again: two backslashes
        // followed by n give one backslash and an n, not a line break.
        switch (text[++index]) {
        case 'n': plain += '\n'; break;
        case 'r': plain += '\r'; break;
        case 't': plain += '\t'; break;
        case 's': plain += ' '; break;
        // Covers the doubled backslash; an unknown escape loses its backslash and keeps its
        // character.
        default: plain += text[index];
        }
    }
    return plain;
}

// One argument of the Exec key: always quoted, with the characters that keep a meaning inside
// quotes escaped, and percent signs doubled so none reads as a field code.
std::string quoteArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        // This is the inner of two layers. The argument a$b becomes "a\$b" here, and escapeValue()
        // then doubles the backslash, so the file holds "a\\$b".
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    return quoted + "\"";
}

// The keys of the "[Desktop Entry]" group, with their string escapes undone.
std::map<std::string, std::string> readEntry(const fs::path& path) {
    std::map<std::string, std::string> keys;
    std::ifstream file(path);
    std::string line;
    bool inGroup = false;
    while (std::getline(file, line)) {
        // getline leaves the carriage return of a CRLF file, which would spoil the group
        // comparison and the values.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header switches reading off, so a key of the same name in an action
            // group is not taken for the entry's own.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inGroup || equals == std::string::npos) continue;
        auto key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        auto value = line.substr(equals + 1);
        // For a value of spaces only, the search gives npos and the erase empties the string.
        value.erase(0, value.find_first_not_of(' '));
        // emplace keeps the first value when a key is repeated.
        keys.emplace(std::move(key), unescapeValue(value));
    }
    return keys;
}

} // namespace

AutostartLoginItem::AutostartLoginItem(Options options) : mOptions(std::move(options)) {
    const auto& identifier = mOptions.identifier;
    // The identifier becomes part of a file name in entryPath(): a slash would lead into another
    // folder, and an empty one would leave just ".desktop".
    verify(!identifier.empty() && identifier != "." && identifier != ".." &&
               identifier.find('/') == std::string::npos,
           "an autostart identifier is a plain file name");
    verify(mOptions.executable.is_absolute(), "an autostart entry runs an absolute path");
}

fs::path AutostartLoginItem::entryPath() const {
    const auto folder = mOptions.folder.value_or(Paths::config() / "autostart");
    return folder / (mOptions.identifier + ".desktop");
}

std::string AutostartLoginItem::entryText() const {
    std::string command = quoteArgument(mOptions.executable.string());
    for (const auto& argument : mOptions.arguments) command += " " + quoteArgument(argument);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + escapeValue(mOptions.name) + "\n"
           "Exec=" + escapeValue(command) + "\n"
           "TryExec=" + escapeValue(mOptions.executable.string()) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginItemStatus AutostartLoginItem::status() const {
    const auto path = entryPath();
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing, so that too
    // counts as not registered.
    if (!fs::is_regular_file(path, error)) return LoginItemStatus::notRegistered;
    const auto keys = readEntry(path);
    const auto value = [&](const std::string& key) {
        const auto found = keys.find(key);
        return found == keys.end() ? std::string() : found->second;
    };
    // Either key can switch an entry off while its file stays in place; a missing key reads as
    // empty and switches nothing off.
    if (value("Hidden") == "true" || value("X-GNOME-Autostart-enabled") == "false")
        return LoginItemStatus::notRegistered;
    const auto program = value("TryExec");
    // An entry without TryExec skips this test and counts as enabled.
    if (!program.empty() && ::access(program.c_str(), X_OK) != 0)
        return LoginItemStatus::notFound;
    return LoginItemStatus::enabled;
}

void AutostartLoginItem::registerEntry() const {
    const auto path = entryPath();
    std::error_code error;
    // A folder that already exists is no error, so registering again simply rewrites the entry.
    fs::create_directories(path.parent_path(), error);
    if (error) throw FileError("create folder", path.parent_path(), error.value());
    AtomicFile::write(path, entryText());
}

void AutostartLoginItem::unregisterEntry() const {
    const auto path = entryPath();
    // An entry that is already gone is the wanted result, so ENOENT is no failure.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw FileError("remove", path, errno);
}

} // namespace tessaly::platform
