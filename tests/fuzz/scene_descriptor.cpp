// A downloaded "scene.json": read as a scene descriptor; one that is accepted writes and reads
// back to itself.
#include "Platform/Foundation/Json.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <cstdint>
#include <string_view>

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    SceneDescriptor descriptor;
    try {
        descriptor = SceneDescriptor::fromJson(text);
    } catch (const platform::DecodingError&) {
        return 0;
    }
    (void)descriptor.resolve({});
    if (descriptor.options)
        for (const auto& option : *descriptor.options) {
            (void)option.accepts(option.defaultValue);
            (void)option.section();
        }
    std::string written;
    try {
        written = descriptor.toJson();
    } catch (const nlohmann::json::exception&) {
        return 0; // text that is not UTF-8 reads, but is not written
    }
    if (!(SceneDescriptor::fromJson(written) == descriptor)) __builtin_trap();
    return 0;
}
