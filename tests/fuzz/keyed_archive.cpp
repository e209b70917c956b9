// A keyed archive as a peer hands it over (property list bytes, binary or XML): the root's class,
// its keys and every member resolved through the object graph, as the plug-in reads archived
// values.
#include "Platform/Foundation/KeyedArchive.hpp"

#include <cstdint>
#include <string_view>

using namespace tessaly::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const KeyedUnarchiver reader(PropertyList::parse(bytes));
        (void)reader.rootClassName();
        for (const auto& key : reader.rootKeys()) {
            try {
                (void)reader.decode(key);
            } catch (const KeyedArchiveError&) {
            }
        }
    } catch (const PropertyListError&) {
    } catch (const KeyedArchiveError&) {
    }
    return 0;
}
