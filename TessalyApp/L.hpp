#pragma once

#include "Platform/Foundation/StringTable.hpp"

#include <string>
#include <string_view>

namespace tessaly {

// The user-visible text for `key` in the user's language. The key is the English text exactly as
// shown; a key the table lacks, and the empty key, come back unchanged. Safe from any thread.
std::string L(std::string_view key);

// L(key) with its "%@"/"%lld" insertions filled.
std::string L(std::string_view key, std::initializer_list<platform::FormatArgument> arguments);

// Replaces the table L reads (the application's main table, loaded at start-up). Until a table
// is set, L gives every key back as it is, which is the English text.
void setMainStringTable(platform::StringTable table);

} // namespace tessaly
