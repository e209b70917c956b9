/*
 * Exercises the lookup, loading, language detection and text formatting of StringTable against
 * small JSON files written to a temporary folder. Each lookup test writes its tables first and
 * loads them afterwards, so the result depends on the files present at load time and on the
 * language list passed in. Language detection reads process-wide environment variables, which a
 * scoped helper replaces and puts back around each case. Formatting is checked directly and then
 * once through a loaded table.
 */
#include "Platform/Foundation/StringTable.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace tessaly::platform;
using tessaly::testing::TemporaryDirectory;

namespace {

// The stream is a temporary, so it is flushed and closed by the end of the statement and a load
// that follows sees the full contents. Opening it truncates an existing file, which lets a test
// rewrite en.json in a loop.
void writeFile(const std::filesystem::path& path, std::string_view contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// Unsets the four locale variables, then sets those given, so a case sees nothing of the machine's
// own locale. The destructor restores the earlier state, including which variables were unset.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* old = std::getenv(name);
            // The value is copied because later setenv and unsetenv calls may invalidate the
            // pointer from getenv. An empty optional means the variable was unset, which differs
            // from set but empty.
            mSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            unsetenv(name);
        }
        for (const auto& [name, value] : values)
            setenv(name, value, 1);
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : mSaved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};

} // namespace

TEST(StringTable, LooksUpPreferredLanguageThenEnglishThenKey) {
    TemporaryDirectory folder;
    writeFile(folder / "en.json",
              R"j({"Rain": "Rain", "Snow": "Snow", "Only English": "Only English (en)"})j");
    writeFile(folder / "de.json", R"j({"Rain": "Regen", "Snow": "Schnee"})j");
    writeFile(folder / "de-AT.json", R"j({"Snow": "Schnee (AT)"})j");
    const auto strings = StringTable::load(folder.path(), {"de-AT", "de"});
    struct Case {
        const char* key;
        const char* expected;
    };
    // "Snow" is found in de-AT, "Rain" is missing there and comes from de, and "Only English" is
    // in neither and comes from en.
    for (const auto& [key, expected] : {Case{"Rain", "Regen"}, Case{"Snow", "Schnee (AT)"},
                                        Case{"Only English", "Only English (en)"},
                                        Case{"Missing key", "Missing key"}, Case{"", ""}})
        EXPECT_EQ(strings.localized(key), expected) << key;

    // No table for the language, or no folder at all: English, then the key.
    EXPECT_EQ(StringTable::load(folder.path(), {"fr"}).localized("Rain"), "Rain");
    EXPECT_EQ(StringTable::load(folder / "missing", {"de"}).localized("Rain"), "Rain");
}

TEST(StringTable, RejectsTablesThatAreNotObjectsOfText) {
    TemporaryDirectory folder;
    // The last text is a valid JSON object, so it is its number value that must be refused.
    for (const char* contents : {"not json", "[\"a\"]", R"({"count": 3})"}) {
        writeFile(folder / "en.json", contents);
        EXPECT_THROW((void)StringTable::load(folder.path(), {}), StringTableError) << contents;
    }
}

TEST(StringTable, PreferredLanguagesFromTheEnvironment) {
    struct Case {
        std::initializer_list<std::pair<const char*, const char*>> environment;
        std::vector<std::string> expected;
    };
    // In the third case LANGUAGE comes first, split at the colon, and LANG follows. A name with a
    // region also yields its bare language: nb_NO gives "nb-NO" and then "nb".
    const Case cases[] = {
        {{{"LANG", "de_AT.UTF-8"}}, {"de-AT", "de"}},
        {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "fr_FR.UTF-8@euro"}}, {"fr-FR", "fr"}},
        {{{"LANG", "pt_BR.UTF-8"}, {"LANGUAGE", "sv:nb_NO"}}, {"sv", "nb-NO", "nb", "pt-BR", "pt"}},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "de"}}, {}}, // LANGUAGE only counts with a real locale
        {{}, {}},
    };
    for (const auto& [environment, expected] : cases) {
        ScopedEnvironment scope(environment);
        EXPECT_EQ(StringTable::preferredLanguages(), expected);
    }
}

TEST(StringTable, FormatsInsertions) {
    struct Case {
        const char* format;
        std::vector<std::string> arguments;
        const char* expected;
    };
    // In the fifth case one argument fills both %@ and %1$@, while %3$@ has no argument and stays
    // as written. An unknown %s and a lone % at the end also stay.
    const Case cases[] = {
        {"%@ of %@", {"3", "7"}, "3 of 7"},
        {"%2$@ before %1$@", {"first", "second"}, "second before first"},
        {"%lld drops, %d%%", {"12", "50"}, "12 drops, 50%"},
        {"%ld/%lu/%i", {"1", "2", "3"}, "1/2/3"},
        {"missing %@ and %1$@ %3$@", {"one"}, "missing one and one %3$@"},
        {"literal %s and 100%", {"x"}, "literal %s and 100%"},
        {"", {"x"}, ""},
    };
    for (const auto& c : cases) {
        const auto& a = c.arguments;
        // The arguments go in as a braced list, whose length is fixed in the source, so the call
        // is picked by size. A row needs one to three arguments.
        const std::string text = a.size() == 1 ? StringTable::format(c.format, {a[0]})
                                 : a.size() == 2
                                     ? StringTable::format(c.format, {a[0], a[1]})
                                     : StringTable::format(c.format, {a[0], a[1], a[2]});
        EXPECT_EQ(text, c.expected) << c.format;
    }
    // Numbers are written plainly, whatever the locale.
    EXPECT_EQ(StringTable::format("%lld items, %d left", {1234567LL, -3}),
              "1234567 items, -3 left");

    TemporaryDirectory folder;
    // The key itself contains a placeholder: the lookup uses the unformatted key, and the number
    // goes into the text found.
    writeFile(folder / "en.json", R"j({"%lld scenes": "%lld scenes installed"})j");
    EXPECT_EQ(StringTable::load(folder.path(), {}).localized("%lld scenes", {4}),
              "4 scenes installed");
}
