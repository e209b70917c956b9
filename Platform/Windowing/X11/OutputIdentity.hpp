#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct _XDisplay;

namespace tessaly::platform {

// Who a monitor is, from the EDID its RandR output reports: a UUID that stays the same for the
// same monitor whatever connector or X server it meets (made from the manufacturer, product code,
// serial number, manufacture date and serial text), and the monitor's own name when the EDID
// carries one.
struct OutputIdentity {
    std::string uuid; // 8-4-4-4-12 upper-case hexadecimal
    std::optional<std::string> name;
    bool operator==(const OutputIdentity&) const = default;
};

// None for bytes that are not an EDID base block (at least 128 bytes, the fixed header, a
// checksum that adds up).
std::optional<OutputIdentity> parseEdid(std::span<const std::uint8_t> edid);

// The identity of an X server's RandR output from its "EDID" property; none without one.
std::optional<OutputIdentity> outputIdentity(_XDisplay* display, unsigned long output);

// Whether a connector name is the machine's own panel (eDP, LVDS, DSI).
bool isBuiltInConnector(const std::string& connector);

} // namespace tessaly::platform
