/*
 * Builds EDID blocks byte by byte and checks what parseEdid reads from them. A valid block gives a
 * key in UUID form, with a name if a descriptor holds one, and a malformed block gives nothing.
 * The last checks sort connector names into built-in and external ones.
 */
#include "Platform/Windowing/X11/OutputIdentity.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tessaly::platform {
namespace {

// A base EDID block: header, manufacturer "DEL", product, serial, date, and the given display
// descriptors in the four descriptor slots, with the checksum made to add up.
std::vector<std::uint8_t> edid(std::uint32_t serial, std::vector<std::pair<std::uint8_t, std::string>> descriptors) {
    std::vector<std::uint8_t> bytes(128, 0);
    const std::array<std::uint8_t, 8> header{0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    std::copy(header.begin(), header.end(), bytes.begin());
    // Three letters of five bits each, A being 1: 0x10ac holds 4, 5 and 12, so D, E and L.
    bytes[8] = 0x10, bytes[9] = 0xac;  // "DEL"
    bytes[10] = 0x7a, bytes[11] = 0xa0; // product
    // The serial is stored low byte first.
    for (int i = 0; i < 4; ++i) bytes[12 + i] = std::uint8_t(serial >> (8 * i));
    bytes[16] = 12, bytes[17] = 30;     // week, year
    bytes[18] = 1, bytes[19] = 4;
    for (std::size_t slot = 0; slot < descriptors.size() && slot < 4; ++slot) {
        // The slots start at 54, 72, 90 and 108. Byte 3 is the descriptor's type and the text has
        // 13 bytes from byte 5: shorter text ends in a newline and is padded with spaces, longer
        // text is cut.
        const std::size_t at = 54 + 18 * slot;
        bytes[at + 3] = descriptors[slot].first;
        const auto& text = descriptors[slot].second;
        for (std::size_t i = 0; i < 13; ++i) bytes[at + 5 + i] = i < text.size() ? text[i] : (i == text.size() ? 0x0a : 0x20);
    }
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 127; ++i) sum = std::uint8_t(sum + bytes[i]);
    // Makes all 128 bytes add up to 0 modulo 256.
    bytes[127] = std::uint8_t(256 - sum);
    return bytes;
}

TEST(OutputIdentity, EdidNamesAndKeysTheMonitor) {
    const auto a = parseEdid(edid(1234, {{0xff, "CN0ABC123"}, {0xfc, "DELL U2720Q"}}));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "DELL U2720Q");
    ASSERT_EQ(a->uuid.size(), 36u);
    EXPECT_EQ(a->uuid[8], '-');
    EXPECT_EQ(a->uuid.find_first_not_of("0123456789ABCDEF-"), std::string::npos);
    // The same monitor on another connector or server: the same key; another unit: another key.
    EXPECT_EQ(parseEdid(edid(1234, {{0xff, "CN0ABC123"}, {0xfc, "DELL U2720Q"}}))->uuid, a->uuid);
    // Only the serial text differs here, so it must count towards the key along with the numeric
    // serial.
    EXPECT_NE(parseEdid(edid(1234, {{0xff, "CN0ABC124"}, {0xfc, "DELL U2720Q"}}))->uuid, a->uuid);
    EXPECT_NE(parseEdid(edid(1235, {{0xfc, "DELL U2720Q"}}))->uuid, a->uuid);
    EXPECT_FALSE(parseEdid(edid(1, {}))->name) << "no name descriptor";

    auto broken = edid(1, {{0xfc, "X"}});
    broken[127] ^= 1;
    EXPECT_FALSE(parseEdid(broken)) << "checksum";
    EXPECT_FALSE(parseEdid(std::vector<std::uint8_t>(64, 0)));
    auto headless = edid(1, {});
    headless[0] = 1;
    EXPECT_FALSE(parseEdid(headless));

    for (const auto* connector : {"eDP-1", "LVDS1", "DSI-1"}) EXPECT_TRUE(isBuiltInConnector(connector)) << connector;
    // xeDP shows that the built-in prefix counts only at the start of the name.
    for (const auto* connector : {"DP-1", "HDMI-A-1", "Screen", "xeDP"}) EXPECT_FALSE(isBuiltInConnector(connector)) << connector;
}

} // namespace
} // namespace tessaly::platform
