/*
 * Turns a date into text by asking ICU for the locale's best pattern for a skeleton and formatting
 * with it. The three clock functions differ in the skeleton they pass and in whether the day
 * period is dropped, and all end in formatPattern(). Each call builds its own generator and
 * formatter, so nothing is shared between calls. An ICU failure while preparing the formatter
 * gives an empty string.
 */
#include "TessalyApp/LockScreen/LockScreenDateText.hpp"

#include "Platform/Foundation/TimeZone.hpp"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace tessaly {

namespace {

// The pattern without its day-period fields (a, b, B) and the spaces around them; quoted text is
// kept as it is.
icu::UnicodeString withoutDayPeriod(const icu::UnicodeString& pattern) {
    icu::UnicodeString result;
    bool quoted = false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        const char16_t c = pattern[i];
        // A doubled quote, which stands for a literal one, flips the flag twice and so leaves it
        // as it was.
        if (c == u'\'') quoted = !quoted;
        if (!quoted && (c == u'a' || c == u'b' || c == u'B')) continue;
        result += c;
    }
    // Trim the separators the marker leaves behind at either end.
    auto isSpace = [](char16_t c) { return c == u' ' || c == u'\u00A0' || c == u'\u202F'; };
    // For example "h:mm a" has become "h:mm " and ends as "h:mm"; "a h:mm" ends the same way.
    int32_t start = 0, end = result.length();
    while (start < end && isSpace(result[start]))
        ++start;
    while (end > start && isSpace(result[end - 1]))
        --end;
    return icu::UnicodeString(result, start, end - start);
}

} // namespace

std::string LockScreenDateText::format(double date, std::string_view skeleton,
                                       const Options& options) {
    return formatPattern(date, skeleton, false, options);
}

std::string LockScreenDateText::formatPattern(double date, std::string_view skeleton,
                                              bool dropDayPeriod, const Options& options) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale =
        options.locale.empty() ? icu::Locale::getDefault() : icu::Locale(options.locale.c_str());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return {};
    auto pattern = generator->getBestPattern(
        icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), int32_t(skeleton.size()))),
        status);
    if (U_FAILURE(status)) return {};
    // The marker is cut from the pattern, not from the finished text, where its spelling would
    // depend on the locale.
    if (dropDayPeriod) pattern = withoutDayPeriod(pattern);
    icu::SimpleDateFormat formatter(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    const std::string zone =
        options.timeZone.empty() ? platform::TimeZone::current().identifier() : options.timeZone;
    // The formatter takes ownership of the zone. ICU falls back to GMT for an identifier it does
    // not know.
    formatter.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    icu::UnicodeString text;
    // ICU counts in milliseconds, the caller in seconds.
    formatter.format(date * 1000.0, text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::string LockScreenDateText::clockDate(double date, const Options& options) {
    return format(date, "EEEdMMM", options);
}

std::string LockScreenDateText::clockTime(double date, const Options& options) {
    // The "j" stands for the locale's preferred hour cycle, so a 24-hour locale gets 24-hour time.
    return formatPattern(date, "jmm", true, options);
}

std::string LockScreenDateText::coverTime(double date, const Options& options) {
    return format(date, "jmmEEEMMMd", options);
}

} // namespace tessaly
