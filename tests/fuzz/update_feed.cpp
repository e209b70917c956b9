// The update feed (RSS with the updater's own namespace): parsed, and the best offer chosen.
// Whatever the text, every item kept has a version, and its archive and notes are https.
#include "TessalyApp/Updates/UpdateFeed.hpp"

#include <cstdint>
#include <string_view>

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<UpdateItem> items;
    try {
        items = UpdateFeed::parse(text);
    } catch (const UpdateFeedError&) {
        return 0;
    }
    for (const auto& item : items) {
        if (item.version.empty()) __builtin_trap();
        if (item.enclosure && (!UpdateFeed::isHttps(item.enclosure->url) || item.enclosure->length == 0))
            __builtin_trap();
        if (item.releaseNotesURL && !UpdateFeed::isHttps(*item.releaseNotesURL)) __builtin_trap();
        if (UpdateFeed::compareVersions(item.version, item.version) != 0) __builtin_trap();
    }
    if (const auto best = UpdateFeed::best(items, "1.0", std::nullopt))
        if (UpdateFeed::compareVersions(best->version, "1.0") <= 0) __builtin_trap();
    return 0;
}
