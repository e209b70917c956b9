#pragma once

// Shared by the ICU wrappers' sources only: ICU types never appear in public headers.

#include "Platform/Foundation/TimeZone.hpp"

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace tessaly::platform {

struct TimeZone::Impl {
    std::string identifier;
    std::unique_ptr<const icu::TimeZone> zone;
};

namespace icu_support {

inline std::string toUtf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

inline icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// The user's locale, or the one named. A C or POSIX environment states no language, so it reads
// as US English rather than ICU's "en_US_POSIX", which sorts by code point and treats case as a
// letter difference.
inline icu::Locale locale(std::string_view name = {}) {
    if (!name.empty()) return icu::Locale(std::string(name).c_str());
    const icu::Locale& user = icu::Locale::getDefault();
    if (std::string_view(user.getVariant()) == "POSIX") return icu::Locale("en_US");
    return user;
}

// ICU failures that are not caused by the caller's input: resources missing from the ICU data.
inline void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

} // namespace icu_support
} // namespace tessaly::platform
