/*
 * Works out which monitor hangs on an X11 output. outputIdentity() fetches the EDID bytes from the
 * X server and hands them to parseEdid(), which needs no display, checks the block and hashes its
 * identifying fields into a UUID. isBuiltInConnector() stands apart and looks at the connector's
 * name alone.
 */
#include "Platform/Windowing/X11/OutputIdentity.hpp"

#include "Platform/Foundation/Hashing.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <array>
#include <vector>

namespace tessaly::platform {

namespace {

// The text of an 18-byte display descriptor: up to 13 characters, ended by a line feed.
std::string descriptorText(std::span<const std::uint8_t> descriptor) {
    std::string text;
    // The first five bytes are the descriptor's header, its type among them.
    for (std::size_t i = 5; i < 18; ++i) {
        const auto c = descriptor[i];
        if (c == 0x0a || c == 0) break;
        // Anything outside printable ASCII becomes a question mark.
        text += (c >= 0x20 && c < 0x7f) ? char(c) : '?';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

} // namespace

std::optional<OutputIdentity> parseEdid(std::span<const std::uint8_t> edid) {
    static constexpr std::array<std::uint8_t, 8> header{0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    // The size is tested first, as the comparison reads eight bytes.
    if (edid.size() < 128 || !std::equal(header.begin(), header.end(), edid.begin())) return std::nullopt;
    std::uint8_t sum = 0;
    // The 128 bytes must add up to 0 modulo 256; the last one is chosen to make it so.
    for (std::size_t i = 0; i < 128; ++i) sum = std::uint8_t(sum + edid[i]);
    if (sum != 0) return std::nullopt;

    OutputIdentity identity;
    std::string serialText;
    // Four descriptors, at 54, 72, 90 and 108.
    for (std::size_t offset = 54; offset + 18 <= 126; offset += 18) {
        const auto descriptor = edid.subspan(offset, 18);
        if (descriptor[0] != 0 || descriptor[1] != 0) continue; // a timing, not a descriptor
        if (descriptor[3] == 0xfc) identity.name = descriptorText(descriptor);
        else if (descriptor[3] == 0xff) serialText = descriptorText(descriptor);
    }
    if (identity.name && identity.name->empty()) identity.name.reset();

    // Manufacturer, product, serial number and date (bytes 8 to 17), with the serial text.
    std::vector<std::uint8_t> key(edid.begin() + 8, edid.begin() + 18);
    // The serial text tells apart monitors that share the numeric fields.
    key.insert(key.end(), serialText.begin(), serialText.end());
    const auto digest = Hashing::sha256(std::span<const std::uint8_t>(key));
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Uses half of the 32-byte digest; a byte of 0x3f gives "3F".
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) identity.uuid += '-';
        identity.uuid += kHex[digest[i] >> 4];
        identity.uuid += kHex[digest[i] & 15];
    }
    return identity;
}

std::optional<OutputIdentity> outputIdentity(_XDisplay* display, unsigned long output) {
    // True asks only for an existing atom: if no client has made it, no output can have the
    // property.
    const Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    if (edidAtom == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 1024 bytes are read.
    const int status = XRRGetOutputProperty(display, output, edidAtom, 0, 256, False, False, AnyPropertyType, &type,
                                            &format, &count, &after, &data);
    std::optional<OutputIdentity> identity;
    if (status == Success && data && format == 8) identity = parseEdid({data, count});
    if (data) XFree(data);
    return identity;
}

bool isBuiltInConnector(const std::string& connector) {
    // Only the start counts: "eDP-1" matches, "DP-1" does not.
    return connector.rfind("eDP", 0) == 0 || connector.rfind("LVDS", 0) == 0 || connector.rfind("DSI", 0) == 0;
}

} // namespace tessaly::platform
