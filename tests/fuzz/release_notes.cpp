// Release notes as the update window reads them: HTML, plain text and downloaded documents in a
// named character set. Whatever the text, every block is one non-empty line without controls.
#include "TessalyApp/Updates/ReleaseNotes.hpp"

#include <cstdint>
#include <string_view>

using namespace tessaly;

namespace {

void check(const std::vector<ReleaseNotes::Block>& blocks) {
    for (const auto& block : blocks) {
        if (block.text.empty()) __builtin_trap();
        for (const char c : block.text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(ReleaseNotes::blocks(text, std::nullopt));
    check(ReleaseNotes::blocks(text, std::string("plain-text")));
    check(ReleaseNotes::blocks(text, std::string("iso-8859-1"), std::string("text/html")));
    (void)ReleaseNotes::decodeEntities(text);
    return 0;
}
