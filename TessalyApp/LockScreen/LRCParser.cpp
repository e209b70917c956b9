/*
 * Turns LRC text into lyric lines sorted by time. The text is cut into lines, and the tags at the
 * start of each are peeled off one by one: a time adds an entry for that line's words, an offset
 * is remembered, and other tags are dropped. Offset and sorting wait until the whole text is read,
 * so an offset tag counts wherever it stands. Text that can't be read is skipped, never reported.
 */
#include "TessalyApp/LockScreen/LRCParser.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace tessaly {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A decimal number in the C locale that fills the whole text (no leading white space or sign
// other than "-").
std::optional<double> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The whole text must be used up, so "12abc" gives none. from_chars also reads "inf" and
    // "nan", which would upset the later sums and the sort, so only finite values pass.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Splits text at LF, CR, and the Unicode line separators NEL, LS and PS (UTF-8 encoded).
std::vector<std::string_view> splitLines(std::string_view text) {
    // The pieces are views into the given text and live no longer than it does. CR LF gives an
    // extra empty piece, which carries no time tag and so adds no lyric.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    auto cut = [&](std::size_t end, std::size_t width) {
        lines.push_back(text.substr(start, end - start));
        i = end + width;
        start = i;
    };
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n' || byte == '\r' || byte == 0x0B || byte == 0x0C) {
            cut(i, 1);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x85) {
            cut(i, 2);
        } else if (byte == 0xE2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            cut(i, 3);
        } else {
            ++i;
        }
    }
    lines.push_back(text.substr(start));
    return lines;
}

// The offset's milliseconds: a decimal with an optional sign, "+" included.
std::optional<double> offsetMilliseconds(std::string_view text) {
    text = trimmed(text);
    // from_chars refuses a leading "+", so it is dropped here: "+250" reads as 250. In "+-250" it
    // stays, and the text is refused.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    return decimal(text);
}

bool startsWithOffset(std::string_view body) {
    static constexpr std::string_view kOffset = "offset:";
    if (body.size() < kOffset.size()) return false;
    for (std::size_t i = 0; i < kOffset.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(body[i])) != kOffset[i]) return false;
    return true;
}

} // namespace

// Both "01:02.50" and "1:02:50" give 62.5: the third piece is read as the digits after a decimal
// point, here "0.50". A tag such as "ar:Name" also has two pieces but fails as a number.
std::optional<double> LRCParser::timestamp(std::string_view body) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto colon = body.find(':', start);
        pieces.push_back(
            body.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
    const auto minutes = decimal(pieces[0]);
    std::string secondsText(pieces[1]);
    // Some files write the fraction with a comma, as in "01:02,50".
    std::replace(secondsText.begin(), secondsText.end(), ',', '.');
    const auto seconds = decimal(secondsText);
    if (!minutes || !seconds || *minutes < 0 || *seconds < 0) return std::nullopt;
    double time = *minutes * 60 + *seconds;
    if (pieces.size() == 3) {
        const auto fraction = decimal("0." + std::string(pieces[2]));
        if (!fraction) return std::nullopt;
        time += *fraction;
    }
    return time;
}

SyncedLyrics LRCParser::parse(std::string_view text) {
    SyncedLyrics lyrics;
    double offset = 0;
    // A byte-order mark would hide the first line's tags.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    for (const auto line : splitLines(text)) {
        std::string_view rest = trimmed(line);
        std::vector<double> times;
        while (!rest.empty() && rest.front() == '[') {
            const auto close = rest.find(']');
            // A bracket that is never closed is left in place and becomes part of the words.
            if (close == std::string_view::npos) break;
            const auto body = rest.substr(1, close - 1);
            rest = rest.substr(close + 1);
            if (const auto time = timestamp(body)) {
                times.push_back(*time);
            } else if (startsWithOffset(body)) {
                // 7 is the length of "offset:". An unreadable offset leaves the earlier one in
                // force; of several readable ones the last wins.
                if (const auto milliseconds = offsetMilliseconds(body.substr(7)))
                    offset = *milliseconds / 1000;
            }
        }
        const std::string words(trimmed(rest));
        // A line with several times is repeated at each of them; one without a time adds nothing.
        for (const double time : times)
            lyrics.lines.push_back({.time = time, .text = words});
    }
    // A positive offset moves lines earlier: with 500 ms, 10.0 becomes 9.5, while 0.2 is held at
    // 0.
    for (auto& line : lyrics.lines)
        line.time = std::max(0.0, line.time - offset);
    // Stable, so lines with equal times, such as several held at 0, keep their order in the text.
    std::stable_sort(lyrics.lines.begin(), lyrics.lines.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.time < b.time; });
    return lyrics;
}

} // namespace tessaly
