#pragma once

#include <string>
#include <vector>

namespace tessaly {

// Chooses the font size and line count (1 or 2) with which a key title fits its text area.
struct KeyLabelFit {
    KeyLabelFit() = delete;

    struct Fit {
        double size = 12;
        int lines = 1;
        bool operator==(const Fit&) const = default;
    };

    static Fit fit(const std::string& title, double width, double height);

    // Exposed for tests: the title cut after each space, soft hyphen and hyphen-minus.
    static std::vector<std::string> pieces(const std::string& title);
    // Whether the pieces break into two lines that each fit `width` at `size`.
    static bool wraps(const std::vector<std::string>& pieces, double width, double size);
    // The width of `text` set in the semibold system font at `size`, soft hyphens removed and the
    // ends trimmed, rounded up to a whole point.
    static double measure(const std::string& text, double size);
};

} // namespace tessaly
