/*
 * Picks a type size and line count for a key title by measuring it at falling sizes. fit prefers
 * one line at a comfortable size, then two lines, then one small line. For two lines, pieces cuts
 * the title at its break points and wraps tries each cut; measure supplies the widths throughout.
 */
#include "TessalyApp/Glass/KeyLabelFit.hpp"

#include "Platform/Graphics/Font.hpp"
#include "Platform/Graphics/TextLayout.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace tessaly {

using namespace platform;

namespace {

// Must stay in descending order: each search returns the first size that fits, which is then the
// largest.
constexpr std::array<double, 8> kSizes{12, 11.5, 11, 10.5, 10, 9.5, 9, 8.5};
// U+00AD in UTF-8. It takes two bytes, so code that skips or removes it must use size() rather
// than 1.
const std::string kSoftHyphen = "\xC2\xAD";

std::string withoutSoftHyphens(std::string text) {
    // Searches again from the same index, because the erase may have moved another soft hyphen
    // there.
    for (std::size_t at = text.find(kSoftHyphen); at != std::string::npos; at = text.find(kSoftHyphen, at))
        text.erase(at, kSoftHyphen.size());
    return text;
}

std::string trimmed(const std::string& text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t from = 0, to = text.size();
    while (from < to && isSpace(text[from])) ++from;
    while (to > from && isSpace(text[to - 1])) --to;
    return text.substr(from, to - from);
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool fits(const std::string& text, double width, double size) { return KeyLabelFit::measure(text, size) <= width; }

} // namespace

double KeyLabelFit::measure(const std::string& text, double size) {
    const std::string shown = trimmed(withoutSoftHyphens(text));
    // An empty, blank or soft-hyphen-only title has no width and skips the layout.
    if (shown.empty()) return 0;
    return std::ceil(TextLayout(shown, {.font = Font::system(size, FontWeight::semibold)}).size().width);
}

// Separators stay at the end of their piece, so joining the pieces gives back the title: "Play
// all-day" becomes "Play ", "all-" and "day". A title ending in a separator yields no empty last
// piece.
std::vector<std::string> KeyLabelFit::pieces(const std::string& title) {
    std::vector<std::string> result;
    std::string current;
    for (std::size_t i = 0; i < title.size(); ++i) {
        if (title.compare(i, kSoftHyphen.size(), kSoftHyphen) == 0) {
            current += kSoftHyphen;
            // Skips all but the last byte of the soft hyphen; the loop's own increment passes that
            // one.
            i += kSoftHyphen.size() - 1;
            result.push_back(std::exchange(current, {}));
            continue;
        }
        current += title[i];
        if (title[i] == ' ' || title[i] == '-') result.push_back(std::exchange(current, {}));
    }
    if (!current.empty()) result.push_back(current);
    return result;
}

bool KeyLabelFit::wraps(const std::vector<std::string>& pieces, double width, double size) {
    if (pieces.size() < 2) return false;
    // Tries each cut from left to right, with at least one piece on both sides, and stops at the
    // first that fits.
    for (std::size_t split = 1; split < pieces.size(); ++split) {
        std::string first, second;
        for (std::size_t i = 0; i < split; ++i) first += pieces[i];
        for (std::size_t i = split; i < pieces.size(); ++i) second += pieces[i];
        // A soft hyphen at the line break shows as a real hyphen, so its width must count.
        // Elsewhere measure removes soft hyphens.
        if (endsWith(first, kSoftHyphen)) first = first.substr(0, first.size() - kSoftHyphen.size()) + "-";
        if (fits(first, width, size) && fits(second, width, size)) return true;
    }
    return false;
}

KeyLabelFit::Fit KeyLabelFit::fit(const std::string& title, double width, double height) {
    // One line wins outright only at 10 or above; below that, two lines are tried first, even at a
    // larger size.
    for (double size : kSizes)
        if (size >= 10 && fits(title, width, size)) return {size, 1};
    const auto parts = pieces(title);
    if (parts.size() >= 2) {
        for (double size : kSizes) {
            const FontMetrics metrics = fontMetrics(Font::system(size, FontWeight::semibold));
            // Line height is rounded up and the total may exceed the area by 1 point: a line
            // height of 14.3 counts as 15, so two lines need a height of at least 29.
            if (2 * std::ceil(metrics.lineHeight) <= height + 1 && wraps(parts, width, size)) return {size, 2};
        }
    }
    for (double size : kSizes)
        if (fits(title, width, size)) return {size, 1};
    // Nothing fits, so the smallest size is returned although the title is wider than the area.
    return {8.5, 1};
}

} // namespace tessaly
