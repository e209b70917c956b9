// A string table file ("<language>.json") of a resource folder, read through the table loader,
// and a text from it used as a format.
#include "Platform/Foundation/StringTable.hpp"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

using namespace tessaly::platform;

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        auto made = std::filesystem::temp_directory_path() /
                    ("tessaly-fuzz-strings-" + std::to_string(getpid()));
        std::filesystem::create_directories(made);
        return made;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream file(folder() / "en.json", std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        const auto table = StringTable::load(folder(), {"en"});
        // The texts are formats too: insert into the one under "key".
        (void)StringTable::format(table.localized("key"), {"a", 3, "b"});
    } catch (const StringTableError&) {
    }
    return 0;
}
