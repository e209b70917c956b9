#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tessaly::platform {

// Locale-aware number text (ICU): digits, decimal and grouping separators, percent sign.
// Every member may be used from any thread.
class NumberFormatter {
public:
    enum class Style {
        decimal,
        percent, // 0.25 reads "25%"
    };
    enum class Grouping { none, locale };

    // `locale` is an ICU locale name ("en_US", "de"); empty means the user's locale.
    explicit NumberFormatter(Style style = Style::decimal, std::string_view locale = {});
    ~NumberFormatter();
    NumberFormatter(NumberFormatter&&) noexcept;
    NumberFormatter& operator=(NumberFormatter&&) noexcept;

    // Digits after the separator; rounding is half-even. Defaults: 0 and 3 (percent: 0 and 0).
    void setFractionDigits(int minimum, int maximum);
    void setGrouping(Grouping grouping);

    std::string format(double value) const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
