/*
 * Reads, generates, writes and measures the colours of scene options. Text goes through a strict
 * reader, which palette applies to each piece and which passes checked digits on to the lenient
 * fromHex. Random colours are chosen as hue, saturation and lightness and converted by fromHue.
 * Readability rests on contrast, which in turn compares the luminance of two colours.
 */
#include "TessalyEngine/Scenes/SceneColor.hpp"

#include "TessalyEngine/Scenes/Common/SceneNumber.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tessaly {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The unsigned 32-bit hexadecimal value of the whole text, or nothing.
std::optional<std::uint32_t> readHex32(std::string_view text) {
    // A lone "+" leaves nothing and is refused by the next check.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        const int digit = hexDigit(c);
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
        // Checked after every digit, so the 64-bit value cannot overflow however long the text is.
        // Leading zeros do no harm.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Length in bytes of the space separator or tab that `text` starts (or ends, when `atEnd`) with,
// 0 when there is none. The space separators are the Unicode category Zs.
std::size_t spaceLength(std::string_view text, bool atEnd) {
    // Most entries take several bytes, so callers must remove the returned length, not one
    // character.
    static constexpr std::string_view kSpaces[] = {
        "\t", " ", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
        "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"};
    for (std::string_view space : kSpaces) {
        if (atEnd ? text.ends_with(space) : text.starts_with(space)) return space.size();
    }
    return 0;
}

std::string_view trimSpaces(std::string_view text) {
    while (std::size_t n = spaceLength(text, false)) text.remove_prefix(n);
    while (std::size_t n = spaceLength(text, true)) text.remove_suffix(n);
    return text;
}

} // namespace

SceneColor SceneColor::fromHex(std::string_view text) {
    if (text.starts_with('#')) text.remove_prefix(1);
    // Only the low 24 bits are used and short forms are not expanded: "#fff" reads as 0x000fff,
    // which is red 0, green 15/255 and blue 1.
    const std::uint32_t n = readHex32(text).value_or(0);
    return {static_cast<double>((n >> 16) & 0xFF) / 255, static_cast<double>((n >> 8) & 0xFF) / 255,
            static_cast<double>(n & 0xFF) / 255};
}

std::optional<SceneColor> SceneColor::parsing(std::string_view text) {
    const std::string_view trimmed = trimSpaces(text);
    // Without a "#" the untrimmed text is used, so " #112233 " is accepted while " 112233" has
    // seven characters and is refused.
    const std::string_view candidate = trimmed.starts_with('#') ? trimmed.substr(1) : text;
    if (candidate.size() != 6) return std::nullopt;
    // fromHex would take a leading "+" and turn bad text into black, so the digits are checked
    // here first.
    if (!std::all_of(candidate.begin(), candidate.end(), [](char c) { return hexDigit(c) >= 0; }))
        return std::nullopt;
    return fromHex(candidate);
}

std::optional<std::vector<SceneColor>> SceneColor::palette(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        // With no comma left, the piece runs to the end of the text and `start` then passes the
        // size, which ends the loop.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    if (pieces.empty() || pieces.size() > 12) return std::nullopt;
    std::vector<SceneColor> colours;
    colours.reserve(pieces.size());
    for (std::string_view piece : pieces) {
        // One bad piece refuses the whole palette. A piece of spaces alone is not empty, so it
        // counts as bad.
        const auto colour = parsing(piece);
        if (!colour) return std::nullopt;
        colours.push_back(*colour);
    }
    return colours;
}

SceneColor SceneColor::fromHue(double hue, double saturation, double lightness) {
    // Subtracting the floor wraps negative hues too: -0.25 becomes 0.75, which is 9 on the scale
    // of twelve.
    const double h = (hue - std::floor(hue)) * 12;
    const double a = saturation * std::min(lightness, 1 - lightness);
    // Each channel reads the same clamped wave at its own shift. For hue 0, saturation 1 and
    // lightness 0.5, `a` is 0.5; the shifts 0, 8 and 4 give t = -1, 1 and 1, so the result is (1,
    // 0, 0).
    auto channel = [&](double n) {
        const double k = std::fmod(n + h, 12.0);
        const double t = std::clamp(std::min(k - 3, 9 - k), -1.0, 1.0);
        return lightness - a * t;
    };
    return {channel(0), channel(8), channel(4)};
}

SceneColor SceneColor::pleasant(SceneRandom& random) {
    // Each draw has its own statement because C++ does not fix the order in which call arguments
    // are evaluated.
    const double hue = random.unit();
    const double saturation = 0.35 + 0.4 * random.unit();
    const double lightness = 0.35 + (0.8 - 0.35) * random.unit();
    return fromHue(hue, saturation, lightness);
}

std::vector<SceneColor> SceneColor::harmony(int count, SceneRandom& random) {
    const int n = count >= 2 ? count : 1;
    const double base = random.unit();
    const double mode = random.unit();
    const double saturation = 0.35 + 0.35 * random.unit();
    std::vector<SceneColor> colours;
    colours.reserve(static_cast<std::size_t>(n));
    // The first colour always has offset 0 and so keeps the base hue. A complement takes no offset
    // draw, so the number of draws depends on `mode`: three colours use 8 draws when alternating
    // and 9 otherwise.
    for (int i = 0; i < n; ++i) {
        // Alternating palettes put the complement at odd positions; the rest step along the hue.
        const double offset =
            (mode < 0.4 && i % 2 == 1) ? 0.5 : (0.03 + 0.06 * random.unit()) * i;
        const double lightness = 0.4 + (0.82 - 0.4) * random.unit();
        colours.push_back(fromHue(std::fmod(base + offset, 1.0), saturation, lightness));
    }
    return colours;
}

std::string SceneColor::hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "#";
    for (double channel : {r, g, b}) {
        int n = 0;
        // Not-a-number fails the comparison and stays 0, which avoids an undefined conversion to
        // int. A channel of 0.5 gives 127.5, rounded to 128 and written "80".
        if (channel >= 0) n = static_cast<int>(std::round(std::min(channel, 1.0) * 255));
        text += kDigits[n >> 4];
        text += kDigits[n & 0xF];
    }
    return text;
}

double SceneColor::luminance() const {
    return 0.2126 * SceneNumber::linear(r) + 0.7152 * SceneNumber::linear(g) +
           0.0722 * SceneNumber::linear(b);
}

double SceneColor::contrast(const SceneColor& other) const {
    const double l1 = luminance();
    const double l2 = other.luminance();
    // The 0.05 keeps the divisor above zero for black; luminances 1 and 0 give 1.05 / 0.05 = 21.
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

SceneColor SceneColor::readable(const SceneColor& background, double minimum) const {
    if (minimum <= contrast(background)) return *this;
    const SceneColor dark = fromHex("#16181d");
    const SceneColor light = fromHex("#fbfaf5");
    return background.contrast(light) <= background.contrast(dark) ? dark : light;
}

} // namespace tessaly
