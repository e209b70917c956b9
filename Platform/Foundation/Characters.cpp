/*
 * Answers questions about UTF-8 text through ICU: where its characters end, how it compares in a
 * search and which way it runs. Counting and listing boundaries share one walk over the text,
 * which reports byte offsets, while folding and direction work on a UTF-16 copy. Encoding a single
 * code point is plain bit arithmetic without ICU.
 */
#include "Platform/Foundation/Characters.hpp"

#include "Platform/Foundation/IcuSupport.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/ubidi.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace tessaly::platform::Characters {
namespace {

// Calls `boundary` with the byte offset after each character until it returns false.
template <typename Visit> void forEachCharacterEnd(std::string_view utf8, Visit boundary) {
    // Without text there is no character end to report, so the count stays 0 and the boundaries
    // stay at the initial 0.
    if (utf8.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the caller's bytes in place, which makes the iterator's positions byte
    // offsets rather than UTF-16 ones. For "a" followed by e and a combining acute accent (1 + 1 +
    // 2 bytes) the visitor gets 1 and then 4.
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    icu_support::check(status, "cannot read text");
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        // Closed before the check, which may not return after a failure.
        utext_close(text);
        icu_support::check(status, "cannot make a character break iterator");
    }
    breaks->setText(text, status);
    // Position 0 is skipped on purpose: it ends no character, and boundaries() puts it in itself.
    breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next())
        if (!boundary(static_cast<std::size_t>(end))) break;
    utext_close(text);
}

} // namespace

std::string folded(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns both normalizers and shares them, so they must not be deleted.
    const icu::Normalizer2* composed = icu::Normalizer2::getNFCInstance(status);
    const icu::Normalizer2* decomposed = icu::Normalizer2::getNFDInstance(status);
    icu_support::check(status, "cannot load the Unicode normalisation data");
    // Folded from the decomposed form and composed after: folding a composed letter can leave a
    // base letter and a combining mark that composition joins again.
    icu::UnicodeString text =
        decomposed->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size()))), status);
    // For "É" the steps are E plus accent, e plus accent, then "é" once composed.
    text.foldCase();
    text = composed->normalize(text, status);
    icu_support::check(status, "cannot normalise text");
    std::string result;
    text.toUTF8String(result);
    return result;
}

std::size_t count(std::string_view utf8) {
    std::size_t characters = 0;
    forEachCharacterEnd(utf8, [&](std::size_t) {
        ++characters;
        return true;
    });
    return characters;
}

std::vector<std::size_t> boundaries(std::string_view utf8) {
    std::vector<std::size_t> result{0};
    forEachCharacterEnd(utf8, [&](std::size_t end) {
        result.push_back(end);
        return true;
    });
    return result;
}

bool isRightToLeft(std::string_view utf8) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    // Digits and punctuation have no strong direction and are passed over. Text without any
    // directed letter, empty text included, is neutral and so gives false.
    return ubidi_getBaseDirection(text.getBuffer(), text.length()) == UBIDI_RTL;
}

// The first byte's high bits tell the length, and each later byte carries six bits behind the
// marker 0x80. U+20AC takes three bytes: 0xe0 | 2, 0x80 | 2 and 0x80 | 0x2c, which is E2 82 AC.
// Code point 0 gives one zero byte, not an empty string.
std::string utf8(std::uint32_t code) {
    std::string text;
    if (code < 0x80) {
        text.push_back(char(code));
    } else if (code < 0x800) {
        text.push_back(char(0xc0 | (code >> 6)));
        text.push_back(char(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        text.push_back(char(0xe0 | (code >> 12)));
        text.push_back(char(0x80 | ((code >> 6) & 0x3f)));
        text.push_back(char(0x80 | (code & 0x3f)));
    } else {
        text.push_back(char(0xf0 | (code >> 18)));
        text.push_back(char(0x80 | ((code >> 12) & 0x3f)));
        text.push_back(char(0x80 | ((code >> 6) & 0x3f)));
        text.push_back(char(0x80 | (code & 0x3f)));
    }
    return text;
}

} // namespace tessaly::platform::Characters
