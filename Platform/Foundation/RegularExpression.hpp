#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

// A pattern that ICU cannot compile.
struct RegularExpressionError : std::runtime_error {
    std::string pattern;
    int offset = -1; // where in the pattern (UTF-16 units), when ICU says
    RegularExpressionError(std::string pattern, int offset, const std::string& message);
};

// A run of bytes in a UTF-8 text.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

struct RegularExpressionMatch {
    // Index 0 is the whole match, 1... the capture groups; no value for a group that took no
    // part in the match.
    std::vector<std::optional<TextRange>> ranges;
    std::vector<std::optional<std::string>> captures;
    const TextRange& range() const { return *ranges.front(); }
    const std::string& text() const { return *captures.front(); }
};

enum class RegularExpressionOption : unsigned {
    none = 0,
    caseInsensitive = 1,
    allowCommentsAndWhitespace = 2,
    ignoreMetacharacters = 4, // the pattern is literal text
    dotMatchesLineSeparators = 8,
    anchorsMatchLines = 16, // ^ and $ at every line
};
constexpr RegularExpressionOption operator|(RegularExpressionOption a, RegularExpressionOption b) {
    return static_cast<RegularExpressionOption>(static_cast<unsigned>(a) |
                                                static_cast<unsigned>(b));
}

// An ICU regular expression over UTF-8 text. Ranges are byte offsets into the searched text.
// Immutable once made; every member may be used from any thread.
class RegularExpression {
public:
    using Option = RegularExpressionOption;

    // Throws RegularExpressionError for a pattern ICU rejects.
    [[nodiscard]] static RegularExpression make(std::string_view pattern,
                                                Option options = Option::none);

    const std::string& pattern() const;

    bool isMatch(std::string_view text) const;         // a match anywhere
    bool matchesEntirely(std::string_view text) const; // the whole text matches
    std::optional<RegularExpressionMatch> firstMatch(std::string_view text) const;
    std::vector<RegularExpressionMatch>
    matches(std::string_view text) const; // non-overlapping, in order
    // Replaces every match, left to right, by `replacement`, in which $0...$n stand for the
    // groups (the longest number that is a group) and a backslash takes the next character
    // literally.
    std::string replacingMatches(std::string_view text, std::string_view replacement) const;

private:
    struct Impl;
    explicit RegularExpression(std::shared_ptr<const Impl> impl) : mImpl(std::move(impl)) {}
    std::shared_ptr<const Impl> mImpl;
};

} // namespace tessaly::platform
