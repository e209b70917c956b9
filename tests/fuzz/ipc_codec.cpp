// A frame's payload from a peer on the plug-in's socket: the message head (type, id, selector,
// value count) and the values, read as the connection reads them. Two descriptors travel beside
// the bytes: a proper surface and memory its sender could still shrink (refused). What decodes
// is encoded again and must decode to the same bytes.
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Ipc/IpcCodec.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tessaly::platform;

namespace {

std::vector<int> descriptors() {
    static const std::vector<int> made = [] {
        static auto surface = SharedSurface::make(3, 2);
        const int unsealed = memfd_create("unsealed", MFD_CLOEXEC);
        std::vector<char> copy(4096);
        if (::pread(surface->fileDescriptor(), copy.data(), copy.size(), 0) < 0 ||
            ::ftruncate(unsealed, 4096) != 0 ||
            ::pwrite(unsealed, copy.data(), copy.size(), 0) < 0)
            std::abort();
        return std::vector<int>{surface->fileDescriptor(), unsealed};
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string payload(reinterpret_cast<const char*>(data), size);
    const auto passed = descriptors();
    std::vector<IpcValue> values;
    try {
        std::size_t offset = 0;
        (void)IpcCodec::getUnsigned(payload, offset, 1); // type
        (void)IpcCodec::getUnsigned(payload, offset, 8); // id
        (void)IpcCodec::getString(payload, offset);      // selector
        const auto count = IpcCodec::getUnsigned(payload, offset, 4);
        for (std::uint64_t i = 0; i < count; ++i)
            values.push_back(IpcCodec::decode(payload, offset, passed));
    } catch (const IpcCodecError&) {
    }
    for (const auto& value : values) {
        std::string once;
        std::vector<int> onceDescriptors;
        IpcCodec::encode(value, once, onceDescriptors);
        std::size_t offset = 0;
        const auto back = IpcCodec::decode(once, offset, onceDescriptors);
        if (offset != once.size()) std::abort();
        std::string twice;
        std::vector<int> twiceDescriptors;
        IpcCodec::encode(back, twice, twiceDescriptors);
        if (twice != once || twiceDescriptors.size() != onceDescriptors.size()) std::abort();
    }
    return 0;
}
