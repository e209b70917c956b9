/*
 * Orders texts with an ICU collator that is set up once in the constructor and then used under a
 * lock by each comparison. The two static helpers build a collator for a single comparison, so
 * sorting a long list is cheaper with one Collation kept for the whole sort.
 */
#include "Platform/Foundation/Collation.hpp"

#include "Platform/Foundation/IcuSupport.hpp"

#include <unicode/coll.h>

#include <mutex>

namespace tessaly::platform {

struct Collation::Impl {
    // ICU collators are not to be shared between threads while they compare.
    std::mutex mutex;
    std::unique_ptr<icu::Collator> collator;
};

Collation::Collation(Strictness strictness, Digits digits, std::string_view locale)
    : mImpl(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale chosen = icu_support::locale(locale);
    mImpl->collator.reset(icu::Collator::createInstance(chosen, status));
    icu_support::check(status, "cannot make a collator");
    // Secondary strength looks at letters and accents and stops before case; tertiary goes on to
    // case.
    mImpl->collator->setStrength(strictness == Strictness::caseInsensitive
                                     ? icu::Collator::SECONDARY
                                     : icu::Collator::TERTIARY);
    mImpl->collator->setAttribute(UCOL_NUMERIC_COLLATION,
                                  digits == Digits::asNumbers ? UCOL_ON : UCOL_OFF, status);
    icu_support::check(status, "cannot set up a collator");
}

// Defaulted here rather than in the header because unique_ptr needs the complete Impl to delete
// it.
Collation::~Collation() = default;
// The source is left without an Impl, so it may only be destroyed or assigned to, not compared
// with.
Collation::Collation(Collation&&) noexcept = default;
Collation& Collation::operator=(Collation&&) noexcept = default;

int Collation::compare(std::string_view a, std::string_view b) const {
    UErrorCode status = U_ZERO_ERROR;
    std::lock_guard lock(mImpl->mutex);
    const auto result = mImpl->collator->compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    icu_support::check(status, "cannot compare texts");
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

int Collation::localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    return Collation(Strictness::caseInsensitive).compare(a, b);
}

int Collation::localizedStandardCompare(std::string_view a, std::string_view b) {
    return Collation(Strictness::caseInsensitive, Digits::asNumbers).compare(a, b);
}

} // namespace tessaly::platform
