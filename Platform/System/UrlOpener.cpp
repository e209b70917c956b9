/*
 * Checks an address as plain text and passes it to the subclass's launch() only when it qualifies,
 * so a subclass need not repeat the check.
 */
#include "Platform/System/UrlOpener.hpp"

#include <algorithm>
#include <cctype>

namespace tessaly::platform {

bool UrlOpener::open(std::string_view url) {
    if (!isOpenable(url)) return false;
    return launch(std::string(url));
}

bool UrlOpener::isOpenable(std::string_view url) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
    // refused as control characters.
    const bool clean = std::none_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
    if (!clean) return false;
    const auto separator = url.find("://");
    if (separator == std::string_view::npos) return false;
    std::string scheme(url.substr(0, separator));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (scheme != "http" && scheme != "https") return false;
    const auto rest = url.substr(separator + 3);
    const auto hostEnd = rest.find_first_of("/?#");
    const auto authority = rest.substr(0, hostEnd);
    const auto host = authority.substr(authority.rfind('@') == std::string_view::npos
                                           ? 0
                                           : authority.rfind('@') + 1);
    return !host.empty() && host.front() != ':';
}

} // namespace tessaly::platform
