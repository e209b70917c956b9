#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tessaly::platform {

// Locale-aware comparison of UTF-8 text (ICU collation), as people expect names to be sorted.
// Every member may be used from any thread.
class Collation {
public:
    enum class Strictness {
        caseInsensitive, // "a" equals "A"; accents still count
        standard,        // case breaks ties only after letters and accents
    };
    enum class Digits {
        asCharacters,
        asNumbers, // "file 9" before "file 10"
    };

    // `locale` is an ICU locale name such as "de" or "sv_SE"; empty means the user's locale.
    explicit Collation(Strictness strictness = Strictness::standard,
                       Digits digits = Digits::asCharacters, std::string_view locale = {});
    ~Collation();
    Collation(Collation&&) noexcept;
    Collation& operator=(Collation&&) noexcept;

    // Negative, zero or positive as `a` sorts before, together with, or after `b`.
    int compare(std::string_view a, std::string_view b) const;
    bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

    // The user's locale, case ignored.
    static int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
    // The user's locale, case ignored, digits as numbers: the order of file names in a folder.
    static int localizedStandardCompare(std::string_view a, std::string_view b);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
