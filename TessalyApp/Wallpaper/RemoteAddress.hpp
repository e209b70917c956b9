#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The addresses of the wallpaper server, checked before anything is asked of it: the server and
// its files are https, except a server on this machine (loopback), which may also be http.
namespace RemoteAddress {

// The base address of the wallpaper server from the user's text: trimmed of spaces and tabs,
// with a "/" added at the end; none for empty text, text that is not an address, an address
// without a scheme, or an address the gallery will not talk to (see isAllowed).
std::optional<std::string> base(std::string_view text);
// https anywhere; http only to "localhost", 127.0.0.0/8 or [::1].
bool isAllowed(std::string_view address);
// `reference` made absolute against `base` (an absolute reference is taken as it is), with "."
// and ".." segments removed; none when the result is not an allowed address or holds spaces,
// control characters or a backslash.
std::optional<std::string> resolve(std::string_view reference, std::string_view base);
// The extension of the address's last path component (query and fragment left out), without
// the dot; empty when it has none.
std::string extension(std::string_view address);
// The longest name isFileName accepts, in bytes: room is left within a file system's 255 for
// the extension and the ".part" of a download on its way.
inline constexpr std::size_t kMaximumFileNameLength = 200;
// Whether `name` may name a file of its own inside a folder: not empty, not "." or "..", not
// starting with ".", no longer than kMaximumFileNameLength, and without "/", "\" or a control
// character (NUL and line feeds included).
bool isFileName(std::string_view name);

} // namespace RemoteAddress
} // namespace tessaly
