#pragma once

#include <string_view>

namespace tessaly::platform {

// The rule every remote address is held to, at the start of a transfer and at every redirect:
// https to any host, plain http only to this machine ("localhost", 127.0.0.0/8 or [::1]). The
// address is read with libcurl's own parser, so the host checked is the host libcurl would
// connect to (not, say, a loopback address in the query). Any thread.
bool isPermittedRemoteAddress(std::string_view url);

// Whether a host as libcurl's parser gives it ("localhost", four dotted numbers, "[::1]") is
// this machine.
bool isLoopbackHost(std::string_view host);

} // namespace tessaly::platform
