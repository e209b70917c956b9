#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

class SceneRandom;

// An sRGB-encoded colour of a scene option, channels nominally 0...1 and not clamped when stored.
// Option texts write a colour as "#" and six hexadecimal digits.
struct SceneColor {
    double r = 0, g = 0, b = 0;

    constexpr SceneColor() = default;
    constexpr SceneColor(double r, double g, double b) : r(r), g(g), b(b) {}

    // Never fails: drops one leading "#" and reads the rest as an unsigned 32-bit hexadecimal
    // number (an optional "+" first); anything unreadable is black. For literal colours in code.
    static SceneColor fromHex(std::string_view text);
    // The strict reader of an option text: exactly six hexadecimal digits, with or without one
    // "#"; spaces and tabs around the text are tolerated only when the "#" is written.
    [[nodiscard]] static std::optional<SceneColor> parsing(std::string_view text);
    // 1 to 12 colours separated by commas (empty pieces are skipped), each read strictly.
    [[nodiscard]] static std::optional<std::vector<SceneColor>> palette(std::string_view text);
    // Hue in turns (taken modulo 1), saturation and lightness nominally 0...1.
    static SceneColor fromHue(double hue, double saturation, double lightness);
    // One random colour from exactly three draws.
    static SceneColor pleasant(SceneRandom& random);
    // `count` colours (at least one) that go together.
    static std::vector<SceneColor> harmony(int count, SceneRandom& random);

    // "#rrggbb" in lower case; channels outside 0...1 go to the nearest byte, not-a-number to 00.
    std::string hex() const;
    // Relative luminance of the linearised channels.
    double luminance() const;
    // Contrast ratio, the same in both directions.
    double contrast(const SceneColor& other) const;
    // This colour when its contrast with `background` reaches `minimum`, else a dark or a light
    // fallback (whichever contrasts more; ties go to dark), even when that does not reach it.
    SceneColor readable(const SceneColor& background, double minimum) const;

    bool operator==(const SceneColor&) const = default;
};

} // namespace tessaly
