#pragma once

#include "Platform/Ipc/IpcValue.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaly::platform {

// Bytes that are not a well-formed encoded value.
struct IpcCodecError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The wire form of values. Surfaces are not in the bytes: each is an index into a list of file
// descriptors that travels beside them.
namespace IpcCodec {

// Appends the value; every surface's descriptor is appended to `descriptors` (not duplicated).
void encode(const IpcValue& value, std::string& bytes, std::vector<int>& descriptors);

// Reads one value at `offset` and moves past it. Surfaces are mapped from `descriptors` (which
// stay the caller's). Throws IpcCodecError for truncated or malformed bytes, nesting deeper than
// 64 levels or a descriptor index out of range.
IpcValue decode(const std::string& bytes, std::size_t& offset, const std::vector<int>& descriptors);

void putString(std::string& bytes, std::string_view text);
void putUnsigned(std::string& bytes, std::uint64_t value, int width);
std::string getString(const std::string& bytes, std::size_t& offset);
std::uint64_t getUnsigned(const std::string& bytes, std::size_t& offset, int width);

} // namespace IpcCodec

} // namespace tessaly::platform
