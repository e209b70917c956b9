/*
 * Looks up one setting by name in the block of bytes that an XSETTINGS manager publishes on its
 * window. propertyOf() copies the block from the X server, find() walks its records through a
 * Reader, and as<T>() turns a value of the wrong type into none. stringIn() and integerIn() work
 * on bytes the caller already has, while integer() and string() fetch them first. Nothing is
 * cached, so each lookup fetches or parses again.
 */
#include "Platform/Windowing/X11/XSettings.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <variant>
#include <vector>

namespace tessaly::platform::XSettings {

namespace {

// Reads the property's fields in its own byte order, refusing to run past its end.
class Reader {
public:
    // Keeps a view and not a copy, so the bytes must outlive the reader.
    Reader(std::span<const std::uint8_t> bytes, bool bigEndian) : mBytes(bytes), mBig(bigEndian) {}
    bool skip(std::size_t count) {
        // Compares with what is left instead of adding to mAt, so a huge count cannot overflow.
        // mAt never passes the end, so the subtraction cannot wrap.
        if (mBytes.size() - mAt < count) return false;
        mAt += count;
        return true;
    }
    std::optional<std::uint32_t> card(int size) {
        if (mBytes.size() - mAt < std::size_t(size)) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            // Takes the most significant byte first in either order. For the little-endian bytes
            // 34 12 (hex), i = 0 reads index 1 and i = 1 reads index 0, giving 0x1234.
            const std::uint32_t byte = mBytes[mAt + std::size_t(mBig ? i : size - 1 - i)];
            value = (value << 8) | byte;
        }
        mAt += std::size_t(size);
        return value;
    }
    std::optional<std::string> text(std::size_t length) {
        if (mBytes.size() - mAt < length) return std::nullopt;
        std::string value(reinterpret_cast<const char*>(mBytes.data() + mAt), length);
        mAt += length;
        return value;
    }

private:
    std::span<const std::uint8_t> mBytes;
    bool mBig;
    std::size_t mAt = 0;
};

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
std::size_t padded(std::size_t length) { return (length + 3) & ~std::size_t(3); }

} // namespace

namespace {

// A setting's value: an integer or a string (colours are passed over).
using Value = std::variant<std::int32_t, std::string>;

// The value of the setting `name`; none when absent, a colour, or the bytes are malformed up to it.
std::optional<Value> find(std::span<const std::uint8_t> property, std::string_view name) {
    // Twelve bytes are the header: four for byte order and padding, four for the serial, four for
    // the number of settings.
    if (property.size() < 12) return std::nullopt;
    Reader reader(property, property[0] == 1 /* MSBFirst */);
    if (!reader.skip(4) || !reader.card(4)) return std::nullopt; // byte order, padding, serial
    const auto count = reader.card(4);
    if (!count) return std::nullopt;
    // The count comes from the data and may be too large; the loop then ends at the first read
    // past the end.
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto type = reader.card(1);
        if (!type || !reader.skip(1)) return std::nullopt;
        const auto nameLength = reader.card(2);
        if (!nameLength) return std::nullopt;
        const auto settingName = reader.text(*nameLength);
        // The name is padded to four bytes and followed by a 4-byte serial. "Net/ThemeName" has 13
        // bytes, so 3 are skipped before the serial.
        if (!settingName || !reader.skip(padded(*nameLength) - *nameLength) || !reader.card(4)) return std::nullopt;
        switch (*type) {
        case 0: { // integer
            // Read even when the name does not match, because this moves the reader on to the next
            // record.
            const auto value = reader.card(4);
            if (!value) return std::nullopt;
            if (*settingName == name) return Value(std::int32_t(*value));
            break;
        }
        case 1: { // string
            const auto length = reader.card(4);
            if (!length) return std::nullopt;
            auto value = reader.text(*length);
            if (!value || !reader.skip(padded(*length) - *length)) return std::nullopt;
            if (*settingName == name) return Value(std::move(*value));
            break;
        }
        case 2: // colour: four 16-bit channels
            if (!reader.skip(8)) return std::nullopt;
            break;
        // The length of an unknown type is unknown as well, so the next record cannot be found.
        default: return std::nullopt;
        }
    }
    return std::nullopt;
}

// The settings manager's property on `display`'s screen 0; empty without a manager.
std::vector<std::uint8_t> propertyOf(Display* display) {
    std::vector<std::uint8_t> bytes;
    const Atom selection = XInternAtom(display, "_XSETTINGS_S0", False);
    const Atom settings = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    if (const ::Window owner = XGetSelectionOwner(display, selection); owner != None) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        // The length limit counts 32-bit units, so up to 4 MiB are read. A property of another
        // type comes back without data and leaves `bytes` empty.
        if (XGetWindowProperty(display, owner, settings, 0, 1 << 20, False, settings, &type, &format, &items, &after,
                               &data) == Success &&
            data && format == 8)
            bytes.assign(data, data + items);
        if (data) XFree(data);
    }
    return bytes;
}

template <typename T>
std::optional<T> as(std::optional<Value> value) {
    if (!value || !std::holds_alternative<T>(*value)) return std::nullopt;
    return std::get<T>(std::move(*value));
}

// Opens a connection of its own for one lookup. It can be closed before the search because
// propertyOf() returned a copy of the bytes.
template <typename T>
std::optional<T> onDisplay(std::string_view name) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    const auto bytes = propertyOf(display);
    XCloseDisplay(display);
    return as<T>(find(bytes, name));
}

} // namespace

std::optional<std::string> stringIn(std::span<const std::uint8_t> property, std::string_view name) {
    return as<std::string>(find(property, name));
}

std::optional<std::int32_t> integerIn(std::span<const std::uint8_t> property, std::string_view name) {
    return as<std::int32_t>(find(property, name));
}

// Uses the caller's connection and leaves it open.
std::optional<std::int32_t> integer(_XDisplay* display, std::string_view name) {
    return as<std::int32_t>(find(propertyOf(display), name));
}

std::optional<std::string> string(std::string_view name) { return onDisplay<std::string>(name); }

} // namespace tessaly::platform::XSettings
