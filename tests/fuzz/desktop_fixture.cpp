// A desktop fixture (the virtual window server's screens, applications and windows) in JSON.
#include "Platform/Foundation/Json.hpp"
#include "Platform/Windowing/Virtual/DesktopFixture.hpp"

#include <cstdint>
#include <string_view>

using namespace tessaly::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto document = Json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        (void)DesktopFixture::parse(document);
    } catch (const DecodingError&) {
    }
    return 0;
}
