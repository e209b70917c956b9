/*
 * Compiles patterns with ICU and runs them directly over UTF-8 text. make() fills an Impl that is
 * constant from then on and shared by copies of the object; a search makes its own ICU matcher,
 * because a matcher holds the state of one search. firstMatch() and matches() pass a visitor to
 * forEachMatch(), and the visitor copies the hit out with currentMatch() before the matcher moves
 * on. isMatch() and replacingMatches() build on those two, while matchesEntirely() drives a
 * matcher itself.
 */
#include "Platform/Foundation/RegularExpression.hpp"

#include "Platform/Foundation/IcuSupport.hpp"

#include <unicode/regex.h>
#include <unicode/utext.h>

namespace tessaly::platform {

RegularExpressionError::RegularExpressionError(std::string pattern, int offset,
                                               const std::string& message)
    : std::runtime_error(message), pattern(std::move(pattern)), offset(offset) {}

// compiled is declared after pattern and so is destroyed first, which keeps the pattern's bytes
// valid for as long as ICU may refer to them.
struct RegularExpression::Impl {
    std::string pattern;
    std::unique_ptr<icu::RegexPattern> compiled;
};

namespace {

// A UTF-8 view for ICU, so match positions come back as byte offsets into the caller's text.
class Utf8Text {
public:
    explicit Utf8Text(std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        // A default string_view has a null data(), so empty text is opened on a literal instead.
        // The length is passed explicitly because the view need not end in a NUL.
        mText = utext_openUTF8(nullptr, text.empty() ? "" : text.data(),
                               static_cast<int64_t>(text.size()), &status);
        icu_support::check(status, "cannot read text for a regular expression");
    }
    ~Utf8Text() { utext_close(mText); }
    // A copy would close the same UText a second time.
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;
    UText* get() const { return mText; }

private:
    UText* mText = nullptr;
};

// The option bits are numbered independently of ICU's flags, so each is translated by itself: 1 |
// 8 gives UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL, and none gives 0.
uint32_t icuFlags(RegularExpressionOption options) {
    const auto has = [&](RegularExpressionOption option) {
        return (static_cast<unsigned>(options) & static_cast<unsigned>(option)) != 0;
    };
    uint32_t flags = 0;
    if (has(RegularExpressionOption::caseInsensitive)) flags |= UREGEX_CASE_INSENSITIVE;
    if (has(RegularExpressionOption::allowCommentsAndWhitespace)) flags |= UREGEX_COMMENTS;
    if (has(RegularExpressionOption::ignoreMetacharacters)) flags |= UREGEX_LITERAL;
    if (has(RegularExpressionOption::dotMatchesLineSeparators)) flags |= UREGEX_DOTALL;
    if (has(RegularExpressionOption::anchorsMatchLines)) flags |= UREGEX_MULTILINE;
    return flags;
}

// Copies the matcher's current hit into a value that stays valid after the matcher advances or
// goes away. Must follow a successful find(), and `text` must be the very text the matcher
// searches, since its offsets index into it.
RegularExpressionMatch currentMatch(icu::RegexMatcher& matcher, std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    RegularExpressionMatch match;
    const int groups = matcher.groupCount();
    for (int group = 0; group <= groups; ++group) {
        const int64_t start = matcher.start64(group, status);
        const int64_t end = matcher.end64(group, status);
        icu_support::check(status, "cannot read a regular expression match");
        // ICU gives -1 for a group that took no part. Empty entries are still added, so that the
        // index in both vectors remains the group number.
        if (start < 0) {
            match.ranges.emplace_back();
            match.captures.emplace_back();
            continue;
        }
        const TextRange range{static_cast<std::size_t>(start),
                              static_cast<std::size_t>(end - start)};
        match.ranges.emplace_back(range);
        match.captures.emplace_back(std::string(text.substr(range.location, range.length)));
    }
    return match;
}

// Runs `visit` for each match in order until it returns false.
template <typename Visit>
void forEachMatch(const icu::RegexPattern& pattern, std::string_view text, Visit visit) {
    // The matcher only refers to this view, so the view is declared first and outlives it.
    Utf8Text utf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    icu_support::check(status, "cannot make a regular expression matcher");
    matcher->reset(utf8.get());
    while (matcher->find(status)) {
        if (!visit(*matcher)) break;
    }
    // find() also returns false on an error, so only the status tells a failed search from one
    // that ran out of matches.
    icu_support::check(status, "regular expression search failed");
}

// Appends `replacement` to `out` with its group references filled in from `match`. A backslash at
// the very end has nothing to escape and is copied as it is.
void appendExpanded(std::string& out, std::string_view replacement,
                    const RegularExpressionMatch& match) {
    const std::size_t groupCount = match.ranges.size() - 1;
    for (std::size_t i = 0; i < replacement.size(); ++i) {
        const char c = replacement[i];
        if (c == '\\' && i + 1 < replacement.size()) {
            out.push_back(replacement[++i]);
            continue;
        }
        // A dollar sign that no digit follows is ordinary text.
        if (c != '$' || i + 1 >= replacement.size() || replacement[i + 1] < '0' ||
            replacement[i + 1] > '9') {
            out.push_back(c);
            continue;
        }
        // The longest run of digits that still names a group.
        std::size_t group = static_cast<std::size_t>(replacement[++i] - '0');
        while (i + 1 < replacement.size() && replacement[i + 1] >= '0' &&
               replacement[i + 1] <= '9') {
            const std::size_t longer =
                group * 10 + static_cast<std::size_t>(replacement[i + 1] - '0');
            // With 3 groups, "$12" stops here because 12 > 3, so it yields group 1 followed by a
            // literal "2"; with 12 groups it yields group 12. Stopping at groupCount also keeps
            // the number from overflowing on a long run of digits.
            if (longer > groupCount) break;
            group = longer;
            ++i;
        }
        // A number beyond the last group, such as "$5" with 3 groups, or a group that took no part
        // adds nothing.
        if (group <= groupCount && match.captures[group]) out += *match.captures[group];
    }
}

} // namespace

RegularExpression RegularExpression::make(std::string_view pattern, Option options) {
    auto impl = std::make_shared<Impl>();
    impl->pattern = std::string(pattern);
    // The view reads the copy kept in impl, not the caller's `pattern`, which may be gone after
    // this call.
    Utf8Text utf8(impl->pattern);
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    impl->compiled.reset(icu::RegexPattern::compile(utf8.get(), icuFlags(options), where, status));
    if (U_FAILURE(status) || !impl->compiled)
        throw RegularExpressionError(impl->pattern, where.offset,
                                     "invalid regular expression \"" + impl->pattern +
                                         "\": " + u_errorName(status));
    return RegularExpression(std::move(impl));
}

const std::string& RegularExpression::pattern() const {
    return mImpl->pattern;
}

bool RegularExpression::isMatch(std::string_view text) const {
    return firstMatch(text).has_value();
}

// Asks ICU for a match that spans the text rather than measuring the first one found: "a|ab" first
// finds "a" in "ab", yet matches() goes on to the second alternative and accepts the text.
bool RegularExpression::matchesEntirely(std::string_view text) const {
    Utf8Text utf8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(mImpl->compiled->matcher(status));
    icu_support::check(status, "cannot make a regular expression matcher");
    matcher->reset(utf8.get());
    const bool matched = matcher->matches(status);
    icu_support::check(status, "regular expression match failed");
    return matched;
}

std::optional<RegularExpressionMatch> RegularExpression::firstMatch(std::string_view text) const {
    std::optional<RegularExpressionMatch> first;
    forEachMatch(*mImpl->compiled, text, [&](icu::RegexMatcher& matcher) {
        first = currentMatch(matcher, text);
        // Returning false ends the search after one hit.
        return false;
    });
    return first;
}

std::vector<RegularExpressionMatch> RegularExpression::matches(std::string_view text) const {
    std::vector<RegularExpressionMatch> all;
    forEachMatch(*mImpl->compiled, text, [&](icu::RegexMatcher& matcher) {
        all.push_back(currentMatch(matcher, text));
        return true;
    });
    return all;
}

// Copies the text between matches unchanged and expands `replacement` for each match. For "abc"
// with pattern "b" and replacement "[$0]", it appends "a", then "[b]", sets copied to 2, and
// finally appends "c". Without a match the result equals `text`.
std::string RegularExpression::replacingMatches(std::string_view text,
                                                std::string_view replacement) const {
    std::string out;
    std::size_t copied = 0;
    for (const auto& match : matches(text)) {
        out.append(text.substr(copied, match.range().location - copied));
        appendExpanded(out, replacement, match);
        copied = match.range().location + match.range().length;
    }
    out.append(text.substr(copied));
    return out;
}

} // namespace tessaly::platform
