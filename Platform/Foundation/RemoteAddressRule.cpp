/*
 * Decides whether an address may be contacted by parsing it with libcurl and comparing the scheme
 * and host. Whatever cannot be parsed, or has no host, is refused.
 */
#include "Platform/Foundation/RemoteAddressRule.hpp"

#include "Platform/Foundation/CurlLibrary.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace tessaly::platform {

bool isLoopbackHost(std::string_view name) {
    std::string host(name);
    std::ranges::transform(host, host.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (host == "localhost" || host == "[::1]") return true;
    // libcurl has already turned the short and numeric forms of IPv4 into four dotted numbers.
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (const char c : host) {
        if (c == '.') ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return dots == 3;
}

bool isPermittedRemoteAddress(std::string_view url) {
    CurlLibrary::load();
    CURLU* parsed = curl_url();
    if (!parsed) return false;
    const std::string text(url);
    bool permitted = false;
    // The flag lets schemes unknown to libcurl parse too; the comparison below then refuses them.
    if (curl_url_set(parsed, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(parsed, CURLUPART_HOST, &host, 0);
        // A part that could not be read stays null and becomes empty text, which fails the test.
        // The strings are copied because libcurl's own must be released with curl_free().
        const std::string schemeText = scheme ? scheme : "";
        const std::string hostText = host ? host : "";
        curl_free(scheme);
        curl_free(host);
        permitted = !hostText.empty() &&
                    (schemeText == "https" || (schemeText == "http" && isLoopbackHost(hostText)));
    }
    curl_url_cleanup(parsed);
    return permitted;
}

} // namespace tessaly::platform
