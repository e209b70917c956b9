/*
 * Builds the bytes of an XSETTINGS property in either byte order, appending fields in sequence and
 * padding texts to four bytes, so that tests can read settings without a running manager.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly::testing {

// The property as a settings manager writes it: an integer, a colour and two strings.
inline std::vector<std::uint8_t> xsettingsProperty(bool bigEndian, const std::string& layout) {
    std::vector<std::uint8_t> bytes;
    const auto card = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            // Picks the byte to append: for a two-byte 19, big endian shifts by 8 then 0 and gives
            // 0, 19; little endian gives 19, 0.
            const int shift = 8 * (bigEndian ? size - 1 - i : i);
            bytes.push_back(std::uint8_t(value >> shift));
        }
    };
    const auto text = [&](const std::string& value) {
        bytes.insert(bytes.end(), value.begin(), value.end());
        while (bytes.size() % 4) bytes.push_back(0);
    };
    const auto header = [&](int type, const std::string& name) {
        bytes.push_back(std::uint8_t(type));
        bytes.push_back(0);
        card(std::uint32_t(name.size()), 2);
        text(name);
        card(0, 4); // last change serial
    };
    bytes.push_back(bigEndian ? 1 : 0);
    bytes.insert(bytes.end(), 3, 0);
    card(7, 4); // serial
    // Must match the number of header() calls below.
    card(4, 4); // settings
    header(0, "Net/DoubleClickTime");
    card(400, 4);
    header(2, "Gtk/Colour");
    card(1, 2), card(2, 2), card(3, 2), card(4, 2);
    header(1, "Net/ThemeName");
    card(7, 4);
    text("Adwaita");
    header(1, "Gtk/DecorationLayout");
    // The length leaves out the padding that text() adds.
    card(std::uint32_t(layout.size()), 4);
    text(layout);
    return bytes;
}

} // namespace tessaly::testing
