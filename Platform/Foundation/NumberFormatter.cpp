/*
 * Turns doubles into localized UTF-8 text with an ICU formatter that is built ahead of time. The
 * constructor and both setters store their settings in Impl and then call rebuild(), while
 * format() only reads the finished formatter. A setting changed without a rebuild would have no
 * effect on the output.
 */
#include "Platform/Foundation/NumberFormatter.hpp"

#include "Platform/Foundation/IcuSupport.hpp"
#include "Platform/Foundation/Verify.hpp"

#include <unicode/numberformatter.h>

namespace tessaly::platform {

namespace number = icu::number;

struct NumberFormatter::Impl {
    icu::Locale locale;
    Style style = Style::decimal;
    int minimumFractionDigits = 0;
    int maximumFractionDigits = 3;
    Grouping grouping = Grouping::locale;
    // ICU localized number formatters are immutable and safe to share between threads.
    number::LocalizedNumberFormatter formatter;

    void rebuild() {
        auto settings =
            number::NumberFormatter::withLocale(locale)
                .precision(
                    number::Precision::minMaxFraction(minimumFractionDigits, maximumFractionDigits))
                .roundingMode(UNUM_ROUND_HALFEVEN)
                .grouping(grouping == Grouping::none ? UNUM_GROUPING_OFF : UNUM_GROUPING_AUTO);
        // The unit only adds the percent sign; the scale multiplies by 100 before rounding.
        // Without it 0.25 would round to 0 at zero fraction digits instead of reading 25%.
        if (style == Style::percent)
            settings = settings.unit(icu::NoUnit::percent()).scale(number::Scale::powerOfTen(2));
        formatter = settings;
    }
};

NumberFormatter::NumberFormatter(Style style, std::string_view locale)
    : mImpl(std::make_unique<Impl>()) {
    mImpl->locale = icu_support::locale(locale);
    mImpl->style = style;
    // Set before rebuild() so that the first formatter already uses it.
    if (style == Style::percent) mImpl->maximumFractionDigits = 0;
    mImpl->rebuild();
}

// These are defaulted here because unique_ptr needs the complete Impl to delete it. A moved-from
// formatter holds no Impl and can only be destroyed or assigned to.
NumberFormatter::~NumberFormatter() = default;
NumberFormatter::NumberFormatter(NumberFormatter&&) noexcept = default;
NumberFormatter& NumberFormatter::operator=(NumberFormatter&&) noexcept = default;

void NumberFormatter::setFractionDigits(int minimum, int maximum) {
    // Equal bounds give a fixed width: with 2 and 2, 3 reads "3.00" in English.
    verify(minimum >= 0 && minimum <= maximum && maximum <= 100, "fraction digits out of range");
    mImpl->minimumFractionDigits = minimum;
    mImpl->maximumFractionDigits = maximum;
    mImpl->rebuild();
}

void NumberFormatter::setGrouping(Grouping grouping) {
    mImpl->grouping = grouping;
    mImpl->rebuild();
}

std::string NumberFormatter::format(double value) const {
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = mImpl->formatter.formatDouble(value, status);
    icu_support::check(status, "cannot format a number");
    const auto text = formatted.toString(status);
    icu_support::check(status, "cannot format a number");
    return icu_support::toUtf8(text);
}

} // namespace tessaly::platform
