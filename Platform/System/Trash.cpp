/*
 * Moves an item into a trash folder by renaming it, after writing a record of its old path and the
 * local time. The record in "info" and the item in "files" belong together by name, so a name has
 * to be free in both folders. A failed write or rename takes the record away again, so that it
 * does not describe an item that never arrived.
 */
#include "Platform/System/Trash.hpp"

#include "Platform/Foundation/Paths.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

namespace tessaly::platform {

namespace Trash {

namespace {

// Percent-encodes a path for the Path= line, keeping '/' and the unreserved characters.
std::string encoded(const std::string& path) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The unsigned byte keeps c >> 4 within 0 to 15. A space (0x20) becomes %20 and a newline %0A,
    // so a file name cannot start a new line in the record.
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string now() {
    const std::time_t time = std::time(nullptr);
    std::tm local{};
    localtime_r(&time, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

} // namespace

std::filesystem::path homeTrash() { return Paths::applicationSupport() / "Trash"; }

std::optional<std::filesystem::path> moveToTrash(const std::filesystem::path& item, const std::filesystem::path& trash) {
    std::error_code error;
    // The path is normalised as text only, so a symbolic link is not resolved: the link itself is
    // moved, not what it points to.
    const auto source = std::filesystem::absolute(item, error).lexically_normal();
    // symlink_status() does not follow the link, so a dangling one still counts as existing.
    if (error || !std::filesystem::exists(std::filesystem::symlink_status(source, error))) return std::nullopt;
    std::filesystem::create_directories(trash / "files", error);
    std::filesystem::create_directories(trash / "info", error);
    const std::string base = source.filename().string();
    // The info file is made first and exclusively: it claims the name.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // For "a.txt" the names tried are "a.txt", "a.txt.2", "a.txt.3" and so on up to
        // "a.txt.1000".
        const std::string name = attempt == 0 ? base : base + "." + std::to_string(attempt + 1);
        const auto info = trash / "info" / (name + ".trashinfo");
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        const std::string record =
            "[Trash Info]\nPath=" + encoded(source.string()) + "\nDeletionDate=" + now() + "\n";
        const bool written = ::write(fd, record.data(), record.size()) == ssize_t(record.size());
        ::close(fd);
        const auto target = trash / "files" / name;
        // An item can lie in "files" without a record. Renaming onto an existing file would
        // replace it, so this name is given up and the next one tried.
        if (!written || std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
            std::filesystem::remove(info, error);
            if (written) continue;
            return std::nullopt;
        }
        std::filesystem::rename(source, target, error);
        if (error) {
            std::filesystem::remove(info, error);
            return std::nullopt;
        }
        return target;
    }
    return std::nullopt;
}

} // namespace Trash

} // namespace tessaly::platform
