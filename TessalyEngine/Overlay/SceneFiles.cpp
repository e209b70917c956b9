/*
 * Answers web requests with files read from one folder. A request's URL is decoded to a path,
 * resolved against the folder and checked twice to lie inside it, first by its text and then by
 * its location on disk. The file found is read whole into memory and sent with a content type
 * chosen from its extension. Each step passes on an empty optional when it fails, and the task
 * then turns that into a single error.
 */
#include "TessalyEngine/Overlay/SceneFiles.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tessaly {

namespace fs = std::filesystem;

namespace {

// Absolute, without dot segments and without a trailing separator.
fs::path standardized(const fs::path& path) {
    auto normal = fs::absolute(path).lexically_normal();
    // After normalising, "/a/b/../c/" is "/a/c/", which has no filename, so its parent "/a/c" is
    // taken. The root is left as it is.
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path of a URL with its percent escapes decoded; no value for a broken escape or a NUL.
std::optional<std::string> decodedPath(std::string_view url) {
    const auto colon = url.find(':');
    if (colon != std::string_view::npos) url.remove_prefix(colon + 1);
    if (url.starts_with("//")) {
        url.remove_prefix(2);
        url.remove_prefix(std::min(url.find_first_of("/?#"), url.size())); // the host
    }
    // The query and fragment are cut before decoding, so an escaped "%3F" stays part of the file
    // name.
    url = url.substr(0, url.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] != '%') {
            path += url[i];
            continue;
        }
        // An escape needs two more characters: in "%4", i + 2 is 2 and the size is 2, so it is
        // refused.
        if (i + 2 >= url.size()) return std::nullopt;
        const int high = hexValue(url[i + 1]);
        const int low = hexValue(url[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "%2F" this gives 2 * 16 + 15 = 47, a slash, which then separates folders like a
        // literal one.
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

bool isInside(const fs::path& candidate, const fs::path& folder) {
    // The added separator keeps "/srv/scene2/a.js" from counting as inside "/srv/scene". The
    // folder itself does not count either.
    const auto prefix = folder.native() + "/";
    return candidate.native().size() > prefix.size() && candidate.native().starts_with(prefix);
}

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return result;
}

// An empty file gives an empty vector, not an empty optional, so it is still served.
std::optional<std::vector<std::uint8_t>> contents(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                                    std::istreambuf_iterator<char>());
    if (stream.bad()) return std::nullopt;
    return bytes;
}

} // namespace

SceneFiles::SceneFiles(const fs::path& folder) : mFolder(standardized(folder)) {}

std::optional<fs::path> SceneFiles::file(std::string_view requestURL, const fs::path& folder) {
    const auto base = standardized(folder);
    auto path = decodedPath(requestURL);
    if (!path) return std::nullopt;
    if (path->empty() || *path == "/") *path = "index.html";
    // Leading slashes must go, because appending an absolute path with "/" would replace the base.
    // Dot segments, escaped ones included, are resolved in the next step, before the check.
    const auto relative = path->substr(std::min(path->find_first_not_of('/'), path->size()));
    auto candidate = (base / relative).lexically_normal();
    if (!isInside(candidate, base)) return std::nullopt;
    // A symbolic link inside the folder must not lead out of it: compare the real locations.
    std::error_code error;
    // Accepts paths whose last parts do not exist, so a missing file is noticed later, on reading.
    const auto realBase = fs::weakly_canonical(base, error);
    if (error) return std::nullopt;
    const auto realCandidate = fs::weakly_canonical(candidate, error);
    if (error || !isInside(realCandidate, realBase)) return std::nullopt;
    return candidate;
}

std::string_view SceneFiles::contentType(std::string_view extension) {
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"json", "application/json"},
        {"css", "text/css; charset=utf-8"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"webp", "image/webp"},
        {"svg", "image/svg+xml"},
        {"wasm", "application/wasm"},
        {"glb", "model/gltf-binary"},
        {"gltf", "model/gltf+json"},
        {"hdr", "application/octet-stream"},
        {"exr", "application/octet-stream"},
        {"bin", "application/octet-stream"},
        {"ktx2", "application/octet-stream"},
        {"woff2", "font/woff2"},
        {"mp3", "audio/mpeg"},
        {"txt", "text/plain; charset=utf-8"},
    };
    // The table's keys are lower case without a dot, so "PNG" matches "png".
    const auto key = lowered(extension);
    for (const auto& [known, type] : kTypes)
        if (known == key) return type;
    return "application/octet-stream";
}

void SceneFiles::startTask(platform::WebSchemeTask& task) {
    const auto url = task.requestURL();
    const auto found = url.empty() ? std::nullopt : file(url, mFolder);
    auto bytes = found ? contents(*found) : std::nullopt;
    // A refused URL and a missing or unreadable file get the same answer.
    if (!bytes) return task.fail(platform::UrlErrorCode::fileDoesNotExist);
    auto extension = found->extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // Braced initialisers run in order, so the length is read before the bytes are moved into the
    // body.
    task.respond({.statusCode = 200,
                  .headerFields = {{"Content-Type", std::string(contentType(extension))},
                                   {"Content-Length", std::to_string(bytes->size())},
                                   {"Cache-Control", "no-store"},
                                   {"Content-Security-Policy", std::string(contentPolicy)}},
                  .body = std::move(*bytes)});
}

} // namespace tessaly
