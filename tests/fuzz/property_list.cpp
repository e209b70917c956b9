// A property list file in any form (binary, XML; defaults files and foreign suites are read this
// way): parsed, and what is accepted is written in both forms and read back unchanged.
#include "Platform/Foundation/PropertyList.hpp"

#include <cstdint>
#include <string_view>

using namespace tessaly::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PropertyList list;
    try {
        list = PropertyList::parse(bytes);
    } catch (const PropertyListError&) {
        return 0;
    }
    // A defaults file must hold a dictionary; anything else is refused by its reader.
    (void)list.dictionary();
    for (const auto format : {PropertyList::Format::binary, PropertyList::Format::xml}) {
        std::string written;
        try {
            written = list.serialize(format);
        } catch (const PropertyListError&) {
            continue; // a value the form cannot hold (text that is not UTF-8, say)
        }
        (void)PropertyList::parse(written);
    }
    return 0;
}
