/*
 * Takes addresses apart as plain text, joins a reference to a base, and lets a result out only
 * when isAllowed() accepts it. scheme() and split() do the parsing, and each returns none for text
 * of the wrong form. base() prepares the server's address once, and resolve() then builds on that
 * result. extension() and isFileName() only look at text and do not depend on that check.
 */
#include "TessalyApp/Wallpaper/RemoteAddress.hpp"

#include "Platform/Foundation/RemoteAddressRule.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace tessaly::RemoteAddress {
namespace {

std::string lowercased(std::string_view text) {
    std::string out(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char may hold.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// The scheme of an absolute address (letters, digits, "+-." after a letter, then ":"), lower-cased.
std::optional<std::string> scheme(std::string_view address) {
    // The colon alone decides, so "localhost:8080" yields the scheme "localhost". Callers that
    // need a full address also look for "://".
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(address[0])))
        return std::nullopt;
    for (const char c : address.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    return lowercased(address.substr(0, colon));
}

struct Parts {
    std::string origin; // "scheme://authority"
    std::string path;   // begins with "/" (or is empty)
    std::string rest;   // "?query#fragment", as given
};

std::optional<Parts> split(std::string_view address) {
    const auto start = address.find("://");
    if (start == std::string_view::npos) return std::nullopt;
    const auto pathStart = address.find_first_of("/?#", start + 3);
    Parts parts;
    parts.origin = std::string(address.substr(0, pathStart));
    if (pathStart == std::string_view::npos) return parts;
    const auto restStart = address.find_first_of("?#", pathStart);
    parts.path = std::string(address.substr(pathStart, restStart - pathStart));
    if (restStart != std::string_view::npos) parts.rest = std::string(address.substr(restStart));
    return parts;
}

// Removes "." and ".." segments of an absolute path.
std::string withoutDotSegments(std::string_view path) {
    std::vector<std::string> segments;
    // Starts behind the leading "/". With "/a/b/../c", ".." takes "b" away again and the result is
    // "/a/c".
    std::size_t position = 1;
    bool endsInFolder = false;
    // The "<=" gives a path ending in "/" a last, empty segment, which keeps that slash in the
    // result.
    while (position <= path.size()) {
        const auto next = std::min(path.find('/', position), path.size());
        const auto segment = path.substr(position, next - position);
        endsInFolder = segment == "." || segment == "..";
        if (segment == "..") {
            // At the root there is nothing left to remove, so a surplus ".." is dropped.
            if (!segments.empty()) segments.pop_back();
        } else if (segment != ".") {
            segments.emplace_back(segment);
        }
        position = next + 1;
    }
    std::string out;
    for (const auto& segment : segments) out += "/" + segment;
    // A final "." or ".." names a folder, so "/a/b/.." becomes "/a/" and not "/a".
    if (endsInFolder || out.empty()) out += "/";
    return out;
}

bool hasUnsafeCharacters(std::string_view text) {
    return std::ranges::any_of(text, [](unsigned char c) { return c <= 0x20 || c == 0x7f || c == '\\'; });
}

} // namespace

bool isAllowed(std::string_view address) {
    // The host is the one libcurl reads (not the text after the first "://" anywhere): the
    // HTTP client holds every hop to the same rule.
    return scheme(address) && split(address) && !hasUnsafeCharacters(address) &&
           platform::isPermittedRemoteAddress(address);
}

std::optional<std::string> base(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t");
    std::string address(text.substr(first, last - first + 1));
    if (!isAllowed(address)) return std::nullopt;
    // isAllowed() has already split this same text, so the result can be dereferenced.
    const auto parts = split(address);
    if (parts->path.empty() && parts->rest.empty()) address += "/";
    if (!address.ends_with('/')) address += "/";
    return address;
}

std::optional<std::string> resolve(std::string_view reference, std::string_view base) {
    if (reference.empty() || hasUnsafeCharacters(reference)) return std::nullopt;
    const auto baseParts = split(base);
    if (!baseParts) return std::nullopt;
    std::string absolute;
    if (scheme(reference) && reference.find("://") != std::string_view::npos) {
        absolute = std::string(reference);
    } else if (reference.starts_with("//")) {
        // A reference such as "//h/x" brings its own host and takes only the scheme from the base.
        // The base must have a valid scheme, as each result of base() does.
        absolute = *scheme(base) + ":" + std::string(reference);
    } else if (reference.starts_with('/')) {
        absolute = baseParts->origin + std::string(reference);
    } else if (scheme(reference)) {
        return std::nullopt; // "mailto:", "data:" and the like
    } else {
        auto folder = baseParts->path.empty() ? std::string("/") : baseParts->path;
        // Keeps the path up to and including its last "/".
        folder.erase(folder.rfind('/') + 1);
        absolute = baseParts->origin + folder + std::string(reference);
    }
    // Split again because the reference may have brought its own host, query or fragment. Dot
    // segments are removed from the path alone; dots in the query stay.
    auto parts = split(absolute);
    if (!parts) return std::nullopt;
    absolute = parts->origin + withoutDotSegments(parts->path.empty() ? "/" : parts->path) + parts->rest;
    // Checked last, on the finished address, since a reference can name another host or scheme
    // than the base.
    if (!isAllowed(absolute)) return std::nullopt;
    return absolute;
}

std::string extension(std::string_view address) {
    const auto parts = split(address);
    const std::string_view path = parts ? std::string_view(parts->path) : address;
    const auto name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    const auto dot = name.rfind('.');
    // A dot at the start of the name does not begin an extension: ".hidden" has none, while
    // "a.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

bool isFileName(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.size() > kMaximumFileNameLength) return false;
    // Bytes above 0x7f pass, so UTF-8 names are accepted, and so are spaces.
    return std::ranges::none_of(name, [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '/' || c == '\\'; });
}

} // namespace tessaly::RemoteAddress
