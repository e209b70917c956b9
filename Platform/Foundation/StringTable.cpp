/*
 * Turns the environment's locale settings into an ordered list of language tags, reads one JSON
 * table per tag, and answers lookups from the first table that holds the key. The order made by
 * preferredLanguages passes unchanged through load into mTables, so it alone decides which
 * language wins. format then works on the text found, replacing directives in one pass from left
 * to right. Nothing is shared between calls except the tables, which are filled in load and only
 * read afterwards.
 */
#include "Platform/Foundation/StringTable.hpp"

#include "Platform/Foundation/Json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tessaly::platform {

StringTableError::StringTableError(std::filesystem::path path, const std::string& message)
    : std::runtime_error(message), path(std::move(path)) {}

namespace {

// "de_AT.UTF-8@euro" -> "de-AT"; "C" and "POSIX" name no language.
std::string languageTag(std::string_view locale) {
    // The cut comes before the comparison below, so "C.UTF-8" names no language either. With
    // neither mark present the whole name is kept.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string tag(locale);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

// Adds the tag, then its part before the first hyphen, so "pt-BR" gives "pt-BR" and "pt". A tag
// without a hyphen yields the same candidate twice and the search drops the second. Entries
// already listed keep their earlier, more preferred place.
void addWithBaseLanguage(std::vector<std::string>& languages, const std::string& tag) {
    if (tag.empty()) return;
    for (const auto& candidate : {tag, tag.substr(0, tag.find('-'))})
        if (std::find(languages.begin(), languages.end(), candidate) == languages.end())
            languages.push_back(candidate);
}

// All or nothing: a single value that is not text rejects the whole file, and the error carries
// the path for the caller.
std::map<std::string, std::string, std::less<>> readTable(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    nlohmann::json document;
    try {
        document = Json::parse(contents.str());
    } catch (const DecodingError& error) {
        throw StringTableError(path, path.string() + " is not a JSON object: " + error.what());
    }
    // Text such as "[1, 2]" parses without error, so the kind is checked before the members are
    // walked by key.
    if (!document.is_object())
        throw StringTableError(path, path.string() + " is not a JSON object");
    std::map<std::string, std::string, std::less<>> table;
    for (const auto& [key, value] : document.items()) {
        if (!value.is_string())
            throw StringTableError(path,
                                   path.string() + ": the value of \"" + key + "\" is not text");
        table.emplace(key, value.get<std::string>());
    }
    return table;
}

} // namespace

StringTable StringTable::load(const std::filesystem::path& folder,
                              const std::vector<std::string>& languages) {
    std::vector<std::string> order = languages;
    // English is appended only when the caller did not list it; {"en", "de"} keeps English first.
    if (std::find(order.begin(), order.end(), "en") == order.end()) order.push_back("en");
    StringTable strings;
    for (const auto& language : order) {
        const auto path = folder / (language + ".json");
        std::error_code error;
        // With the error code overload a missing file or folder gives false instead of an
        // exception. A folder named "de.json" is passed over too.
        if (!std::filesystem::is_regular_file(path, error)) continue;
        strings.mTables.push_back(readTable(path));
    }
    return strings;
}

std::vector<std::string> StringTable::preferredLanguages() {
    std::vector<std::string> languages;
    const auto variable = [](const char* name) -> std::string_view {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    // LANGUAGE is a list that only counts when a locale is set at all (as gettext does).
    std::string_view locale;
    // The first variable that is set and not empty decides; an empty LC_ALL lets LC_MESSAGES
    // speak.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = variable(name);
        if (!locale.empty()) break;
    }
    // Under C or POSIX the empty list is returned before LANGUAGE is read, which leaves load with
    // English alone.
    if (languageTag(locale).empty()) return languages;
    std::string_view list = variable("LANGUAGE");
    // LANGUAGE "de_AT:fr" gives "de-AT", "de", "fr". An empty entry, as in "de::fr", makes an
    // empty tag and adds nothing.
    while (!list.empty()) {
        const auto colon = list.find(':');
        addWithBaseLanguage(languages, languageTag(list.substr(0, colon)));
        list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
    }
    // The locale's own language comes after the LANGUAGE entries, as the last resort before
    // English.
    addWithBaseLanguage(languages, languageTag(locale));
    return languages;
}

std::string StringTable::localized(std::string_view key) const {
    if (key.empty()) return {};
    // An empty text found in a table still counts as found and ends the search.
    for (const auto& table : mTables)
        if (const auto found = table.find(key); found != table.end()) return found->second;
    return std::string(key);
}

// When no table has the key, the key itself is the format, so directives written in a key are
// filled in as well.
std::string StringTable::localized(std::string_view key,
                                   std::initializer_list<FormatArgument> arguments) const {
    return format(localized(key), arguments);
}

std::string StringTable::format(std::string_view format,
                                std::initializer_list<FormatArgument> arguments) {
    const std::vector<const FormatArgument*> values = [&] {
        std::vector<const FormatArgument*> list;
        for (const auto& argument : arguments)
            list.push_back(&argument);
        return list;
    }();
    std::string out;
    std::size_t next = 0; // the argument that an unnumbered directive takes
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            out.push_back(format[i++]);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out.push_back('%');
            i += 2;
            continue;
        }
        // Optional position "N$", then a conversion: "@", or "d"/"i"/"u" after up to two "l".
        std::size_t j = i + 1;
        // Digits are a position only when "$" follows. For "%2$@" the position is 2; for "%5d" the
        // scan returns to the character after the percent sign, finds "5" there and treats the
        // sign as plain text.
        std::size_t position = 0;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9')
            position = position * 10 + static_cast<std::size_t>(format[j++] - '0');
        bool numbered = false;
        if (position > 0 && j < format.size() && format[j] == '$') {
            numbered = true;
            ++j;
        } else {
            j = i + 1;
        }
        std::size_t lengthModifiers = 0;
        while (j < format.size() && format[j] == 'l' && lengthModifiers < 2) {
            ++j;
            ++lengthModifiers;
        }
        const bool isObject = j < format.size() && format[j] == '@' && lengthModifiers == 0;
        const bool isInteger =
            j < format.size() && (format[j] == 'd' || format[j] == 'i' || format[j] == 'u');
        // Only the percent sign is copied, and scanning goes on right behind it, so "50% off"
        // comes out unchanged.
        if (!isObject && !isInteger) {
            out.push_back(format[i++]);
            continue;
        }
        // A numbered directive leaves `next` alone: "%2$@ %@" with "a" and "b" gives "b a". The
        // subtraction cannot wrap, because `numbered` requires a position above 0.
        const std::size_t index = numbered ? position - 1 : next++;
        // Inserted text goes straight to the output and is not scanned again, so a percent sign in
        // an argument stays as it is.
        if (index < values.size())
            out += values[index]->text();
        else
            out.append(format.substr(i, j + 1 - i));
        i = j + 1;
    }
    return out;
}

} // namespace tessaly::platform
