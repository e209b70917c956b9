#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tessaly::platform {

// A string table file that is not a JSON object of strings.
struct StringTableError : std::runtime_error {
    std::filesystem::path path;
    StringTableError(std::filesystem::path path, const std::string& message);
};

// One value inserted by StringTable::format: text or a whole number.
class FormatArgument {
public:
    FormatArgument(std::string_view text) : mText(text) {}
    FormatArgument(const char* text) : mText(text) {}
    FormatArgument(const std::string& text) : mText(text) {}
    template <typename Integer>
    requires std::is_integral_v<Integer> &&
        (!std::is_same_v<Integer, bool>)FormatArgument(Integer number)
        : mText(std::to_string(number)) {}

    const std::string& text() const { return mText; }

private:
    std::string mText;
};

// User-visible texts by key, in the user's language. Tables are JSON objects from key to text,
// one file per language in one folder ("en.json", "de.json", "pt-BR.json"). A key is looked up
// in each preferred language in turn, then in English, and is itself the text when no table
// has it. A value: copies share nothing and every const member may be used from any thread.
class StringTable {
public:
    StringTable() = default;

    // Reads the tables of `languages` (then "en") that exist in `folder`; a missing file or
    // folder is simply no table. Throws StringTableError for a file that is not a JSON object
    // of strings.
    [[nodiscard]] static StringTable
    load(const std::filesystem::path& folder,
         const std::vector<std::string>& languages = preferredLanguages());

    // The user's languages, most preferred first, from LANGUAGE (a colon-separated list), else
    // LC_ALL, LC_MESSAGES or LANG: "de_AT.UTF-8" gives "de-AT" then "de". Empty for C and POSIX.
    static std::vector<std::string> preferredLanguages();

    // The text for `key`; an empty key is returned unchanged.
    std::string localized(std::string_view key) const;

    // Inserts arguments into a format: "%@", "%d", "%ld", "%lld" (also with "i" or "u") take the
    // next argument, "%1$@"-style directives the numbered one, "%%" is a percent sign. A
    // directive without its argument stays as written.
    static std::string format(std::string_view format,
                              std::initializer_list<FormatArgument> arguments);
    // localized(key), then format.
    std::string localized(std::string_view key,
                          std::initializer_list<FormatArgument> arguments) const;

private:
    // Tables in lookup order.
    std::vector<std::map<std::string, std::string, std::less<>>> mTables;
};

} // namespace tessaly::platform
