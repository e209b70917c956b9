/*
 * Lookups return a copy of the stored text, which the number and colour readers then parse, so a
 * missing entry and an unreadable one both end in the caller's fallback. Writes pass the
 * descriptor's check before they touch the map.
 */
#include "TessalyEngine/Scenes/Common/SceneOptions.hpp"

#include <charconv>
#include <cmath>

namespace tessaly::SceneOptions {

std::optional<std::string> text(const SceneOptionValues& options, std::string_view id) {
    const auto found = options.find(std::string(id));
    if (found == options.end()) return std::nullopt;
    return found->second;
}

std::optional<double> finite(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [rest, error] = std::from_chars(text.data(), end, value);
    // Trailing text such as the "px" of "12px" leaves rest short of end, and empty text sets
    // error. from_chars also reads "inf" and "nan", hence the isfinite test.
    if (error != std::errc() || rest != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

double number(const SceneOptionValues& options, std::string_view id, double fallback) {
    const auto value = text(options, id);
    return value ? finite(*value).value_or(fallback) : fallback;
}

SceneColor colour(const SceneOptionValues& options, std::string_view id,
                  std::string_view fallback) {
    if (const auto value = text(options, id))
        if (const auto parsed = SceneColor::parsing(*value)) return *parsed;
    return SceneColor::fromHex(fallback);
}

bool accepts(const SceneDescriptor& descriptor, std::string_view id, std::string_view value) {
    const auto* option = descriptor.option(id);
    return option && option->accepts(value);
}

bool change(SceneOptionValues& options, const SceneDescriptor& descriptor, const std::string& id,
            const std::string& value) {
    if (!accepts(descriptor, id, value)) return false;
    // An id the descriptor knows but the map lacks goes on to the store below, which creates its
    // entry.
    if (const auto found = options.find(id); found != options.end() && found->second == value)
        return false;
    options[id] = value;
    return true;
}

} // namespace tessaly::SceneOptions
