/*
 * Supplies the addresses of the product's pages and the release notes shipped with the program.
 * The four address functions and the argument-free info() read the build information on their
 * first call and keep the result in a function-local static, so later changes to that dictionary
 * are not seen. shippedMetainfo() keeps nothing and goes to disk on each call.
 */
#include "TessalyApp/AppLinks.hpp"

#include "TessalyApp/AppResources.hpp"
#include "TessalyApp/Updates/BuildInfo.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace tessaly::AppLinks {

namespace {

std::string text(const nlohmann::json& info, std::string_view key) {
    const auto found = info.find(std::string(key));
    // A missing key and a value of another type, such as null or a number, both give empty text,
    // so a bad entry counts as an unset address instead of throwing.
    return found != info.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

const std::string& website() {
    static const std::string url = text(BuildInfo::dictionary(), kWebsite);
    return url;
}

const std::string& changelog() {
    static const std::string url = text(BuildInfo::dictionary(), kChangelog);
    return url;
}

const std::string& privacy() {
    static const std::string url = text(BuildInfo::dictionary(), kPrivacy);
    return url;
}

const std::string& support() {
    static const std::string url = text(BuildInfo::dictionary(), kSupport);
    return url;
}

std::vector<Link> info(const nlohmann::json& buildInfo) {
    std::vector<Link> links;
    for (const auto& [title, key] : {std::pair{"Website", kWebsite}, {"Support", kSupport}, {"Privacy", kPrivacy}})
        if (auto url = text(buildInfo, key); !url.empty()) links.push_back({.title = title, .url = std::move(url)});
    return links;
}

const std::vector<Link>& info() {
    static const std::vector<Link> links = info(BuildInfo::dictionary());
    return links;
}

std::string shippedMetainfo() {
    try {
        const auto file = AppResources::folder().parent_path() / "metainfo" / "app.tessaly.Tessaly.metainfo.xml";
        std::ifstream input(file, std::ios::binary);
        // A file that does not open gives an empty range and so empty text; the catch is for
        // folder(), which throws when the resource folder is missing.
        return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    } catch (const AppResourcesError&) {
        return {};
    }
}

} // namespace tessaly::AppLinks

namespace tessaly {

void OpenFailure::report(const std::string& url, const std::string& reason) {
    mMessage = "Could not open " + url + ": " + reason;
}

} // namespace tessaly
