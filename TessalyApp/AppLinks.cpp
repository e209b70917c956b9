#include "TessalyApp/AppLinks.hpp"

namespace tessaly::AppLinks {

const std::string& website() {
    static const std::string url = "https://tessaly.app";
    return url;
}

const std::string& changelog() {
    static const std::string url = website() + "/changelog";
    return url;
}

const std::string& privacy() {
    static const std::string url = website() + "/privacy";
    return url;
}

const std::string& support() {
    static const std::string url = "mailto:support@tessaly.app";
    return url;
}

const std::vector<Link>& info() {
    static const std::vector<Link> links = {
        {.title = "What's New", .url = changelog()},
        {.title = "Website", .url = website()},
        {.title = "Support", .url = support()},
        {.title = "Privacy", .url = privacy()},
    };
    return links;
}

} // namespace tessaly::AppLinks
