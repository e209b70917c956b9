/*
 * Draws the trimmed value on one line, while the accessibility label gets the untrimmed string.
 */
#include "TessalyApp/Glass/ReadoutDigits.hpp"

#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Readout.hpp"

namespace tessaly {

using namespace platform;

AnyView ReadoutDigits::body(ViewContext&) const {
    // For " 12\n" the first kept index is 1 and the last 2, so 2 - 1 + 1 = 2 characters remain. A
    // blank or empty value is caught first, because substr would throw on npos.
    const auto first = value.find_first_not_of(" \t\n\r");
    const std::string shown = first == std::string::npos
                                  ? std::string()
                                  : value.substr(first, value.find_last_not_of(" \t\n\r") - first + 1);
    return Text(shown)
        .font(Font::rounded(size, FontWeight::semibold).withTabularDigits())
        .foreground(Readout::ink)
        .lineLimit(1)
        .accessibilityLabel(value);
}

} // namespace tessaly
